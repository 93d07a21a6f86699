// Time slip of 4 laps of 2,000 points each (three sectors), as the Time Slip
// gauge computes it whenever the laps change.
#include <benchmark/benchmark.h>

#include <cmath>

#include "dash/time_slip.h"

using namespace dravik;

namespace {

SlipLap lap(double radius, double pace) {
    SlipLap out;
    const int n = 2000;
    const double length = 2 * M_PI * radius, dt = length / pace / n;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        out.points.emplace_back(45 + radius * std::sin(a) / 111320,
                                7 + radius * (1 - std::cos(a)) / 78710);
        out.time_s.push_back(i * dt);
    }
    out.sector_starts = {n / 3, 2 * n / 3};
    out.lap_time_s = n * dt;
    return out;
}

void BM_TimeSlipFourLaps(benchmark::State& state) {
    const std::vector<SlipLap> laps = {lap(500, 40), lap(505, 39.5), lap(498, 40.2), lap(510, 39)};
    for (auto _ : state) benchmark::DoNotOptimize(compute_time_slip(laps));
    state.SetLabel("4 laps x 2000 points");
}
BENCHMARK(BM_TimeSlipFourLaps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
