// Live sample decoding: from the received JSON line of a 100-channel sample
// (parsed with nlohmann::ordered_json, as the receive worker does) to the
// decoded values. Prints microseconds per sample and samples per second.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "live/sample.h"

using namespace dravik;
using Json = nlohmann::ordered_json;

int main() {
    constexpr int kChannels = 100;
    Json meta = Json::array();
    for (int i = 0; i < kChannels; ++i)
        meta.push_back(ChannelMeta("Channel" + std::to_string(i)).to_dict());

    // A mix of full samples and samples where the slow channels are missing,
    // as a logger sends them at mixed rates.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-500.0, 5000.0);
    std::vector<std::string> lines;
    for (int k = 0; k < 64; ++k) {
        Json d = Json::array();
        std::uint32_t masks[4] = {0, 0, 0, 0};
        for (int i = 0; i < kChannels; ++i) {
            const bool present = (k % 5 == 0) || (i % 3 != 0);
            if (!present) continue;
            masks[i / 32] |= 1u << (i % 32);
            d.push_back(static_cast<double>(static_cast<int>(value(rng) * 100)) / 100.0);
        }
        for (std::uint32_t m : masks) d.push_back(m);
        lines.push_back(Json{{"s", Json{{"t", 1000 + k}, {"d", d}}}}.dump());
    }

    Sample sample;
    sample.metas.fromJson(meta);
    constexpr int kIterations = 200000;
    std::size_t decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kIterations; ++i) {
        const Json message = Json::parse(lines[static_cast<std::size_t>(i) % lines.size()]);
        sample.fromJson(message);
        decoded += sample.samples.size();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sample decode: %d samples of %d channels (%zu values), line length ~%zu bytes\n",
                kIterations, kChannels, decoded, lines[1].size());
    std::printf("  %.2f us per sample, %.0f samples/s on one core (goal: 50000/s)\n",
                seconds * 1e6 / kIterations, kIterations / seconds);
    return 0;
}
