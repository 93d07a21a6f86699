#pragma once
// The per-user secure key store for the cloud token: the desktop keyring
// through qtkeychain, or, when no keyring answers, `secrets.json` in the data
// directory (mode 0600, with one warning naming it).
#include <memory>
#include <optional>
#include <string>

#include "cloud/vantor_records.h"

namespace dravik {

class KeyStore {
  public:
    virtual ~KeyStore() = default;
    // An entry's text; "" for an entry that does not exist. False with an
    // error text when the store cannot be read.
    virtual bool read(const std::string& entry, std::string& value, std::string& error) = 0;
    virtual bool write(const std::string& entry, const std::string& value, std::string& error) = 0;
    // Where the entries live, for messages ("keyring" or the file's path).
    virtual std::string location() const = 0;
};

// Entries of one service in a JSON file, written whole through a private
// temporary file and a rename, readable by the owner only.
class FileKeyStore : public KeyStore {
  public:
    FileKeyStore(std::string path, std::string service)
        : path_(std::move(path)), service_(std::move(service)) {}
    bool read(const std::string& entry, std::string& value, std::string& error) override;
    bool write(const std::string& entry, const std::string& value, std::string& error) override;
    std::string location() const override { return path_; }

  private:
    std::string path_;
    std::string service_;
};

inline constexpr const char* kSecretsFileName = "secrets.json";
inline constexpr int kKeyringTimeoutMs = 3000;

// The keyring, falling back to `secrets.json` in data_dir when it errs or is
// silent for 3 s (and for the rest of the process after that);
// DRAVIK_KEYSTORE=file uses the file from the start.
std::unique_ptr<KeyStore> make_key_store(const std::string& data_dir, const std::string& service);

// The cloud token under the entries "token", "token_type", "token_created" and
// "token_url". No token (nullopt, empty error) when any of the first three is
// empty or the token was issued by another base URL.
std::optional<VantorToken> load_vantor_token(KeyStore& store, const std::string& base_url,
                                             std::string& error);
bool save_vantor_token(KeyStore& store, const VantorToken& token, const std::string& base_url,
                       std::string& error);
// Log-out: "", "" and "0" in the three entries, and no issuing address.
bool clear_vantor_token(KeyStore& store, std::string& error);

}  // namespace dravik
