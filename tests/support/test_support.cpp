/*
 * Gives tests their surroundings: files and paths, a Qt application with quiet logging, a
 * temporary time zone and a way to wait for something to happen. The application and the time zone
 * belong to the whole process, so a change to either reaches other code running in it. Waiting
 * drives Qt's events and the manual clock from the calling thread.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/logging.h"
#include "test_paths.h"

namespace dravik::test {

TempDir::TempDir() { dir_.setAutoRemove(true); }

std::string resource_base() { return DRAVIK_RESOURCE_BASE; }
std::string program(const std::string& name) { return std::string(DRAVIK_BIN_DIR) + "/" + name; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces what the file held; its folder must already exist.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void ensure_qt_app() {
    // When an application already exists, the logging setup is left alone too.
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "dravik-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    log::Options options;
    options.console_level = log::Level::error;
    if (const char* level = std::getenv("DRAVIK_LOG_LEVEL"))
        log::parse_level(level, options.console_level);
    log::init(options);
}

int times_logged(const std::string& text) {
    int n = 0;
    for (const auto& line : log::recent_lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

bool wait_for(const std::function<bool()>& pred, int timeout_ms, ManualClock* clock) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Due tasks and events run before the check, so their effect counts in the same round. The
        // condition is tested at least once, even with a timeout of 0.
        if (clock) clock->run_pending();
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        if (pred()) return true;
        if (timer.elapsed() > timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

std::string picture_path(const std::string& name) {
    const std::string dir = std::string(DRAVIK_BIN_DIR) + "/../pictures";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

ZoneGuard::ZoneGuard(const char* zone) {
    // old_ stays empty when TZ was not set, and the destructor then removes the variable instead
    // of setting it to an empty text.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
}

ZoneGuard::~ZoneGuard() {
    if (old_)
        setenv("TZ", old_->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace dravik::test
