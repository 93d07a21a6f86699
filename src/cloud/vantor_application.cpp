/*
 * Keeps one set of application credentials and the request timeout for the process, and decides
 * whether a credential may go to an address. One mutex guards both stored values, and reads return
 * copies, so a caller's copy stays usable after the registration changes. An application must be
 * registered before registered_vantor_application() is called, or that call throws. Trailing
 * slashes are cut from the service root and the REST base, so callers can append paths that start
 * with "/".
 */
#include "cloud/vantor_application.h"

#include <QHostAddress>
#include <QUrl>
#include <cstdlib>
#include <mutex>

namespace dravik {
namespace {

std::mutex g_mutex;
std::optional<VantorApplication> g_application;
int g_timeout_ms = 30000;

std::string strip_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

bool is_loopback_host(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

}  // namespace

void register_vantor_application(const std::string& app_id, const std::string& app_secret,
                                 const std::string& vantor_url) {
    std::lock_guard lock(g_mutex);
    g_application = VantorApplication{app_id, app_secret, strip_trailing_slash(vantor_url)};
}

void unregister_vantor_application() {
    std::lock_guard lock(g_mutex);
    g_application.reset();
}

VantorApplication registered_vantor_application() {
    std::lock_guard lock(g_mutex);
    if (!g_application) throw VantorApplicationNotRegistered();
    return *g_application;
}

void set_vantor_request_timeout_ms(int ms) {
    std::lock_guard lock(g_mutex);
    g_timeout_ms = ms;
}

int vantor_request_timeout_ms() {
    std::lock_guard lock(g_mutex);
    return g_timeout_ms;
}

std::string cloud_base_url(const std::string& default_url) {
    // A variable that is set but empty counts as unset.
    const char* env = std::getenv("DRAVIK_CLOUD_URL");
    return strip_trailing_slash(env && *env ? env : default_url);
}

std::optional<std::string> credential_refusal(const std::string& url, const std::string& base) {
    const QUrl target(QString::fromStdString(url));
    const QUrl root(QString::fromStdString(base));
    if (!target.isValid() || target.host().isEmpty()) return "not an absolute address: " + url;
    const auto port_of = [](const QUrl& u) {
        return u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
    };
    if (target.scheme() != root.scheme() ||
        target.host().compare(root.host(), Qt::CaseInsensitive) != 0 ||
        port_of(target) != port_of(root)) {
        return "address outside the service " + base + ": " + url;
    }
    if (target.scheme() == QLatin1String("http")) {
        if (!is_loopback_host(target.host()))
            return "plain http is only allowed to this machine: " + url;
    } else if (target.scheme() != QLatin1String("https")) {
        return "unsupported scheme: " + url;
    }
    return std::nullopt;
}

}  // namespace dravik
