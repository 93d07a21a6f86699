// Import of another logger's file, measured beside our own log format:
// a generated 1-hour NMEA log at 25 Hz (90,000 RMC and GGA pairs, a car
// circling a 1 km loop) through dravik-cli's import path, and the same
// samples as our own log (the imported session exported) imported directly.
// Medians of six runs each, the formats taking turns, into a fresh database
// every time; the reading alone into rows that go nowhere.
#include <fmt/format.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "store/datastore.h"
#include "store/foreign/foreign_log.h"

using namespace dravik;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 6;

std::string with_checksum(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    return fmt::format("${}*{:02X}\n", body, sum);
}

// ddmm.mmmmm / dddmm.mmmmm of a coordinate's absolute value.
std::string nmea_angle(double degrees, int width) {
    const double a = std::abs(degrees);
    const int whole = static_cast<int>(a);
    return fmt::format("{:0{}d}{:08.5f}", whole, width, (a - whole) * 60);
}

void write_nmea(const std::string& path, int epochs) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    const double lat0 = 28.4127, lon0 = -81.3797, radius_deg = 0.0015;
    for (int i = 0; i < epochs; ++i) {
        const double t = 15 * 3600 + i * 0.04;  // from 15:00:00, 25 Hz
        const int h = static_cast<int>(t / 3600), m = static_cast<int>(t / 60) % 60;
        const double s = t - h * 3600 - m * 60;
        const std::string time = fmt::format("{:02d}{:02d}{:06.3f}", h, m, s);
        const double a = i * 0.04 * 2 * M_PI / 60;  // one lap a minute
        const double lat = lat0 + radius_deg * std::sin(a), lon = lon0 + radius_deg * std::cos(a);
        const std::string pos = nmea_angle(lat, 2) + ",N," + nmea_angle(lon, 3) + ",W";
        std::fputs(with_checksum("GPGGA," + time + "," + pos + ",1,12,0.8,33.2,M,,M,,").c_str(), f);
        std::fputs(with_checksum(fmt::format("GPRMC,{},A,{},{:.2f},{:.2f},290423,,,", time, pos,
                                             33.0 + 5 * std::sin(a * 3), std::fmod(a * 57.3, 360)))
                       .c_str(),
                   f);
    }
    std::fclose(f);
}

// Rows that go nowhere: what reading the file alone takes.
struct DiscardedRows final : DatalogRows {
    void begin(std::vector<DatalogChannel>) override {}
    void add(const Fields&) override {}
    void progress(double) override {}
    void final_channels(const std::vector<DatalogChannel>&) override {}
};

double seconds_of(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    log::Options options;
    options.console_level = log::Level::warning;
    log::init(options);
    const fs::path dir =
        fs::temp_directory_path() / ("dravik_foreign_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int epochs = 90000;
    const std::string nmea = (dir / "hour.nmea").string();
    write_nmea(nmea, epochs);
    const auto fresh_store = [&](int run, const char* name) {
        const std::string db = (dir / fmt::format("{}{}.sq3", name, run)).string();
        auto store = std::make_unique<DataStore>(DRAVIK_SOURCE_DIR);
        store->open_db(db);
        return store;
    };
    const std::string ours = (dir / "hour.log").string();
    ForeignImportReport report;
    {
        auto store = fresh_store(0, "export");
        const ImportedLog imported = import_any_log(*store, nmea, "hour");
        report = imported.report;
        std::ofstream out(ours, std::ios::binary);
        store->export_session(imported.session_id, out);
    }
    std::printf("foreign import bench: %d RMC+GGA pairs (%.1f MB NMEA), %zu samples\n", epochs,
                fs::file_size(nmea) / 1e6, report.rows);

    // The two formats take turns, so that neither runs while the disk is
    // still busy with the other's last file.
    std::vector<double> nmea_t, ours_t, read_t, read_ours_t;
    for (int run = 0; run < kRuns; ++run) {
        const auto nmea_run = [&] {
            nmea_t.push_back(seconds_of([&] {
                auto store = fresh_store(run, "nmea");
                import_any_log(*store, nmea, "hour");
            }));
        };
        const auto ours_run = [&] {
            ours_t.push_back(seconds_of([&] {
                auto store = fresh_store(run, "ours");
                store->import_datalog(ours, "hour");
            }));
        };
        // Each goes first every other time.
        if (run % 2) {
            ours_run();
            nmea_run();
        } else {
            nmea_run();
            ours_run();
        }
        read_t.push_back(seconds_of([&] {
            DiscardedRows rows;
            read_foreign_log(nmea, LogFormat::nmea, rows);
        }));
        read_ours_t.push_back(seconds_of([&] {
            DiscardedRows rows;
            TextLogSource(ours).read(rows);
        }));
    }
    const double nmea_s = median(nmea_t), ours_s = median(ours_t);
    const double read_s = median(read_t), read_ours_s = median(read_ours_t);
    const double rows = static_cast<double>(report.rows);
    std::printf("  NMEA import (read, import):          %.3f s, %.0f rows/s\n", nmea_s,
                rows / nmea_s);
    std::printf("  of which reading the NMEA:           %.3f s\n", read_s);
    std::printf("  our own log format, same samples:    %.3f s, %.0f rows/s\n", ours_s,
                rows / ours_s);
    std::printf("  of which reading our format:         %.3f s\n", read_ours_s);
    std::printf("  NMEA per row / our format per row:   %.2f (goal <= 1)\n", nmea_s / ours_s);
    fs::remove_all(dir);
    return 0;
}
