// The application's typed track records against the simulated logger: what is
// read is sent back byte for byte.
#include <gtest/gtest.h>

#include "config/track_config.h"
#include "sim_harness.h"

using namespace dravik;
using namespace dravik::test;

namespace {

// The text of a reply's section exactly as it came over the link.
std::string section_text(SimHarness& sim, const char* request, const char* key) {
    sim.send({{request, nullptr}});
    const auto line = sim.read_line();
    if (!line) return "";
    return Json::parse(*line)[key].dump();
}

TEST(SimTrackRoundTrip, TrackSectionsAreSentBackByteForByte) {
    for (const char* model : {"DVX_MK3", "DVX_MK2", "DVQ_MK1", "VB_MK2"}) {
        auto settings = default_sim_settings(model);
        settings.circuit = sim_circuits().find("gb-1948");
        SimHarness sim(settings);
        const std::string cfg_text = section_text(sim, "getTrackCfg", "trackCfg");
        const std::string db_text = section_text(sim, "getTrackDb", "trackDb");
        ASSERT_FALSE(cfg_text.empty()) << model;

        TrackConfig cfg;
        cfg.fromJson(ConfigJson::parse(cfg_text));
        TracksDb db;
        db.fromJson(ConfigJson::parse(db_text));
        EXPECT_EQ(cfg.toJson()["trackCfg"].dump(), cfg_text) << model;
        EXPECT_EQ(db.toJson()["trackDb"].dump(), db_text) << model;

        // Written back as the application writes them, the logger holds the same bytes.
        EXPECT_EQ(sim.request({{"setTrackCfg", cfg.toJson()}}), Json({{"setTrackCfg", 1}}))
            << model;
        const Json tracks = db.toJson()["trackDb"]["tracks"];
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const int mode = i + 1 == tracks.size() ? 2 : 1;
            EXPECT_EQ(
                sim.request({{"addTrackDb", {{"index", i}, {"mode", mode}, {"track", tracks[i]}}}}),
                Json({{"addTrackDb", 1}}))
                << model;
        }
        EXPECT_EQ(section_text(sim, "getTrackCfg", "trackCfg"), cfg_text) << model;
        EXPECT_EQ(section_text(sim, "getTrackDb", "trackDb"), db_text) << model;
    }
}

}  // namespace
