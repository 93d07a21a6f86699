/*
 * Stores the cloud token as a few named text entries, in the desktop keyring or in a JSON file.
 * make_key_store() picks the store; the keyring one also owns a file store and hands its calls to
 * it once the keyring has failed. The load, save and clear functions at the end see only the
 * KeyStore interface and treat empty text as an absent entry. Keyring jobs are asynchronous, so
 * each is run to its end in a local event loop with a time limit.
 */
#include "cloud/key_store.h"

#include <fcntl.h>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"

namespace dravik {
namespace {

constexpr std::size_t kMaxSecretsFile = 1024 * 1024;

// A missing file counts as an empty object, which lets the first write create it. Other faults
// return false, and FileKeyStore::write then stops before replacing a file it could not
// understand.
bool load_file(const std::string& path, nlohmann::json& doc, std::string& error) {
    std::string why;
    auto text = read_text_file(path, kMaxSecretsFile, why);
    if (!text) {
        // Matches the exact wording read_text_file gives for a missing file; if the two drift
        // apart, a first start becomes an error.
        if (why == "no such file") {
            doc = nlohmann::json::object();
            return true;
        }
        error = path + ": " + why;
        return false;
    }
    try {
        doc = read_json(*text);
    } catch (const JsonReadError& e) {
        error = path + ": " + e.what();
        return false;
    }
    if (!doc.is_object()) {
        error = path + ": not a JSON object";
        return false;
    }
    return true;
}

// The keyring through qtkeychain; every job waits at most kKeyringTimeoutMs.
// Once the keyring has failed, the file takes over for good.
class KeychainKeyStore : public KeyStore {
  public:
    // `file_` is built from the member `service_`, as the parameter has been moved from by then.
    // That works only while `service_` is declared before `file_`.
    KeychainKeyStore(std::string service, std::string file_path)
        : service_(std::move(service)), file_(file_path, service_) {}

    bool read(const std::string& entry, std::string& value, std::string& error) override {
        if (!fallen_back_) {
            QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
            // The job lives on the stack, so qtkeychain must not delete it by itself when it
            // finishes.
            job.setAutoDelete(false);
            job.setKey(QString::fromStdString(entry));
            if (run(job)) {
                if (job.error() == QKeychain::NoError) {
                    value = job.textData().toStdString();
                    return true;
                }
                // A missing entry is a proper answer from a working keyring, so it yields empty
                // text and does not cause the switch to the file.
                if (job.error() == QKeychain::EntryNotFound) {
                    value.clear();
                    return true;
                }
                // After this the same call carries on to the file below, so the caller gets the
                // file's answer rather than the keyring's error.
                fall_back(job.errorString().toStdString());
            }
        }
        return file_.read(entry, value, error);
    }

    // On failure just this value goes to the file; what the keyring already holds is not copied
    // over.
    bool write(const std::string& entry, const std::string& value, std::string& error) override {
        if (!fallen_back_) {
            QKeychain::WritePasswordJob job(QString::fromStdString(service_));
            job.setAutoDelete(false);
            job.setKey(QString::fromStdString(entry));
            job.setTextData(QString::fromStdString(value));
            if (run(job)) {
                if (job.error() == QKeychain::NoError) return true;
                fall_back(job.errorString().toStdString());
            }
        }
        return file_.write(entry, value, error);
    }

    std::string location() const override { return fallen_back_ ? file_.location() : "keyring"; }

  private:
    // Runs the job on this thread's event loop; false (and the fallback)
    // when it does not finish in time.
    bool run(QKeychain::Job& job) {
        // Without an application object no event loop can deliver the job's result, so waiting
        // would be pointless.
        if (!QCoreApplication::instance()) {
            fall_back("no application event loop");
            return false;
        }
        QEventLoop loop;
        bool finished = false;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        // The timer is tied to `loop` and is dropped with it when the job answers early.
        QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
        job.start();
        // The job may finish inside start(). A quit() before exec() has no effect, so entering the
        // loop then would wait out the full 3 s.
        if (!finished) loop.exec();
        if (!finished)
            fall_back("no answer within " + std::to_string(kKeyringTimeoutMs / 1000) + " s");
        return finished;
    }

    // Only the first reason is logged; later calls return at once.
    void fall_back(const std::string& why) {
        if (fallen_back_) return;
        fallen_back_ = true;
        log::warning(
            "KeyStore: no keyring ({}); keeping the cloud token in {}, readable by you only", why,
            file_.location());
    }

    std::string service_;
    FileKeyStore file_;
    // Goes from false to true and never back. It also decides what location() reports.
    bool fallen_back_ = false;
};

}  // namespace

// A missing service, a missing entry or a value that is not a string gives empty text and true;
// false is kept for a file that cannot be loaded.
bool FileKeyStore::read(const std::string& entry, std::string& value, std::string& error) {
    nlohmann::json doc;
    if (!load_file(path_, doc, error)) return false;
    value.clear();
    auto service = doc.find(service_);
    if (service == doc.end() || !service->is_object()) return true;
    auto it = service->find(entry);
    if (it != service->end() && it->is_string()) value = it->get<std::string>();
    return true;
}

// Reads the whole document, changes one entry and writes it all back, so other services and
// entries in the file survive.
bool FileKeyStore::write(const std::string& entry, const std::string& value, std::string& error) {
    nlohmann::json doc;
    if (!load_file(path_, doc, error)) return false;
    // operator[] adds a null for an unknown service, which this turns into an object, as it does
    // with a value of another type.
    if (!doc[service_].is_object()) doc[service_] = nlohmann::json::object();
    doc[service_][entry] = value;
    return write_private_file(path_, doc.dump(2) + "\n", error);
}

std::unique_ptr<KeyStore> make_key_store(const std::string& data_dir, const std::string& service) {
    const std::string path = join_path(data_dir, kSecretsFileName);
    const char* mode = std::getenv("DRAVIK_KEYSTORE");
    // Only the exact value "file" selects the file; unset or different values give the keyring,
    // which is first contacted on a read or write.
    if (mode && std::string(mode) == "file") {
        log::info("KeyStore: DRAVIK_KEYSTORE=file: the cloud token is kept in {}", path);
        return std::make_unique<FileKeyStore>(path, service);
    }
    return std::make_unique<KeychainKeyStore>(service, path);
}

std::optional<VantorToken> load_vantor_token(KeyStore& store, const std::string& base_url,
                                             std::string& error) {
    std::string token, type, created, url;
    if (!store.read("token", token, error) || !store.read("token_type", type, error) ||
        !store.read("token_created", created, error) || !store.read("token_url", url, error)) {
        return std::nullopt;
    }
    if (token.empty() || type.empty() || created.empty()) return std::nullopt;
    // Compared as plain text, so a mere trailing slash makes it another address and the token is
    // not used.
    if (url != base_url) return std::nullopt;
    VantorToken out{token, type, 0};
    try {
        std::size_t used = 0;
        out.created = std::stoll(created, &used);
        // "12x" converts to 12 with `used` 2 of 3, and such a damaged entry counts as no token.
        if (used != created.size()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

// && stops at the first write that fails, so `error` describes that one; entries written before it
// stay.
bool save_vantor_token(KeyStore& store, const VantorToken& token, const std::string& base_url,
                       std::string& error) {
    return store.write("token", token.token, error) &&
           store.write("token_type", token.token_type, error) &&
           store.write("token_created", std::to_string(token.created), error) &&
           store.write("token_url", base_url, error);
}

// KeyStore has no delete, so entries are overwritten. The token goes first: even if a later write
// fails, load_vantor_token already finds it empty.
bool clear_vantor_token(KeyStore& store, std::string& error) {
    return store.write("token", "", error) && store.write("token_type", "", error) &&
           store.write("token_created", "0", error) && store.write("token_url", "", error);
}

}  // namespace dravik
