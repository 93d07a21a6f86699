// dravik-cli tracks and presets as a new user meets them: the libraries come
// from the shipped defaults, refreshes run against a real dravik-cloud, and
// tracks load changes a real dravik-sim's track.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/cloud_process.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using nlohmann::json;

// Splits program output into its lines. Only text closed by a newline becomes an entry, so "a\nb"
// gives just "a" and empty output gives an empty vector. The line counts in the tests therefore
// also hold the program to ending its last line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The search result is assigned inside the condition, so the loop stops at the first search
    // that finds no newline, and start moves one past the newline just used.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Returns the tab-separated field with the zero-based index n, so n = 2 on "9001\t1561939201\tRed
// Bull Ring\t" gives "Red Bull Ring". The line must hold at least n tabs, because each pass of the
// loop steps over one.
std::string column(const std::string& line, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = line.find('\t', start) + 1;
    // For the last field no tab follows and find returns npos. The length is then larger than what
    // is left, and substr cuts it at the end of the line.
    return line.substr(start, line.find('\t', start) - start);
}

// The requests the cloud stand-in has answered so far.
long long requests(test::CloudProcess& cloud) {
    // The number starts 9 characters after the start of "requests ", the length of that label, and
    // stoll stops at the first character that is not a digit.
    const std::string answer = cloud.control("stats");
    return std::stoll(answer.substr(answer.find("requests ") + 9));
}

// Runs dravik-cli as a separate process with a temporary directory as both its home and its data
// home. Commands of one test share that directory, so a track added by one run is listed by the
// next, while gtest builds a new fixture, and so a new directory, for each test. The tests judge
// the commands by exit code, output and error text.
class LibraryCli : public ::testing::Test {
  protected:
    void SetUp() override { test::ensure_qt_app(); }
    // The environment is built anew on each call, so a test that assigns url sends its later
    // commands to that address.
    test::ProgramResult cli(std::vector<std::string> args) {
        return test::run_program(
            "dravik-cli", args,
            {{"XDG_DATA_HOME", home.path()}, {"HOME", home.path()}, {"DRAVIK_CLOUD_URL", url}});
    }
    test::TempDir home;
    std::string url =
        "http://127.0.0.1:1";  // nothing listens: the commands must not need the network
};

// Pins the shipped libraries at eight tracks and nine presets, so a change to the defaults has to
// be matched by the counts, ids and names here.
TEST_F(LibraryCli, TracksComeFromTheDefaultsWithoutNetwork) {
    const auto list = cli({"tracks", "list"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    const auto lines = lines_of(list.out);
    ASSERT_EQ(lines.size(), 8u);
    std::vector<std::string> names;
    for (const auto& l : lines) names.push_back(column(l, 2));
    // The comparison is by std::string, byte by byte, so the expected order puts capitals before
    // small letters.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The columns are the id, the short id, the name and one that is empty here. The whole line is
    // matched with its newline, so an extra column would fail.
    EXPECT_NE(list.out.find("9001\t1561939201\tRed Bull Ring\t\n"), std::string::npos);

    const auto regions = cli({"tracks", "regions"});
    ASSERT_EQ(regions.exit_code, 0);
    std::size_t in_regions = 0;
    // Each printed region name goes back in as the --region argument. A track listed under two
    // regions would raise the sum and a track under none would lower it.
    for (const auto& region : lines_of(regions.out))
        in_regions += lines_of(cli({"tracks", "list", "--region", region}).out).size();
    EXPECT_EQ(in_regions, 8u);  // every default track in exactly one region

    // One command line with its exit code and a piece of text expected in each stream. An empty
    // piece is found in any text, so it checks nothing by itself.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out_has, err_has;
    };
    // Exit code 1 stands for a well-formed request whose target does not exist, and 2 for
    // arguments that cannot be used. A search without a match still succeeds. The pair "1" and
    // "../1" shows the difference: the first is an unknown preset, the second is not accepted as
    // an id. The " RING" case needs the search to ignore both the leading blank and the letter
    // case.
    const Case cases[] = {
        {{"tracks", "list", "--region", "Atlantis"}, 1, "", "dravik-cli: No region named Atlantis"},
        {{"tracks", "search", " RING"}, 0, "9001\t1561939201\tRed Bull Ring\t\n", ""},
        {{"tracks", "search", "no such"}, 0, "", ""},
        {{"tracks", "show", "9003"}, 0, "\"name\": \"Silverstone Circuit\"", ""},
        {{"tracks", "show", "--short-id", "1561939204"}, 0, "\"name\": \"Hungaroring\"", ""},
        {{"tracks", "show", "4242"}, 1, "", "dravik-cli: No track 4242"},
        {{"tracks", "near", "47.2203,14.7667"}, 0, "9001\t1561939201\tRed Bull Ring\t\t", ""},
        {{"tracks", "near", "0,0"}, 0, "", ""},
        {{"tracks", "near", "north"}, 2, "", ""},
        {{"tracks", "near", "nan,nan"}, 2, "", "a latitude from -90 to 90"},
        {{"tracks", "near", "91,181"}, 2, "", "a latitude from -90 to 90"},
        {{"tracks", "near", "47.2203,-181"}, 2, "", "a longitude from -180 to 180"},
        {{"tracks", "near", "47.2203,14.7667", "--radius", "nan"},
         2,
         "",
         "--radius takes kilometres"},
        {{"tracks", "near", "47.2203,14.7667", "--radius", "inf"},
         2,
         "",
         "--radius takes kilometres"},
        {{"tracks", "near", "47.2203,14.7667", "--radius", "-3"},
         2,
         "",
         "--radius takes kilometres"},
        {{"tracks", "teleport"}, 2, "", "usage"},
        {{"presets", "list", "--type", "can"}, 0, "7004\tcan\tEngine CAN basics\n", ""},
        {{"presets", "show", "7006"}, 0, "\"mapping_type\": \"Script\"", ""},
        {{"presets", "show", "1"}, 1, "", "dravik-cli: No preset 1"},
        {{"presets", "show", "../1"}, 2, "", ""},
        {{"presets", "list", "extra"}, 2, "", "usage"},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args);
        // The joined arguments go into each failure message, since all the cases fail on the same
        // source lines.
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_EQ(r.exit_code, c.exit_code) << what << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << r.err;
        // A search that finds nothing must print nothing at all, which the substring check above
        // cannot show. The near command is left out here because its empty result is counted after
        // the loop.
        if (c.out_has.empty() && c.exit_code == 0 && c.args[1] != "near") {
            EXPECT_EQ(r.out, "") << what;
        }
    }
    EXPECT_EQ(lines_of(cli({"tracks", "near", "0,0"}).out).size(), 0u);
    // Unlike list and search, near fills a fifth column, the distance, which column reads with
    // index 4. Since lines_of has already removed the newline, stod gets the bare number.
    const auto near = lines_of(cli({"tracks", "near", "47.2203,14.7667"}).out);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_LT(std::stod(column(near[0], 4)), 1.0);  // km to the centerpoint

    const auto presets = cli({"presets", "list"});
    ASSERT_EQ(presets.exit_code, 0) << presets.err;
    EXPECT_EQ(lines_of(presets.out).size(), 9u);
}

// An added track has to last beyond the process that added it, so each check runs a new command on
// the same data directory. The two refused files must leave the library as it was.
TEST_F(LibraryCli, AddedTracksStayInTheLibrary) {
    test::TempDir tmp;
    // The created time names no zone and is read as UTC: 2024-05-01T08:00:00 becomes 1714550400,
    // the short id expected in the search result below.
    const json mine = {{"id", "my-kart-track"},
                       {"name", "Kart"},
                       {"created", "2024-05-01T08:00:00"},
                       {"start_finish", {48.1, 11.5}},
                       {"track_map_array", json::array({json::array({48.1, 11.5})})}};
    // The record is wrapped in a "venue" object here, while the refused files below hold the bare
    // record.
    test::write_text(tmp.file("kart.json"), json{{"venue", mine}}.dump());
    const auto added = cli({"tracks", "add", tmp.file("kart.json")});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(added.out, "Added track my-kart-track\n");
    // The eight defaults stay and the new track makes nine.
    EXPECT_EQ(lines_of(cli({"tracks", "list"}).out).size(), 9u);
    EXPECT_EQ(cli({"tracks", "search", "kart"}).out, "my-kart-track\t1714550400\tKart\t\n");

    // The id holds path steps while the date is well formed, and the next file has a plain id but
    // no date.
    test::write_text(tmp.file("bad.json"),
                     R"({"id": "../../x", "created": "2024-05-01T08:00:00Z"})");
    const auto bad = cli({"tracks", "add", tmp.file("bad.json")});
    EXPECT_EQ(bad.exit_code, 1);
    test::write_text(tmp.file("nodate.json"), R"({"id": "x1"})");
    EXPECT_EQ(cli({"tracks", "add", tmp.file("nodate.json")}).exit_code, 1);
    // Counted again after both refusals: still nine, so neither left an entry behind.
    EXPECT_EQ(lines_of(cli({"tracks", "list"}).out).size(), 9u);
}

// Uses the cloud's request counter to show how much a refresh fetches. The library already holds
// the defaults, so a first refresh needs one request for the listing, and after one record is
// touched a second request fetches that record.
TEST_F(LibraryCli, RefreshesAgainstTheCloudDownloadOnlyWhatChanged) {
    test::TempDir cloud_data;
    test::CloudProcess cloud(cloud_data.path());
    ASSERT_FALSE(cloud.base().empty());
    // Must come before the first command of the test, because cli reads url at each call and would
    // otherwise use the address where nothing listens.
    url = cloud.base();

    struct Case {
        const char* library;  // "tracks" or "presets"
        const char* kind;     // the control command's record kind
        const char* touched;  // the id touched between refreshes
        const char* fresh;    // the line of a fresh refresh
        const char* after;    // the line after the touch
    };
    // The same steps run for both libraries. The cloud's control command has its own words for the
    // records, "venue" for tracks and "mapping" for presets, so the table carries both names.
    for (const Case c : {Case{"tracks", "venue", "9003", "Tracks: 8 (0 new, 0 changed)\n",
                              "Tracks: 8 (0 new, 1 changed)\n"},
                         Case{"presets", "mapping", "7004", "Presets: 9 (0 new, 0 changed)\n",
                              "Presets: 9 (0 new, 1 changed)\n"}}) {
        // The counter keeps growing over the whole test, so each step compares it with a value
        // taken just before its refresh.
        long long before = requests(cloud);
        const auto fresh = cli({c.library, "refresh"});
        ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
        EXPECT_EQ(fresh.out, c.fresh);
        EXPECT_EQ(requests(cloud) - before, 1) << c.library << ": the listing only";

        const std::string touched = cloud.control(std::string("touch ") + c.kind + " " + c.touched);
        ASSERT_EQ(touched.rfind("OK touched", 0), 0u) << touched;
        // Read again after the touch, so that nothing the touch or the first refresh caused can
        // enter the next difference.
        before = requests(cloud);
        const auto after = cli({c.library, "refresh"});
        ASSERT_EQ(after.exit_code, 0) << after.err;
        EXPECT_EQ(after.out, c.after);
        EXPECT_EQ(requests(cloud) - before, 2)
            << c.library << ": the listing and the touched record";
        // Takes the last word of the answer's first line as the new update time. With the last
        // space at 20 and the newline at 45, it copies 45 - 20 - 1 = 24 characters from position
        // 21.
        const std::string updated =
            touched.substr(touched.rfind(' ') + 1, touched.find('\n') - touched.rfind(' ') - 1);
        // Finding the cloud's new time in the shown record proves that the refresh stored the
        // download and did not just count it.
        const auto shown = cli({c.library, "show", c.touched});
        EXPECT_NE(shown.out.find("\"updated\": \"" + updated + "\""), std::string::npos)
            << shown.out;

        // This depends on the previous refresh having saved the new update time. If it had kept
        // the old one, the record would count as changed once more.
        EXPECT_EQ(cli({c.library, "refresh"}).out, c.fresh);  // and nothing again after that
    }
    // A service that does not answer: retried, then a failure naming the address.
    const auto down =
        test::run_program("dravik-cli", {"presets", "refresh", "--url", "http://127.0.0.1:1"},
                          {{"XDG_DATA_HOME", home.path()}, {"HOME", home.path()}});
    // This run goes through run_program directly, because cli would also pass DRAVIK_CLOUD_URL and
    // the address is meant to come from --url.
    EXPECT_EQ(down.exit_code, 1);
    EXPECT_NE(down.err.find("dravik-cli: Error reading json doc from: "
                            "http://127.0.0.1:1/api/v1/mappings?start=0&per_page=100"),
              std::string::npos)
        << down.err;
}

// Adds an address for a simulator to the library fixture. The cloud address stays the one where
// nothing listens, so the tracks loaded here have to come from the local library.
class TrackLoad : public LibraryCli {
  protected:
    std::vector<std::string> wifi() const { return {"--conn_type", "wifi", "--port", address}; }
    // Asks the logger for its track configuration in a process of its own, so the answer shows
    // what the device holds and not what an earlier command printed. A failed command is recorded
    // with EXPECT, since ASSERT can only be used in a function returning void, and its output is
    // not parsed.
    json device_track_cfg() {
        auto args = wifi();
        // The subcommand goes in front of the connection options and the message to send comes
        // last.
        args.insert(args.begin(), {"send", "--reply", "trackCfg"});
        args.push_back(R"({"getTrackCfg":null})");
        const auto r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.exit_code == 0 ? json::parse(r.out)["trackCfg"] : json();
    }
    std::string address = test::ScriptedPeer::unique_address();
};

// Loads a track first into the running simulator and then into a saved configuration file, and
// checks after each that only the intended target changed.
TEST_F(TrackLoad, IntoTheSimulatorAndIntoAFile) {
    test::SimProcess sim({"--tcp", address, "--no-beacon", "--seed", "3"});
    ASSERT_TRUE(sim.ready());
    // The simulator drives the Red Bull Ring; its trackId names it in the library.
    const json before = device_track_cfg();
    ASSERT_EQ(before["track"]["id"], 1561939201);
    // dump turns the numeric id into the text that --short-id takes, which ties the logger's
    // number to a library entry.
    const auto named = cli({"tracks", "show", "--short-id", before["track"]["id"].dump()});
    EXPECT_NE(named.out.find("\"name\": \"Red Bull Ring\""), std::string::npos) << named.out;

    auto args = std::vector<std::string>{"tracks", "load",          "9003", "--radius",
                                         "0.0002", "--auto-detect", "0"};
    for (const auto& a : wifi()) args.push_back(a);
    const auto loaded = cli(args);
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
    const json printed = json::parse(loaded.out);
    // Library track 9003 has the short id 1561939203, and that is the number the logger's
    // configuration uses.
    EXPECT_EQ(printed["track"]["id"], 1561939203);
    const json after = device_track_cfg();
    EXPECT_EQ(after["track"]["id"], 1561939203);
    // Compared without a tolerance, so the radius must pass through the command line, the logger
    // and the reply unrounded.
    EXPECT_EQ(after["rad"], 0.0002);
    EXPECT_EQ(after["autoDetect"], 0);
    // The command prints the configuration it loaded, and its start and finish data must match
    // what the logger reports.
    EXPECT_EQ(after["track"]["sf"], printed["track"]["sf"]);

    // read-config shows the change, and tracks load --file rewrites that file alone.
    test::TempDir tmp;
    const std::string file = tmp.file("sim.dvx");
    auto read = std::vector<std::string>{"read-config", "-o", file};
    for (const auto& a : wifi()) read.push_back(a);
    ASSERT_EQ(cli(read).exit_code, 0);
    EXPECT_EQ(json::parse(test::read_text(file))["dvxCfg"]["trackCfg"]["track"]["id"], 1561939203);
    const auto into_file = cli({"tracks", "load", "9005", "--file", file});
    ASSERT_EQ(into_file.exit_code, 0) << into_file.err;
    const json doc = json::parse(test::read_text(file));
    EXPECT_EQ(doc["dvxCfg"]["trackCfg"]["track"]["id"], 1561939205);
    // With --file the printed configuration is the very section written into the file.
    EXPECT_EQ(json::parse(into_file.out), doc["dvxCfg"]["trackCfg"]);
    EXPECT_EQ(device_track_cfg()["track"]["id"], 1561939203);  // the logger is untouched

    const auto unknown = cli({"tracks", "load", "4242", "--file", file});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.err.find("No track 4242"), std::string::npos);
    // The file is compared as a whole with its earlier content, so a refused track must not change
    // any part of it.
    EXPECT_EQ(json::parse(test::read_text(file)), doc);
}

// Runs the generator again and compares its archives byte for byte with the shipped ones. This
// needs a generator that writes the same bytes for the same input on each run.
TEST(DefaultArchives, AreWhatTheGeneratorWrites) {
    test::ensure_qt_app();
    test::TempDir out;
    const auto r =
        test::run_program("dravik-defaults", {test::resource_base() + "/resource", out.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* archive : {"default_tracks.zip", "default_mappings.zip"}) {
        const std::string made = test::read_text(out.file(archive));
        // Checked first because two empty texts would also compare equal below.
        EXPECT_FALSE(made.empty()) << archive;
        // Written as EXPECT_TRUE on a comparison so that a mismatch prints the message and not the
        // binary content of two archives.
        EXPECT_TRUE(made == test::read_text(test::resource_base() + "/defaults/" + archive))
            << archive
            << " differs from the generator's output: run dravik-defaults resource defaults";
    }
}

}  // namespace
}  // namespace dravik
