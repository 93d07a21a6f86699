// Other loggers' files imported as sessions into a real SQLite file: the
// format found from the content, the real recordings of tests/fixtures/gps_laps
// (and the GPL kart logs of ../shared when they are there) with their channels
// in the catalogue's units, lap times from the kart logs re-timed on their
// upstream's line, and broken or hostile files refused whole.
#include "store/foreign/foreign_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "geo/datastore_lap_timer.h"
#include "library/track_map.h"
#include "store/datastore_exception.h"
#include "store/foreign/foreign_builder.h"
#include "store/foreign/foreign_export.h"
#include "store_test_util.h"

namespace dravik::test {
namespace {

std::string fixture(const std::string& name) {
    return resource_base() + "/tests/fixtures/gps_laps/" + name;
}

// The GPL kart logs are read where the shared test data lives, when it does.
std::optional<std::string> shared_kart_log(const std::string& name) {
    // The shared data lies beside the repository, not in it; without the file the caller gets an
    // empty result and can skip its test.
    const std::string path =
        resource_base() + "/../shared/testdata/gps_laps/doveslaptimer-orlando-kart-center/" + name;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return path;
}

std::string head_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file shorter than 64 KiB ends the read early and puts the stream in its fail state, but
    // gcount still tells how many bytes came, so the string is cut to that length. A file that
    // cannot be opened gives an empty string.
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

class ForeignLog : public StoreTest {
  protected:
    ImportedLog import(const std::string& path) {
        return import_any_log(*store, path, std::filesystem::path(path).stem().string());
    }
    std::optional<double> first(std::int64_t session, const std::string& channel) {
        // Values can be null where a row has none for the channel, so leading nulls are passed
        // over; a column of nulls alone gives an empty result.
        for (const auto& v : column(session, channel))
            if (v) return v;
        return std::nullopt;
    }
};

TEST_F(ForeignLog, TheFormatIsFoundFromTheContent) {
    // A byte order mark and a blank line before the first sentence must not hide NMEA, and quoted
    // header fields parted by pipes mark the store's own format. Text that fits nothing else falls
    // back to CSV, even binary data. That last case states its length, 10, because it starts with
    // a zero byte and would be empty if taken as a C string.
    struct Case {
        std::string text;
        LogFormat format;
    } cases[] = {
        {head_of(fixture("session_20251231_111318_tianma_lap9_v3.csv")), LogFormat::racechrono},
        {head_of(fixture("sample_output.csv")), LogFormat::csv},
        {head_of(fixture("sample_output.gpx")), LogFormat::gpx},
        {head_of(fixture("handmade_kart.vbo")), LogFormat::vbo},
        {"$GPRMC,091533.010,A,2824.71975,N,08122.77114,W,44.43,-20.73,060222,,,*15\n",
         LogFormat::nmea},
        {"\xEF\xBB\xBF\r\n$GNGGA,1,2\n", LogFormat::nmea},
        {"\"Interval\"|\"ms\"|0|1000|10,\"Speed\"|\"mph\"|0|150|10\n0,1\n", LogFormat::ours},
        {"<gpx version=\"1.1\"><trk/></gpx>", LogFormat::gpx},
        // A name says nothing: a CSV called .nmea is still CSV.
        {"time,speed\n0,1\n", LogFormat::csv},
        {std::string("\x00\x01\x02garbage", 10), LogFormat::csv},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect_log_format(c.text), c.format) << c.text.substr(0, 60);
}

TEST_F(ForeignLog, RealRecordingsImportWithTheCatalogueChannelsInItsUnits) {
    struct Expect {
        const char* channel;
        double value;  // the first recorded value
        // A tolerance of 0 demands the exact value, as for satellite counts; values that go
        // through a unit conversion are allowed a small error.
        double tolerance;
    };
    struct Case {
        std::string file;
        LogFormat format;
        std::size_t rows;
        std::vector<Expect> first;
        std::vector<const char*> own;  // columns kept under their own names
    };
    // The expected values repeat the conversions the import has to make: 33.453 m/s is about 74.83
    // mph, and 1.1 m is about 3.61 ft. The VBO file gives positions in minutes, so 1704.762 / 60
    // is 28.4127 degrees, and its longitude changes sign. Its Utc is the days since 1970 times
    // 86400 plus the time of day, 17:35:55, times 1000 for milliseconds.
    const std::vector<Case> cases = {
        {fixture("session_20251231_111318_tianma_lap9_v3.csv"),
         LogFormat::racechrono,
         3850,
         {{"Latitude", 31.0781678, 1e-7},
          {"Longitude", 121.1164132, 1e-7},
          {"Speed", 33.453 * 2.236936, 1e-3},  // m/s from the GPS, in mph
          {"Altitude", 1.1 * 3.28084, 1e-3},
          {"Heading", 322.56, 1e-9},
          {"GPSSats", 8, 0},
          {"AccelX", 0.35977, 1e-9},
          {"AccelY", 0.36255, 1e-9},
          {"RPM", 3544.02065, 1e-6},
          {"TPS", 64.99739, 1e-6},
          {"GPSQual", 1, 0},  // no fix quality in the file: a fix where there is a position
          {"Utc", 1767150797440, 0.5}},
         {"lap_number", "speed (calc)", "speed (obd)", "lean_angle"}},
        {fixture("sample_output.csv"),
         LogFormat::csv,
         282,
         {{"Latitude", 50.3010636, 1e-7},
          {"Longitude", 4.6550936, 1e-7},
          {"Speed", 24.09 * 2.236936, 1e-3},
          {"Altitude", 256.6 * 3.28084, 1e-2},
          {"Heading", 31.88, 1e-9},
          {"GPSSats", 19, 0},
          {"AccelX", 0.031, 1e-9},
          {"AccelY", 0.187, 1e-9},
          {"Utc", 1617530423000, 0.5}},
         {"speed (km/h)", "accel x", "braking"}},
        {fixture("sample_output.gpx"),
         LogFormat::gpx,
         50,
         {{"Latitude", 50.3010636, 1e-7},
          {"Longitude", 4.6550936, 1e-7},
          {"Speed", 24.09 * 2.236936, 1e-3},
          {"Altitude", 256.6 * 3.28084, 1e-2},
          {"GPSSats", 19, 0},
          {"Utc", 1617530423000, 0.5}},
         {}},
        {fixture("handmade_kart.vbo"),
         LogFormat::vbo,
         40,
         {{"Latitude", 1704.762 / 60, 1e-9},
          {"Longitude", -4882.782 / 60, 1e-9},  // west positive in the file
          {"Speed", 72 * 0.621371, 1e-3},
          {"Altitude", 30 * 3.28084, 1e-3},
          {"AccelX", -0.1, 1e-9},
          {"AccelY", 0.05, 1e-9},
          {"GPSSats", 9, 0},
          {"Utc", (19476.0 * 86400 + 17 * 3600 + 35 * 60 + 55) * 1000, 0.5}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportedLog imported = import(c.file);
        EXPECT_EQ(imported.report.format, c.format);
        EXPECT_EQ(imported.report.rows, c.rows);
        EXPECT_TRUE(imported.report.has_position);
        // The message is built only when the check fails; skipped then has an entry, so there is a
        // first note to show.
        EXPECT_TRUE(imported.report.skipped.empty()) << imported.report.notes().front();
        EXPECT_EQ(column(imported.session_id, "Interval").size(), c.rows);
        for (const Expect& e : c.first) {
            const auto v = first(imported.session_id, e.channel);
            ASSERT_TRUE(v) << e.channel;
            EXPECT_NEAR(*v, e.value, e.tolerance) << e.channel;
        }
        for (const char* name : c.own) EXPECT_TRUE(store->channel_exists(name)) << name;
    }
}

TEST_F(ForeignLog, ARaceChronoLapLastsAsItsLapNumberSays) {
    const ImportedLog imported = import(fixture("session_20251231_111318_tianma_lap9_v3.csv"));
    const auto utc = column(imported.session_id, "Utc");
    const auto lap = column(imported.session_id, "lap_number");
    ASSERT_EQ(utc.size(), lap.size());
    // A lap starts at the first row that carries its number. The loop begins at 1 because it looks
    // back one row, and an empty lap number compares unequal to 8, 9 and 10, so a gap is not taken
    // for a crossing.
    std::optional<double> start, end;
    for (std::size_t i = 1; i < lap.size(); ++i) {
        if (lap[i] == 9.0 && lap[i - 1] == 8.0) start = utc[i];
        if (lap[i] == 10.0 && lap[i - 1] == 9.0) end = utc[i];
    }
    ASSERT_TRUE(start && end);
    EXPECT_NEAR((*end - *start) / 1000, 76.3, 0.1);

    // Re-timed on a line where the export's lap 9 began, it is one lap of that length.
    const auto lat = column(imported.session_id, "Latitude");
    const auto lon = column(imported.session_id, "Longitude");
    // The ASSERT above has shown that a step from 8 to 9 exists, so the search finds it and
    // crossing does not stay 0.
    std::size_t crossing = 0;
    for (std::size_t i = 1; i < lap.size(); ++i)
        if (lap[i] == 9.0 && lap[i - 1] == 8.0) crossing = i;
    TrackMap track;
    // The line is put on the driven path itself, at the row where the export's lap 9 begins. The
    // time from there to the next pass is that same lap, which the new count calls lap 1.
    track.start_finish_point = GeoPoint(*lat[crossing], *lon[crossing]);
    DatastoreLapTimer timer(imported.session_id, *store);
    ASSERT_TRUE(timer.recalculate(&track, {}));
    const LapMap laps = store->get_laps(imported.session_id);
    // count(1) is tested first because at throws for a missing lap. The time is in minutes, hence
    // the factor 60 below.
    ASSERT_TRUE(laps.count(1) && laps.at(1).lap_time);
    EXPECT_NEAR(*laps.at(1).lap_time * 60, 76.3, 0.2);
}

TEST_F(ForeignLog, KartLapsRetimedOnTheUpstreamLineMatchItsReferenceTimes) {
    // The upstream's own timer on its line, in seconds (DovesLapTimer, linear).
    const struct {
        const char* file;
        std::vector<double> laps;
    } cases[] = {
        {"gps_race_data_2laps.nmea", {69.958, 68.748}},
        {"gps_race_data_praga_laps.nmea", {62.727, 61.317}},
        {"gps_race_data_long_lap.nmea", {58.611}},
    };
    TrackMap track;
    // The upstream line is given by two points and the track map takes one, so the mean of both
    // latitudes and both longitudes is used.
    track.start_finish_point = GeoPoint((28.41270817056385 + 28.41273038679321) / 2,
                                        (-81.37973266418031 + -81.37957048753776) / 2);
    for (const auto& c : cases) {
        const auto path = shared_kart_log(c.file);
        // GTEST_SKIP returns from the whole test, so the first missing file also leaves out the
        // cases after it.
        if (!path) GTEST_SKIP() << "the shared kart logs are not here (../shared/testdata)";
        SCOPED_TRACE(c.file);
        const ImportedLog imported = import(*path);
        EXPECT_TRUE(imported.report.skipped.empty());
        DatastoreLapTimer timer(imported.session_id, *store);
        ASSERT_TRUE(timer.recalculate(&track, {}));
        const LapMap laps = store->get_laps(imported.session_id);
        for (std::size_t i = 0; i < c.laps.size(); ++i) {
            const auto it = laps.find(static_cast<int>(i + 1));
            ASSERT_NE(it, laps.end()) << "lap " << i + 1;
            ASSERT_TRUE(it->second.lap_time);
            EXPECT_NEAR(*it->second.lap_time * 60, c.laps[i], 0.25) << "lap " << i + 1;
        }
    }
}

TEST_F(ForeignLog, BadLinesAreSkippedAndCountedWithTheirFirstLine) {
    const std::string nmea =
        "$GPRMC,091533.010,A,2824.71975,N,08122.77114,W,44.43,-20.73,060222,,,*15\n"
        "$GPRMC,091533.050,A,2824.72023,N,08122.77132,W,44.60,-20.09,060222,,,*11\n"  // bad sum
        "$GPRMC,091533.050,A,2824.72023,N,08122.77132,W,44.60,-20.09,060222,,,*10\n"
        "$GPRMC,091533.010,A,2824.71975,N,08122.77114,W,44.43,-20.73,060222,,,*15\n"  // back
        "garbage\n"
        "$GPRMC,091533.090,A,2824.72071,N,08122.77150,W,44.75,-19.53,060222,,,\n"  // no sum
        "$GPGSV,3,1,11,10,63,137,17*4C\n";  // another sentence: passed over
    const ImportedLog imported = import(write_log("skips.nmea", nmea));
    EXPECT_EQ(imported.report.rows, 2u);
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> skipped;
    for (const auto& s : imported.report.skipped)
        skipped.emplace_back(s.reason, s.lines, s.first_line);
    EXPECT_EQ(skipped, (std::vector<std::tuple<std::string, std::size_t, std::size_t>>{
                           {"bad checksum", 1, 2},
                           {"the time goes back", 1, 4},
                           {"not an NMEA sentence", 1, 5},
                           {"no checksum", 1, 6}}));
    EXPECT_EQ(imported.report.notes().front(), "1 line skipped: bad checksum (first at line 2)");

    // A table whose times go back and whose line is cut off.
    const ImportedLog table = import(write_log("skips.csv",
                                               "time,rpm\n0,1000\n0.1,1100\n0.05,"
                                               "1200\n0.2\n0.3,1300,9\n0.4,x\n"));
    // Of six data lines the first two are kept. The other four give only three entries in skipped,
    // since lines with the same reason share one.
    EXPECT_EQ(table.report.rows, 2u);
    EXPECT_EQ(table.report.skipped.size(), 3u);
    EXPECT_FALSE(table.report.has_position);
    EXPECT_EQ(table.report.notes().back(),
              "This log holds no position: laps need Latitude and Longitude, so it has none");
    EXPECT_EQ(column(table.session_id, "RPM"), (Values{1000, 1100}));
}

TEST_F(ForeignLog, BrokenAndHostileFilesAreRefusedWholeNamingWhatIsWrong) {
    const std::string ten_megabytes(10 * 1024 * 1024, 'x');
    std::string million_columns = "time";
    for (int i = 0; i < 1000000; ++i) million_columns += ",c";
    // NMEA writes degrees and minutes together: 9112.0000 is 91 degrees and 12 minutes, or 91.2,
    // beyond the pole, while 2861.00000 would need 61 minutes. In latitude.nmea and far.csv a good
    // row precedes the bad one, and the file must be refused all the same. binary.csv states its
    // length, 16, because it contains zero bytes, at which a C string would end.
    struct Case {
        std::string name, text, error;
    } cases[] = {
        {"latitude.nmea",
         "$GPRMC,091533.010,A,2824.71975,N,08122.77114,W,44.43,-20.73,060222,,,*15\n"
         "$GPGGA,091533.050,9112.0000,N,08122.77114,W,1,9,0.40,33.17,M,,M,,*65\n",
         "line 2: latitude 91.2 is out of range"},
        {"minutes.nmea", "$GPRMC,091533.010,A,2861.00000,N,08122.77114,W,1,1,060222,,,*35\n",
         "line 1: latitude 2861.00000 is not degrees and minutes"},
        {"cut.gpx", "<gpx version=\"1.1\"><trk><trkseg><trkpt lat=\"50\" lon=\"4\"><time>",
         "the GPX is not well-formed XML"},
        {"nogpx.gpx", "<?xml version=\"1.0\"?><kml/>", "the header names no time column"},
        {"no_time.csv", "speed,rpm\n1,2\n", "line 1: the header names no time column"},
        {"old.csv", "This file is created using RaceChrono Pro\nFormat,2\n\n",
         "RaceChrono CSV version 2 cannot be read"},
        {"far.csv", "time,lat,lon\n0,50,4\n1,50,181\n", "line 3: longitude 181 is out of range"},
        {"nothing.vbo", "[column names]\ntime lat long\n[data]\n", "no samples found"},
        {"noname.vbo", "[column names]\n[data]\n1 2 3\n", "the file has no [column names] section"},
        {"long.csv", "time,rpm\n" + ten_megabytes + "\n", "the file has no rows"},
        {"wide.csv", million_columns + "\n0\n", "the file has 1000001 columns; at most 500"},
        {"binary.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "the header names no time column"},
        {"empty.nmea", "", "the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            import(write_log(c.name, c.text));
            ADD_FAILURE() << "imported";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(store->get_sessions().empty()) << "nothing is half-imported";

    // Too big to read at all: refused before reading (a sparse file).
    const std::string huge = dir.file("huge.nmea");
    { std::ofstream(huge, std::ios::binary).put('$'); }
    // The file grows to 2 GiB without that much data being written, where the file system supports
    // sparse files. The stream above is closed by the end of its statement, before the resize. The
    // LL suffix keeps the product, 2147483648, from overflowing a 32-bit int.
    std::filesystem::resize_file(huge, 2LL * 1024 * 1024 * 1024);
    try {
        import(huge);
        ADD_FAILURE() << "imported";
    } catch (const ForeignLogError& e) {
        EXPECT_STREQ(e.what(), "the file is 2048.0 MB; at most 512 MB can be imported");
    }
}

// The readers' own reading of plain decimals agrees with std::from_chars to
// the last bit, and what is not a number stays refused.
TEST(ForeignNumbers, PlainDecimalsReadAsFromCharsReadsThem) {
    // Any whole number of 15 digits fits exactly into the 53 bits of a double's significand; the
    // 19 digits of 123456789012345.6789 do not, so that value must be rounded. The list has
    // numbers on both sides of this limit, besides signs, leading zeros, a bare point at either
    // end and exponents.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "5.",
                                      ".5",
                                      "-.5",
                                      "007.250",
                                      "0.1",
                                      "2824.71975",
                                      "-81.379",
                                      "1e3",
                                      "1.5E-2",
                                      "999999999999999",
                                      "0.000000000000001",
                                      "1234567890123456",
                                      "123456789012345.6789"};
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> values(-1e6, 1e6);
    // i % 13 gives 0 to 12 decimals, so with up to six digits before the point these texts reach
    // 18 digits. The fixed seed repeats the same numbers on the next run.
    for (int i = 0; i < 20000; ++i) texts.push_back(fmt::format("{:.{}f}", values(random), i % 13));
    for (const std::string& text : texts) {
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        const auto got = foreign::parse_number(text);
        ASSERT_TRUE(got) << text;
        // Comparing the bits lets no rounding difference pass and also tells -0 from 0, which ==
        // treats as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(expected))
            << text;
    }
    // std::from_chars is no guide here: it accepts nan and inf, and it reads 1.2 from 1.2.3 and
    // stops at the second point. parse_number has to refuse both words and take the whole text or
    // nothing.
    for (const char* bad : {"", "-", ".", "1.2.3", "--1", "1-", "x", "1 2", "nan", "inf"})
        EXPECT_FALSE(foreign::parse_number(bad)) << bad;
}

// The rows reach the store while the file is read: a fault found near the
// end comes after thousands of rows were written, and still leaves nothing.
TEST_F(ForeignLog, AFaultFoundPartWayThroughTheFileStoresNothing) {
    // boost has no column in the table yet, so the import has to add one, and the refusal must
    // undo that as well.
    std::string csv = "time,lat,lon,boost\n";
    for (int i = 0; i < 5000; ++i) csv += fmt::format("{},50.{:04d},4,{}\n", i * 0.1, i, i % 7);
    csv += "500,50,181,1\n";
    std::vector<double> progress;
    try {
        import_any_log(*store, write_log("late.csv", csv), "late", "",
                       [&](double p) { progress.push_back(p); });
        ADD_FAILURE() << "imported";
    } catch (const ForeignLogError& e) {
        EXPECT_STREQ(e.what(), "line 5002: longitude 181 is out of range");
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.back(), 50) << "the rows before the fault went to the store";

    EXPECT_TRUE(store->get_sessions().empty());
    EXPECT_FALSE(store->channel_exists("boost"));
    // A second connection reads the file itself, not what the store may hold in memory. SQLite
    // undoes an added column together with its transaction, so the last query must not find boost
    // among the columns.
    sql::Connection raw(db_path());
    for (const char* sql :
         {"SELECT COUNT(*) FROM sample", "SELECT COUNT(*) FROM datapoint",
          "SELECT COUNT(*) FROM channel", "SELECT COUNT(*) FROM lap_aggregate",
          "SELECT COUNT(*) FROM pragma_table_info('datapoint') WHERE lower(name) = 'boost'"}) {
        auto count = raw.prepare(sql);
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.get_int(0), 0) << sql;
    }
    // The store is usable again at once: the transaction is gone.
    EXPECT_EQ(import(write_log("fine.csv", "time,boost\n0,1\n0.1,2\n")).report.rows, 2u);
}

// Python's csv and xml modules, run as a separate program: readers that share
// no code with ours. Prints "rows first_value" for the CSV column or the
// GPX's track points.
std::optional<std::string> python_reads(const std::string& script, const std::string& file) {
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromStdString(script), QString::fromStdString(file)});
    // waitForFinished is also false when the program could not be started, so a machine without
    // python3 gives an empty result, as do a crash and a run of more than 30 seconds.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return std::nullopt;
    // A script that fails is no reason to skip: its error text is returned in place of the output,
    // so the comparison fails and shows it.
    if (p.exitCode() != 0) return "error: " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(ForeignLog, ExportsReadBackWithIndependentReaders) {
    const ImportedLog imported = import(fixture("sample_output.gpx"));
    std::size_t rows = 0;
    for (const auto format : {ExportFormat::csv, ExportFormat::gpx}) {
        std::ostringstream out;
        rows = export_session_as(*store, imported.session_id, format, out);
        EXPECT_EQ(rows, 50u);
        write_text(dir.file(std::string("out") + export_extension(format)), out.str());
    }
    const auto csv = python_reads(
        "import csv,sys\n"
        "rows=list(csv.DictReader(open(sys.argv[1],newline='')))\n"
        "print(len(rows), rows[0]['Latitude (Degrees)'], rows[0]['Speed (mph)'])",
        dir.file("out.csv"));
    if (!csv) GTEST_SKIP() << "python3 is not here";
    // The speed is compared as text. fmt prints the shortest decimal that reads back as the same
    // double, so the export must write all the digits needed, and the import must have used the
    // same factor.
    EXPECT_EQ(*csv, "50 50.3010636 " + fmt::format("{}", 24.09 * foreign::kMphPerMps));
    const auto gpx = python_reads(
        "import sys,xml.etree.ElementTree as E\n"
        "n={'g':'http://www.topografix.com/GPX/1/1'}\n"
        "p=E.parse(sys.argv[1]).getroot().findall('.//g:trkpt',n)\n"
        "print(len(p), p[0].get('lat'), p[0].find('g:ele',n).text, p[0].find('g:time',n).text)",
        dir.file("out.gpx"));
    // The altitude was stored in feet, as 256.6 * 3.28084, and has to come out in metres again
    // with two decimals. The time is the Utc value 1617530423000 written with its milliseconds.
    EXPECT_EQ(*gpx, "50 50.3010636 256.60 2021-04-04T10:00:23.000Z");

    // Our own reader takes the GPX back with its speed.
    const ImportedLog again = import(dir.file("out.gpx"));
    EXPECT_EQ(again.report.rows, 50u);
    EXPECT_NEAR(*first(again.session_id, "Speed"), 24.09 * foreign::kMphPerMps, 1e-3);

    // A session without positions has no GPX.
    const ImportedLog table = import(write_log("rpm.csv", "time,rpm\n0,1000\n0.1,1100\n"));
    std::ostringstream none;
    // The import of such a file succeeds; it is the GPX export that refuses, since a track point
    // cannot do without lat and lon.
    EXPECT_THROW(export_session_as(*store, table.session_id, ExportFormat::gpx, none),
                 DatastoreException);
}

TEST_F(ForeignLog, TheCatalogueChannelsAgreeWithTheCatalogue) {
    const std::string text =
        read_text(resource_base() + "/resource/channel_meta/system_channels.json");
    for (const foreign::KnownChannel& k : foreign::known_channels()) {
        // The JSON is searched as text, not parsed, so the key has to match the file's spacing,
        // with one space after the colon.
        const std::string key = std::string("\"nm\": \"") + k.name + "\"";
        const auto at = text.find(key);
        if (at == std::string::npos) continue;  // ours (Heading)
        // The entry is cut from the name to the next closing brace, so the units must follow the
        // name with no brace between them.
        const std::string entry = text.substr(at, text.find('}', at) - at);
        EXPECT_NE(entry.find(std::string("\"ut\": \"") + k.units + "\""), std::string::npos)
            << k.name;
    }
}

}  // namespace
}  // namespace dravik::test
