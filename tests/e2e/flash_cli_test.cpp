// dravik-cli flash, reboot, factory-reset and ihex-info against dravik-sim on
// its pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/flash_dump.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "test_paths.h"

namespace dravik {
namespace {

using test::run_program;
using test::SimProcess;

// Runs the firmware commands of dravik-cli as child processes against a simulated logger on a
// pseudo-terminal, and compares their output and the simulator's flash dump with the image. A test
// calls start_sim() first, because on_pty() and found_line() ask sim for its terminal. image()
// copies a fixture into the test's own folder under a chosen file name, and dump() names the file
// the simulator writes its flash to. The ihex-info test reads fixtures directly and needs no
// logger.
std::string fixture(const std::string& name) {
    return std::string(DRAVIK_FIXTURES_DIR) + "/ihex/" + name;
}

class FlashCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        env = {{"XDG_DATA_HOME", data.path()}, {"HOME", data.path()}};
    }
    // extra goes after the common options, so a test adds faults or a start state without
    // repeating them. The short restart time keeps the wait after a flash or reboot small.
    void start_sim(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--pty", "--no-tcp",     "--restart-ms",
                                         "500",   "--flash-dump", dump()};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->ready());
    }
    test::ProgramResult cli(std::vector<std::string> args, int timeout_ms = 120000) {
        return run_program("dravik-cli", args, env, timeout_ms);
    }
    // Appends the connection options to a copy, so the command and its operands stay in front. sim
    // must already be running.
    std::vector<std::string> on_pty(std::vector<std::string> args) const {
        args.insert(args.end(), {"--conn_type", "usb", "--port", sim->pty_path()});
        return args;
    }
    // A copy of a fixture under a name the simulated DVX MK3 accepts.
    std::string image(const std::string& name,
                      const std::string& source = "daplink/kl26z_daplink_bl.hex") {
        // copy_file throws when the target exists, so a test can use each name just once.
        const std::string path = data.file(name);
        std::filesystem::copy_file(fixture(source), path);
        return path;
    }
    std::string dump() const { return data.file("flash.txt"); }
    std::string found_line(const std::string& version) const {
        return "Found DVX MK3 " + version + " on " + sim->pty_path() + "\n";
    }

    // Declared before sim and therefore destroyed after it: the folder holding the simulator's
    // dump outlives the SimProcess object.
    test::TempDir data;
    std::map<std::string, std::string> env;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(FlashCliTest, FlashRaisesTheFirmwareAndWritesTheImage) {
    start_sim();
    const std::string file = image("DVX_MK3_2.12.2.ihex");
    // The port comes from the extra port list, as a user would set it.
    auto with_pty = env;
    // Set on a copy of env for this run alone. The command gets no --port here, so it has to find
    // the logger through this list.
    with_pty["DRAVIK_EXTRA_PORTS"] = sim->pty_path();
    const auto r = run_program("dravik-cli", {"flash", file}, with_pty, 120000);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The simulator starts with 2.12.1, and 2.12.2 is what it reports after the flash. The number
    // does not come from the file name: DVX_MK3_fw.ihex leads to the same line in the next test.
    EXPECT_EQ(r.out, found_line("2.12.2"));
    EXPECT_NE(r.err.find("Flashing  100.0%  87/87 blocks"), std::string::npos) << r.err;
    // Not a terminal: one line per 10 %.
    std::size_t lines = 0;
    // Counts each progress line by searching on from one character past the last hit. Steps of 10
    // % from 0 to 100 with both ends included make 11 lines.
    for (std::size_t at = r.err.find("Flashing  "); at != std::string::npos;
         at = r.err.find("Flashing  ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 11u) << r.err;
    EXPECT_EQ(test::read_text(dump()), test::flash_dump_of(file));
}

TEST_F(FlashCliTest, FlashErrorLeavesTheBootloaderAndARerunRecovers) {
    start_sim({"--fault", "loader flash-error 5"});
    const std::string file = image("DVX_MK3_fw.ihex");
    const auto failed = cli(on_pty({"flash", file}));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.err.find("dravik-cli: Error flasing device, got error:5\n"), std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("The logger stays in its bootloader; run the same command again."),
              std::string::npos);
    // The Found line belongs to success, so a failed flash must not print it.
    EXPECT_EQ(failed.out.find("Found"), std::string::npos);

    // No logger answers now; the same command finds the bootloader and
    // finishes the job.
    const auto again = cli(on_pty({"flash", file}));
    // The same simulator is still running, left in its bootloader by the first attempt, so this
    // shows recovery without restarting anything by hand.
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.err.find("No logger answered; searching for a bootloader"), std::string::npos)
        << again.err;
    EXPECT_EQ(again.out, found_line("2.12.2"));
    EXPECT_EQ(test::read_text(dump()), test::flash_dump_of(file));
}

TEST_F(FlashCliTest, SilentLoggerAfterTheFlashExitsThree) {
    // Stuck in its bootloader; once flashed, the logger ignores the version
    // request, so it never shows up again.
    start_sim({"--bootloader", "--fault", "ignore getVer"});
    const auto r = cli(on_pty({"flash", image("DVX_MK3_fw.ihex")}));
    // Code 3 stands for a logger that does not answer, as opposed to code 1 for a flash that
    // failed. The default limit of 120 s in cli() leaves room for the 30 s wait.
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("the logger did not answer within 30 s"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The image was written completely; what is missing is only the logger's answer afterwards.
    EXPECT_EQ(test::read_text(dump()), test::flash_dump_of(data.file("DVX_MK3_fw.ihex")));
}

TEST_F(FlashCliTest, RefusedImagesSendNothing) {
    start_sim();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    // Made once and shared by two cases, since image() cannot create the same name twice.
    const std::string good = image("DVX_MK3_fw.ihex");
    // The digest has the right length of 64 hex digits, so it is refused for not matching and not
    // for its form. The DVX_MK2 image has the same content as good, so its name alone makes it the
    // wrong model.
    const std::vector<Case> cases = {
        {"bad checksum",
         {"flash", image("DVX_MK3_bad.ihex", "fhunleth-intel_hex/test-badchecksum.hex")},
         "DVX_MK3_bad.ihex: line 4: Failed to validate iHexRow:"},
        {"overlap",
         {"flash", image("DVX_MK3_ovl.ihex", "bincopy/in_16bits_word_padding.hex")},
         "overlap at 0x003DC004"},
        {"no data",
         {"flash", image("DVX_MK3_empty.ihex", "python-intelhex/hex_empty_file.hex")},
         "holds no data"},
        {"missing file", {"flash", data.file("DVX_MK3_none.ihex")}, "cannot open"},
        {"wrong digest", {"flash", good, "--sha256", std::string(64, '0')}, "SHA-256 is "},
        {"other model", {"flash", image("DVX_MK2_fw.ihex")}, "Incompatible firmware selected."},
        {"wifi link", {"flash", good, "--conn_type", "wifi"}, "USB serial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = c.args;
        // The wifi case brings its own --conn_type, and on_pty() would add a second one, so it
        // gets the port alone.
        if (std::string(c.name) != "wifi link")
            args = on_pty(args);
        else
            args.insert(args.end(), {"--port", sim->pty_path()});
        const auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The logger kept running its old firmware throughout.
    const auto still = cli(on_pty({"detect"}));
    EXPECT_EQ(still.exit_code, 0) << still.err;
    EXPECT_EQ(still.out, found_line("2.12.1"));
    // The simulator was told to dump its flash to this file, so its absence is the second sign,
    // after the old version number, that nothing was written.
    EXPECT_FALSE(std::filesystem::exists(dump()));
}

TEST_F(FlashCliTest, RebootAndFactoryReset) {
    // The simulator writes its stored configuration when it is reset to
    // factory defaults.
    const std::string stored = data.file("sim-config.json");
    // The file does not exist yet, so its appearance later proves the reset, and its absence after
    // the unconfirmed call proves that nothing happened.
    start_sim({"--config-file", stored});
    const auto unconfirmed = cli(on_pty({"factory-reset"}));
    EXPECT_EQ(unconfirmed.exit_code, 2);
    EXPECT_NE(unconfirmed.err.find(
                  "This will reset your device to factory defaults.\r\n\r\nAre you certain?"),
              std::string::npos);
    EXPECT_NE(unconfirmed.err.find("Run again with --yes to confirm."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(stored));
    const auto confirmed = cli(on_pty({"factory-reset", "--yes"}));
    EXPECT_EQ(confirmed.exit_code, 0) << confirmed.err;
    // Polls for up to 3 s, because the simulator may write the file after the command has already
    // ended.
    EXPECT_TRUE(test::wait_for([&] { return std::filesystem::exists(stored); }, 3000));
    const auto reboot = cli(on_pty({"reboot"}));
    EXPECT_EQ(reboot.exit_code, 0) << reboot.err;
    // A reboot changes no firmware, so the logger comes back with the version it had.
    EXPECT_EQ(reboot.out, found_line("2.12.1"));
    const std::string log = sim->log();
    EXPECT_NE(log.find("reset requested in 0 ms"), std::string::npos) << log;
}

TEST_F(FlashCliTest, IhexInfoJson) {
    const auto r = cli({"ihex-info", fixture("fhunleth-intel_hex/test.hex"), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["records"]["total"], 7);
    EXPECT_EQ(j["ranges"].size(), 3u);
    EXPECT_EQ(j["ranges"][1]["start"], "0x0000001B");
    EXPECT_EQ(j["ranges"][1]["end"], "0x00000029");
    // 72 bytes would fill 18 whole words of four bytes. The count of 19 fits ranges that begin or
    // end inside a word, as the one at 0x1B (27) does.
    EXPECT_EQ(j["bytes"], 72);
    EXPECT_EQ(j["words"], 19);
    EXPECT_EQ(j["blocks"], 1);
    // The member must be present with the value null: j is const, and reading a missing key of a
    // const json object is not allowed.
    EXPECT_TRUE(j["start_address"].is_null());
    EXPECT_EQ(j["crc32"], "0xF0CB6C50");
    const auto bad = cli({"ihex-info", fixture("fhunleth-intel_hex/test-badchecksum.hex")});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("line 4: "), std::string::npos);
}

}  // namespace
}  // namespace dravik
