// dravik-cli flash: replace the logger's firmware from an Intel HEX image, over
// USB serial, through the logger's bootloader.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/firmware_update_flow.h"
#include "cli/device_session.h"
#include "core/logging.h"
#include "firmware/firmware_name_check.h"

namespace dravik::cli {
namespace {

// Checks the image, looks for a logger, compares the file name with its model, and then runs the
// update flow on a worker thread while the main thread waits in the session. The flow reports
// through ProgressPrinter on stderr, and the last step waits for the logger to answer again. The
// exit status tells the cases apart: 2 for a refused request, 1 for a failed update, 3 when the
// image was written but no logger came back.
constexpr int kReturnWaitMs = 30000;
constexpr const char* kUsage = "usage: dravik-cli flash FILE [--port P] [--force] [--sha256 HEX]";

// "Flashing  42.1%  160/380 blocks  8.4 KB/s": redrawn in place on a
// terminal, else one line per 10 %.
class ProgressPrinter {
  public:
    // The terminal test is made on stderr, where the progress goes, so redirecting stdout does not
    // change how it is drawn.
    ProgressPrinter(std::size_t blocks, std::size_t bytes)
        : blocks_(blocks), bytes_(bytes), terminal_(::isatty(STDERR_FILENO) != 0) {}

    void update(double percent) {
        // The flow calls this from its own thread; the lock keeps the start time, the last decile
        // and the printed line consistent if calls overlap.
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!started_) {
            started_ = true;
            start_ = now;
        }
        const double seconds = std::chrono::duration<double>(now - start_).count();
        // Blocks are derived from the percentage, not counted: 42.1 % of 380 is 159.98, which
        // rounds to 160.
        const auto done =
            static_cast<std::size_t>(std::lround(percent / 100.0 * static_cast<double>(blocks_)));
        // An average since the first call, not the current speed. That first call has no elapsed
        // time and shows 0.0 instead of dividing by zero.
        const double rate =
            seconds > 0 ? percent / 100.0 * static_cast<double>(bytes_) / 1024.0 / seconds : 0.0;
        // Off a terminal a line appears only when the decile rises: 42.1 gives 4, 49.9 is then
        // silent, and 50.0 gives 5 and prints.
        const int decile = static_cast<int>(percent / 10.0);
        if (!terminal_ && decile <= last_decile_) return;
        last_decile_ = decile;
        std::fprintf(stderr, "%sFlashing  %.1f%%  %zu/%zu blocks  %.1f KB/s%s",
                     terminal_ ? "\r" : "", percent, done, blocks_, rate, terminal_ ? "" : "\n");
        // Ends the redrawn line, so that what is printed next starts on a line of its own.
        if (terminal_ && percent >= 100.0) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

  private:
    std::size_t blocks_, bytes_;
    bool terminal_;
    std::mutex mutex_;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
    // Below any real decile, so that a first call at 0 % still prints.
    int last_decile_ = -1;
};

int run_flash(CliArgs& args) {
    const bool force = args.take_flag("--force");
    const auto sha256 = args.take_option("--sha256");
    DeviceSession session(args);
    std::vector<std::string> pos;
    std::string err;
    if (!args.error.empty()) return fail(args.error, 2);
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(pos, err) || pos.size() != 1) return fail(err.empty() ? kUsage : err, 2);
    if (session.conn_type() && *session.conn_type() != "usb")
        return fail("firmware updates need the USB serial link (--conn_type usb)", 2);
    // Set even when no type was given, so that detection is held to USB.
    session.set_conn_type("usb");
    const std::string& path = pos[0];

    // 1. The image first: a bad file must not strand the logger in its bootloader.
    firmware::IHexFile image;
    try {
        image = FirmwareUpdateFlow::check_image(path, sha256);
    } catch (const std::exception& e) {
        return fail(e.what(), 2);
    }

    // 2-3. The logger, and whether the file is meant for it. When no logger
    // answers, its bootloader may still: that is the way back from an update
    // that broke off, so the search goes ahead.
    const bool found = session.detect();
    // A failed detection alone is allowed here, but without an API there is no link for
    // FirmwareLinkControl to work on, so the command ends.
    if (!session.has_api())
        return fail(session.error.empty() ? "no serial transport" : session.error, 2);
    if (found) {
        const std::string model = session.version().friendlyName;
        // The name check needs the model of a logger that answered, so it is skipped when only a
        // bootloader may be present. With --force both a mismatch and an unknown model go on to
        // the update.
        switch (firmware::check_firmware_file_name(model, path)) {
            case firmware::FirmwareNameCheck::compatible:
                break;
            case firmware::FirmwareNameCheck::incompatible:
                if (!force)
                    return fail(
                        "Incompatible firmware selected.\r\n\r\nPlease download the correct "
                        "firmware for your "
                        "system and try again (" +
                            model + " on " + session.port() + "; --force overrides)",
                        2);
                break;
            case firmware::FirmwareNameCheck::unknown_model:
                if (!force)
                    return fail(
                        "Could not detect current firmware version for compatibility check. "
                        "(--force "
                        "overrides)",
                        2);
                break;
        }
        std::fprintf(stderr, "Updating %s %s on %s\n", model.c_str(),
                     session.version().version_string().c_str(), session.port().c_str());
    } else {
        std::fprintf(stderr, "No logger answered; searching for a bootloader\n");
    }

    // 4. The update on a worker thread while this one runs the event loop.
    FirmwareUpdateFlow flow(FirmwareLinkControl::for_api(session.api()),
                            [](const std::string& line) { log::info("{}", line); });
    // A port given on the command line becomes the sole entry in search_ports.
    if (session.cli_port()) flow.search_ports = {*session.cli_port()};
    ProgressPrinter printer(image.image.blocks().size(), image.image.byte_count());
    // The callback holds a reference to printer, which is valid because the worker is joined
    // before printer goes out of scope.
    flow.on_progress = [&printer](double p) { printer.update(p); };
    // The flow's restore() starts detection; note the logger when it answers.
    session.watch_detection();
    // Written by the worker and read here only after join(), so it needs no lock of its own; done
    // merely ends the wait.
    FirmwareUpdateResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = flow.run(image);
        done = true;
    });
    // The limit is one day, 86,400,000 ms, which fits in an int. Should it run out first, join()
    // still waits for the flow to finish before result is read.
    session.wait([&] { return done.load(); }, 24 * 3600 * 1000);
    worker.join();

    if (result.outcome == FirmwareUpdateResult::Outcome::refused) return fail(result.message, 2);
    if (result.outcome == FirmwareUpdateResult::Outcome::failed) {
        // The value from fail is dropped because the bootloader hint has to follow the message
        // before the command returns.
        fail(result.message, 1);
        if (result.left_in_bootloader)
            std::fprintf(stderr,
                         "The logger stays in its bootloader; run the same command again.\n");
        return 1;
    }
    // 5. The new firmware answers.
    if (!session.wait_for_return(kReturnWaitMs, false))
        return fail("the firmware was written, but the logger did not answer within 30 s", 3);
    // Goes to stdout, apart from the progress and notices on stderr, and shows the version the
    // session holds after the logger's return.
    std::printf("Found %s %s on %s\n", session.version().friendlyName.c_str(),
                session.version().version_string().c_str(), session.port().c_str());
    return 0;
}

// The listing text leaves out the "usage: dravik-cli " that kUsage starts with.
CliRegistrar reg_flash("flash", "flash FILE [--port P] [--force] [--sha256 HEX]", run_flash);

}  // namespace
}  // namespace dravik::cli
