/*
 * Produces a synthetic log whose content follows from the arguments alone, with no random input.
 * One pass over the lines works out each value once and feeds both outputs: the log gets it only
 * on lines where the channel is due, the CSV repeats the last value in between. Column index ties
 * the parts together, since the header, the value formulas and the returned names all go by a
 * channel's position in the list.
 */
#pragma once
// Generates a log file like the logger writes: channels at mixed rates (a
// channel has a value only on the lines of its own rate), laps every 90 s.
// Also writes the same rows gap-filled as CSV, for a plain bulk-load baseline.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace dravik::bench {

struct GeneratedLog {
    // In column order. The CSV has no header row, so a reader builds its columns from these names,
    // after a leading row number.
    std::vector<std::string> names;
    std::size_t lines = 0;
};

// rows_per_second: the base rate of the file (one line per base tick).
// lap_clock: the 9th and 10th channels are ElapsedTime (minutes into the lap)
// and Distance (km into the lap) at the base rate, as the analysis charts use.
inline GeneratedLog write_generated_log(const std::string& log_path, const std::string& csv_path,
                                        std::size_t lines, int channels, int rows_per_second = 50,
                                        bool lap_clock = false) {
    GeneratedLog out;
    struct Channel {
        std::string name;
        int rate;
    };
    std::vector<Channel> list = {{"Interval", 1000}, {"Utc", 1000},   {"CurrentLap", 10},
                                 {"LapCount", 10},   {"LapTime", 10}, {"Latitude", 10},
                                 {"Longitude", 10},  {"Speed", 10}};
    const int rates[] = {50, 25, 10, 5, 1};
    // Rates repeat by index: Sensor10 gets 50, Sensor11 25, Sensor14 1, and Sensor15 50 again.
    for (int i = static_cast<int>(list.size()); i < channels; ++i)
        list.push_back({"Sensor" + std::to_string(i), rates[i % 5]});
    // Changes the list only for fewer than eight channels, when it cuts the fixed ones.
    list.resize(static_cast<std::size_t>(channels));
    if (lap_clock && list.size() >= 10) {
        list[8] = {"ElapsedTime", rows_per_second};
        list[9] = {"Distance", rows_per_second};
    }

    std::FILE* log = std::fopen(log_path.c_str(), "w");
    std::FILE* csv = csv_path.empty() ? nullptr : std::fopen(csv_path.c_str(), "w");
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The fourth field, 100 plus the index, is also the peak of the sine wave that the default
        // formula below gives a channel.
        std::fprintf(log, "%s\"%s\"|\"u\"|0.0|%d.0|%d", i ? "," : "", list[i].name.c_str(),
                     100 + static_cast<int>(i), list[i].rate);
        out.names.push_back(list[i].name);
    }
    std::fputc('\n', log);
    // Whole milliseconds, so the base rate has to divide 1000 evenly for exact timing: 50 gives 20
    // ms.
    const int interval_ms = 1000 / rows_per_second;
    const int lap_ms = 90000;
    // Last value of each channel, for the CSV. The initial zeros are never written, because at t =
    // 0 every channel is due.
    std::vector<double> current(list.size(), 0.0);
    std::string line, row;
    char buf[64];
    for (std::size_t n = 0; n < lines; ++n) {
        const long long t = static_cast<long long>(n) * interval_ms;
        const int lap = static_cast<int>(t / lap_ms);
        line.clear();
        row.clear();
        if (csv) row = std::to_string(n + 1);
        for (std::size_t c = 0; c < list.size(); ++c) {
            // A channel faster than the file is held to the base rate. At 50 rows per second, a
            // rate of 25 gives 40 ms, so the channel has a value on every second line.
            const int every = std::max(1, 1000 / std::min(list[c].rate, rows_per_second));
            const bool sampled = t % every == 0 || list[c].rate >= 1000;
            if (sampled) {
                double v;
                switch (c) {
                    case 0:
                        v = static_cast<double>(t);
                        break;
                    case 1:
                        v = 1.7e12 + static_cast<double>(t);
                        break;
                    case 2:
                        v = lap + 1;
                        break;
                    case 3:
                        v = lap;
                        break;
                    case 4:
                        // Zero during the first lap, then 1.51 to 1.56 or 1.5 minutes, close to
                        // the 90 s laps.
                        v = lap ? 1.5 + 0.01 * (lap % 7) : 0.0;
                        break;
                    case 5:
                        v = 50.0 + 0.001 * std::sin(t * 1e-4);
                        break;
                    case 6:
                        v = 8.0 + 0.001 * std::cos(t * 1e-4);
                        break;
                    case 8:
                    case 9:
                        if (lap_clock) {
                            // 45 s into a lap gives 0.75 minutes and 2.25 km.
                            const double into_lap = static_cast<double>(t % lap_ms) / 1000.0;
                            v = c == 8 ? into_lap / 60.0 : into_lap * 0.05;
                            break;
                        }
                        // Without the lap clock these two columns are ordinary sensors.
                        [[fallthrough]];
                    default:
                        v = std::round((100 + c) * (0.5 + 0.5 * std::sin(t * 1e-3 + c)) * 100) /
                            100;
                }
                current[c] = v;
                const int len = (c == 0 || c == 1 || c == 2 || c == 3)
                                    ? std::snprintf(buf, sizeof buf, "%.0f", v)
                                    : std::snprintf(buf, sizeof buf, "%.15g", v);
                line.append(buf, static_cast<std::size_t>(len));
            }
            // Written even when the channel has no value, so an empty field keeps the later
            // columns in place.
            if (c + 1 < list.size()) line += ',';
            if (csv) {
                std::snprintf(buf, sizeof buf, ",%.15g", current[c]);
                row += buf;
            }
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), log);
        if (csv) {
            row += '\n';
            std::fwrite(row.data(), 1, row.size(), csv);
        }
    }
    std::fclose(log);
    if (csv) std::fclose(csv);
    out.lines = lines;
    return out;
}

}  // namespace dravik::bench
