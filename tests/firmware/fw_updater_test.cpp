// The bootloader client against dravik-sim's bootloader over its pty.
#include "firmware/fw_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "support/forked_sim.h"
#include "support/test_support.h"

using namespace dravik;
using namespace dravik::firmware;

namespace {

// An image of `words` words from 0x00008000, word i = 0xC0DE0000 + i.
std::string make_image(const std::string& path, int words) {
    // An extended linear address record that sets the upper 16 address bits to 0. Its bytes add up
    // to 6, and the checksum FA brings the sum to 0x100.
    std::string text = ":020000040000FA\n";
    // A row holds up to four words, or 16 bytes. With 130 words there are 32 full rows and a last
    // one of two words, 8 bytes.
    for (int w = 0; w < words; w += 4) {
        iHexRow row;
        row.offset = static_cast<std::uint16_t>(0x8000 + 4 * w);
        // Words are written high byte first: word 1 becomes C0 DE 00 01.
        for (int i = w; i < std::min(words, w + 4); ++i)
            for (int shift : {24, 16, 8, 0})
                row.bytelist.push_back(
                    static_cast<std::uint8_t>((0xC0DE0000u + static_cast<unsigned>(i)) >> shift));
        // The count comes from the finished byte list and is itself part of an Intel HEX checksum,
        // so it is set before the checksum is computed.
        row.bytecount = static_cast<std::uint8_t>(row.bytelist.size());
        row.checksum = row.computed_checksum();
        text += row.text();
    }
    text += ":00000001FF\n";
    test::write_text(path, text);
    return path;
}

struct UpdateRun {
    std::vector<std::string> log;
    std::vector<double> progress;
    // Empty when the update returned normally, otherwise the text of its exception.
    std::optional<std::string> error;
};

// A test calls start() and then flash(), which needs the running simulator for its pty path. Each
// flash() uses a new updater and returns what that one reported.
class FwUpdaterSim : public ::testing::Test {
  protected:
    // Starts the simulator in its bootloader with the faults given.
    void start(const std::vector<std::string>& faults = {}) {
        std::vector<std::string> args = {"--bootloader", "--pty", "--no-tcp", "--flash-dump",
                                         dump_path()};
        for (const auto& f : faults) args.insert(args.end(), {"--fault", f});
        // This replaces any simulator still held, but only after the new one has been started on
        // the same log and dump paths. Loops therefore reset sim at the end of each round.
        sim = std::make_unique<test::ForkedSim>(args, dir.file("sim.log"));
        ASSERT_TRUE(sim->ready());
    }
    std::string dump_path() const { return dir.file("flash.txt"); }

    // The callbacks hold references to run and to the fixture, so both must outlive the updater
    // returned.
    std::unique_ptr<FwUpdater> updater(UpdateRun& run) {
        auto u = std::make_unique<FwUpdater>([&run, this](const std::string& line) {
            std::lock_guard lock(mutex);
            run.log.push_back(line);
        });
        u->timeout_ms = 300;  // short, so that lost answers do not slow the tests
        u->register_progress_callback([&run](double p) { run.progress.push_back(p); });
        return u;
    }
    // setup runs after updater() has put its defaults in place, so a test can still change the
    // time-out or the callbacks before the update begins.
    UpdateRun flash(const std::string& image, std::function<void(FwUpdater&)> setup = {}) {
        UpdateRun run;
        auto u = updater(run);
        if (setup) setup(*u);
        try {
            u->update_firmware(image, sim->pty_path());
        } catch (const std::exception& e) {
            run.error = e.what();
        }
        return run;
    }

    // Members are destroyed in reverse order, so the simulator goes before the folder that holds
    // its log and flash dump.
    test::TempDir dir;
    std::unique_ptr<test::ForkedSim> sim;
    std::mutex mutex;
};

}  // namespace

TEST_F(FwUpdaterSim, FlashesVerifiesAndRunsWithProgressPerBlock) {
    start();
    const std::string image = make_image(dir.file("fw.ihex"), 130);
    const UpdateRun run = flash(image);
    ASSERT_FALSE(run.error) << *run.error;
    // 130 words make three blocks. Progress is reported before each, at 0, 1/3 and 2/3, and once
    // more at the end with 100.
    ASSERT_EQ(run.progress.size(), 4u);
    EXPECT_DOUBLE_EQ(run.progress[0], 0.0);
    EXPECT_NEAR(run.progress[1], 33.3, 0.05);
    EXPECT_NEAR(run.progress[2], 66.7, 0.05);
    EXPECT_DOUBLE_EQ(run.progress[3], 100.0);
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "FwUpdater: FWUpdater 0.3.3a", "FwUpdater: Updating firmware...",
                           "FwUpdater: Verifying firmware", "FwUpdater: Firmware was valid",
                           "FwUpdater: Starting firmware"}));
    // The simulator writes its flash when it runs the image: it holds every
    // word of the image at its address, and nothing else.
    ASSERT_TRUE(test::wait_for([&] { return !test::read_text(dump_path()).empty(); }, 5000));
    iHex hex;
    hex.load_ihex(image);
    std::string expected;
    // The expected text comes from reading the image back, so the dump must match it in address
    // order and number format as well as in content. A line takes 22 characters and its end mark,
    // which fits the 32 bytes.
    for (const auto& [address, word] : hex.get_u32_list()) {
        char line[32];
        std::snprintf(line, sizeof line, "0x%08X 0x%08X\n", address, word);
        expected += line;
    }
    EXPECT_EQ(test::read_text(dump_path()), expected);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> faults;
    std::optional<std::string> error;  // nullopt: the update succeeds
};

TEST_F(FwUpdaterSim, FaultsEndAsDocumented) {
    // The lost, garbled and wrong-reply pairs fix the retry limit: one bad answer is made good by
    // asking again, two end the update. Errors are compared as whole strings, so a changed wording
    // in the updater fails here.
    const std::vector<FaultCase> cases = {
        {"one lost response", {"loader lose 1"}, std::nullopt},
        {"two lost responses", {"loader lose 2"}, "Error flashing device, no response!"},
        {"one garbled frame", {"loader garble 1"}, std::nullopt},
        {"two garbled frames", {"loader garble 2"}, "Error flashing device, no response!"},
        {"one wrong reply", {"loader wrong-reply 1"}, std::nullopt},
        {"two wrong replies", {"loader wrong-reply 2"}, "Error flashing device, no response!"},
        {"flash error", {"loader flash-error 5"}, "Error flasing device, got error:5"},
        {"bad verify", {"loader corrupt on"}, "Error validating flash on device. Updgrade failed"},
        {"refused verify",
         {"loader refuse-verify on"},
         "Error validating flash on device. Updgrade failed"},
        {"refused run", {"loader refuse-run on"}, "Error starting firmware, got error:5"},
    };
    const std::string image = make_image(dir.file("fw.ihex"), 70);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.faults);
        const UpdateRun run = flash(image);
        EXPECT_EQ(run.error, c.error);
        const bool ran = std::find(run.log.begin(), run.log.end(),
                                   "FwUpdater: Starting firmware") != run.log.end();
        // "Starting firmware" is logged only once the run command was accepted, so even the
        // refused run, whose verify succeeded, must not show it.
        EXPECT_EQ(ran, !c.error.has_value());
        const std::string sim_log = sim->log();
        // A failed verify is never followed by a run.
        if (c.error && c.error->rfind("Error validating", 0) == 0) {
            EXPECT_EQ(sim_log.find("new firmware"), std::string::npos);
            EXPECT_EQ(std::find(run.log.begin(), run.log.end(), "FwUpdater: Firmware was valid"),
                      run.log.end());
        }
        // Ends this simulator before the next round starts one with other faults on the same
        // files.
        sim.reset();
    }
}

TEST_F(FwUpdaterSim, ScanFindsTheBootloaderAndItsVersion) {
    for (const bool old_loader : {false, true}) {
        SCOPED_TRACE(old_loader ? "old bootloader" : "current bootloader");
        // A bootloader that does not answer the version request must still be found; it is then
        // reported as "<=0.1.2".
        start(old_loader ? std::vector<std::string>{"loader no-version on"}
                         : std::vector<std::string>{});
        UpdateRun run;
        auto u = updater(run);
        // Replaces the search of the machine's real ports, and puts one that cannot be opened
        // ahead of the right one.
        u->list_ports = [this] {
            return std::vector<std::string>{"/nonexistent/ttyACM9", sim->pty_path()};
        };
        const auto port = u->scan_for_device();
        ASSERT_EQ(port, sim->pty_path());
        const std::string version = old_loader ? "<=0.1.2" : "0.2.1";
        EXPECT_EQ(u->bootloader_version(), version);
        EXPECT_EQ(run.log.back(),
                  "FwUpdater: Found bootloader ver: " + version + " on: " + sim->pty_path());
        EXPECT_EQ(run.log[1], "FwUpdater: Searching for an active bootloader");
        // The bootloader found is still usable.
        const UpdateRun flashed = flash(make_image(dir.file("small.ihex"), 3));
        EXPECT_FALSE(flashed.error);
        sim.reset();
    }
    // No simulator is left at this point, and the port list names only a path that does not exist,
    // so the scan ends with an empty result and not with an exception.
    UpdateRun run;
    auto u = updater(run);
    u->list_ports = [] { return std::vector<std::string>{"/nonexistent/ttyACM9"}; };
    EXPECT_FALSE(u->scan_for_device().has_value());
}

TEST_F(FwUpdaterSim, KilledSimulatorFailsQuickly) {
    start();
    // Large enough that many blocks are still to come when progress reaches 10 percent and the
    // simulator is killed.
    const std::string image = make_image(dir.file("big.ihex"), 64 * 200);
    // The default value doubles as "not killed yet", so the callback kills the simulator once
    // although later calls may also be past 10 percent.
    std::chrono::steady_clock::time_point killed;
    const UpdateRun run = flash(image, [&](FwUpdater& u) {
        u.timeout_ms = 5000;  // the failure must not wait for a time-out
        u.register_progress_callback([&](double p) {
            if (p >= 10.0 && killed == std::chrono::steady_clock::time_point{}) {
                sim->kill();
                killed = std::chrono::steady_clock::now();
            }
        });
    });
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->rfind("Lost connection to the bootloader on " + sim->pty_path() + ": ", 0),
              0u)
        << *run.error;
    // The limit lies well below the 5 second time-out set above, so an updater that only noticed
    // the loss by waiting for an answer would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2));
}

TEST_F(FwUpdaterSim, StopRequestEndsBetweenBlocksAndEmptyImagesAreRefused) {
    start();
    // The updater keeps a pointer to this flag, so it is declared outside flash() and outlives the
    // updater made there.
    std::atomic<bool> stop{false};
    int blocks = 0;
    const UpdateRun run = flash(make_image(dir.file("fw.ihex"), 64 * 5), [&](FwUpdater& u) {
        u.stop_requested = &stop;
        u.register_progress_callback([&](double) {
            if (++blocks == 2) stop = true;
        });
    });
    EXPECT_EQ(run.error, "Firmware update stopped");
    // The flag was set in the second call, and no third block was begun.
    EXPECT_EQ(blocks, 2);
    test::write_text(dir.file("empty.ihex"), ":00000001FF\n");
    EXPECT_EQ(flash(dir.file("empty.ihex")).error, "The firmware image holds no data");
    // value_or turns a missing error into an empty string, so an update that wrongly succeeded
    // fails the check and does not throw.
    EXPECT_EQ(flash(dir.file("missing.ihex")).error.value_or("").rfind("cannot open", 0), 0u);
}
