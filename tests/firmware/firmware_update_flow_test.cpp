// The whole update against dravik-sim's bootloader, with the device link
// replaced by a recorder and every wait shortened.
#include "app/firmware_update_flow.h"

#include <gtest/gtest.h>

#include <mutex>

#include "firmware/firmware_name_check.h"
#include "support/forked_sim.h"
#include "support/test_support.h"
#include "test_paths.h"

using namespace dravik;
using namespace dravik::firmware;

namespace {

std::string fixture(const std::string& name) {
    return std::string(DRAVIK_FIXTURES_DIR) + "/ihex/" + name;
}

// Notes the order in which the flow works the link; asking whether the logger is connected is not
// noted. The callbacks capture this, so a recorder must outlive the flow it was given to. The
// tests declare it first for that reason.
struct LinkRecorder {
    bool connected = true;
    std::vector<std::string> calls;
    FirmwareLinkControl control() {
        FirmwareLinkControl c;
        c.logger_connected = [this] { return connected; };
        c.disable_reconnection = [this] { calls.push_back("disable"); };
        c.reset_into_bootloader = [this] {
            // Noted before the throw, so "reset" appears in calls, and the "close" and "restore"
            // after it show that the run went on.
            calls.push_back("reset");
            throw std::runtime_error("write failed");  // ignored: the logger may be gone already
        };
        c.close_connection = [this] { calls.push_back("close"); };
        c.restore = [this] { calls.push_back("restore"); };
        return c;
    }
};

// Two attempts with a 10 ms pause keep the search that finds nothing short, while 300 ms still
// leaves the simulator time to answer.
FirmwareUpdateTiming fast() {
    FirmwareUpdateTiming t;
    t.reset_settle_ms = 10;
    t.search_attempts = 2;
    t.search_pause_ms = 10;
    t.restart_wait_ms = 10;
    t.exchange_timeout_ms = 300;
    return t;
}

}  // namespace

// The blank in "DVX MK3" matches the underscore in DVX_MK3_2.12.2.ihex. A model name with nothing
// left after cleaning gives unknown_model and not a match, although an empty string occurs in any
// file name.
TEST(FirmwareNameCheck, CleanedModelNameMustOccurInTheFileName) {
    struct Case {
        const char* model;
        const char* file;
        FirmwareNameCheck expected;
    };
    for (const Case& c : std::vector<Case>{
             {"DVX MK3", "/tmp/DVX_MK3_2.12.2.ihex", FirmwareNameCheck::compatible},
             {"DVX MK3", "dvx_mk3_2.12.2.ihex",
              FirmwareNameCheck::incompatible},  // letter case counts
             {"DVX MK3", "/fw/DVX_MK2_2.12.2.ihex", FirmwareNameCheck::incompatible},
             {"DVX MK3", "/DVX_MK3/other.ihex",
              FirmwareNameCheck::incompatible},  // the folder does not count
             {"", "DVX_MK3.ihex", FirmwareNameCheck::unknown_model},
             {" - ", "DVX_MK3.ihex", FirmwareNameCheck::unknown_model},  // cleans to ""
         }) {
        SCOPED_TRACE(std::string(c.model) + " / " + c.file);
        EXPECT_EQ(check_firmware_file_name(c.model, c.file), c.expected);
    }
}

TEST(FirmwareUpdateFlow, BadImagesAreRefusedBeforeTheLoggerIsTouched) {
    LinkRecorder link;
    FirmwareUpdateFlow flow(link.control(), {}, fast());
    // A wrong checksum, a file without content and a file that does not exist.
    for (const std::string& path :
         {fixture("fhunleth-intel_hex/test-badchecksum.hex"),
          fixture("python-intelhex/hex_empty_file.hex"), fixture("none.hex")}) {
        SCOPED_TRACE(path);
        const auto result = flow.run(path);
        EXPECT_EQ(result.outcome, FirmwareUpdateResult::Outcome::refused);
        // The message has to name the file, without its folders.
        EXPECT_NE(result.message.find(path.substr(path.rfind('/') + 1)), std::string::npos)
            << result.message;
    }
    // The image itself is readable here; the expected digest has the right length for SHA-256 but
    // does not belong to this file.
    const auto digest = flow.run(fixture("fhunleth-intel_hex/test.hex"), std::string(64, 'a'));
    EXPECT_EQ(digest.outcome, FirmwareUpdateResult::Outcome::refused);
    // Checked after all four runs: not even "disable" may have been called, so a refused image
    // leaves the link as it was.
    EXPECT_TRUE(link.calls.empty());
}

TEST(FirmwareUpdateFlow, UpdatesThroughTheBootloaderAndHandsTheLinkBack) {
    test::TempDir dir;
    test::ForkedSim sim(
        {"--bootloader", "--pty", "--no-tcp", "--flash-dump", dir.file("flash.txt")},
        dir.file("sim.log"));
    ASSERT_TRUE(sim.ready());
    LinkRecorder link;
    std::vector<std::string> log, statuses;
    std::mutex mutex;
    FirmwareUpdateFlow flow(
        link.control(),
        [&](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        },
        fast());
    // The first port does not exist, so the search has to get past one that cannot be opened.
    flow.search_ports = {"/nonexistent/ttyACM7", sim.pty_path()};
    flow.on_status = [&](const std::string& s) { statuses.push_back(s); };
    std::vector<double> progress;
    flow.on_progress = [&](double p) { progress.push_back(p); };
    // The digest is taken from the same file, so the check before the update passes.
    const std::string sha = IHexFile::read(fixture("daplink/kl26z_daplink_bl.hex")).sha256;
    const auto result = flow.run(fixture("daplink/kl26z_daplink_bl.hex"), sha);
    EXPECT_EQ(result.outcome, FirmwareUpdateResult::Outcome::done) << result.message;
    EXPECT_EQ(result.port, sim.pty_path());
    EXPECT_FALSE(result.left_in_bootloader);
    // The reset callback threw, yet the later steps follow in order.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"disable", "reset", "close", "restore"}));
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Processing", "Progress", "Restarting", "Complete"}));
    EXPECT_EQ(progress.size(), 88u);  // before each of the 87 blocks, then 100
    EXPECT_EQ(log.front(), "FirmwareUpdateView: Disabling Dravik Communcications");
    EXPECT_EQ(log.back(), "FirmwareUpdateView: Re-enabling Dravik Communications");
}

TEST(FirmwareUpdateFlow, FailuresAndStopsStillHandTheLinkBack) {
    {
        // Nothing answers: the search gives up after its attempts.
        LinkRecorder link;
        // With no logger connected there is nothing to reset, and the flow goes straight on to
        // closing the port.
        link.connected = false;
        FirmwareUpdateFlow flow(link.control(), {}, fast());
        flow.search_ports = {"/nonexistent/ttyACM7"};
        const auto result = flow.run(fixture("daplink/kl26z_daplink_bl.hex"));
        EXPECT_EQ(result.outcome, FirmwareUpdateResult::Outcome::failed);
        EXPECT_EQ(result.message, "Unable to locate bootloader");
        EXPECT_FALSE(result.left_in_bootloader);
        // No logger: no reset, but the port is closed and handed back.
        EXPECT_EQ(link.calls, (std::vector<std::string>{"disable", "close", "restore"}));
    }
    {
        // A stop request ends the run between blocks.
        test::TempDir dir;
        test::ForkedSim sim({"--bootloader", "--pty", "--no-tcp"}, dir.file("sim.log"));
        ASSERT_TRUE(sim.ready());
        LinkRecorder link;
        link.connected = false;
        FirmwareUpdateFlow flow(link.control(), {}, fast());
        flow.search_ports = {sim.pty_path()};
        int blocks = 0;
        flow.on_progress = [&](double) {
            // Progress is reported before each block, so the third call comes after two blocks.
            // The request made there must prevent a fourth call, which the count of 3 below
            // confirms.
            if (++blocks == 3) flow.request_stop();
        };
        const auto result = flow.run(fixture("daplink/kl26z_daplink_bl.hex"));
        EXPECT_EQ(result.outcome, FirmwareUpdateResult::Outcome::failed);
        EXPECT_EQ(result.message, "Firmware update stopped");
        // Unlike the failed search above, a bootloader was found here and its new image was never
        // started, so the result has to say that the device is still in it.
        EXPECT_TRUE(result.left_in_bootloader);
        EXPECT_EQ(blocks, 3);
        EXPECT_EQ(link.calls.back(), "restore");
    }
}
