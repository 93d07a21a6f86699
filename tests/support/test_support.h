#pragma once
// Helpers shared by the test programs.
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"

namespace dravik::test {

// A fresh temporary folder, removed when the object goes away.
class TempDir {
  public:
    TempDir();
    std::string path() const { return dir_.path().toStdString(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

  private:
    QTemporaryDir dir_;
};

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

// The folder that holds resource/ (the source tree).
std::string resource_base();
// Path of a built program (dravik-sim, dravik-cli).
std::string program(const std::string& name);

// Sets the time zone (TZ) for one test and puts the old one back.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char* zone);
    ~ZoneGuard();
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

  private:
    std::optional<std::string> old_;
};

// Where screen tests save their pictures: build/pictures/NAME (the folder is created).
std::string picture_path(const std::string& name);

// Makes sure a QCoreApplication exists for tests that need Qt's event loop.
void ensure_qt_app();

// Polls pred every few milliseconds until it holds or timeout_ms passes,
// running the manual clock's due tasks (when given) and Qt's events meanwhile.
bool wait_for(const std::function<bool()>& pred, int timeout_ms, ManualClock* clock = nullptr);

// How many of the recently logged lines (log::recent_lines) contain the text,
// and whether any does.
int times_logged(const std::string& text);
inline bool logged(const std::string& text) { return times_logged(text) > 0; }

}  // namespace dravik::test
