// The default preset library shipped in defaults/: every type key is there,
// and every preset's content reads into the record its type names.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>

#include "config/can_config.h"
#include "config/dvx_config.h"
#include "config/sensor_channels.h"
#include "dash/page_record.h"
#include "library/preset_manager.h"
#include "sim/device_models.h"
#include "support/test_support.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

ConfigJson config_json(const json& j) { return ConfigJson::parse(j.dump()); }
// Member order aside, the same JSON.
json plain(const ConfigJson& j) { return json::parse(j.dump()); }

// A page record as the dashboard and the analysis view store and restore it:
// it reads whole, every gauge of a known type, and writes back the same.
void expect_page_record(const json& page, const std::string& what) {
    std::vector<std::string> problems;
    const auto record = read_page_record(page, problems);
    ASSERT_TRUE(record) << what;
    EXPECT_TRUE(problems.empty()) << what << ": " << problems.front();
    std::size_t gauges = 0;
    for (const auto& row : record->rows) gauges += row.gauges.size();
    EXPECT_GT(gauges + record->frames.size(), 0u) << what;
    EXPECT_EQ(read_page_record(record->to_json(), problems)->to_json(), record->to_json()) << what;
    for (const auto& row : record->rows)
        for (const auto& gauge : row.gauges)
            EXPECT_TRUE(gauge["Gauge Type"]["gauge"].is_string()) << what;
}

// Reads a whole configuration preset into a configuration of the model its
// name gives ("DVX MK3 factory settings"), which must be of the preset's family.
void expect_device_configuration(const json& mapping, const std::string& family,
                                 const std::string& name) {
    const sim::ModelSpec* model = nullptr;
    for (const auto& m : sim::all_models())
        if (m.key.substr(0, m.key.find('_')) == family && name.rfind(m.fname + " ", 0) == 0)
            model = &m;
    ASSERT_TRUE(model) << family;
    sim::Identity identity{*model, "1", {}, ""};
    DvxConfig cfg;
    cfg.fromJson(ConfigJson{
        {"dvxCfg",
         {{"ver", identity.ver_json()}, {"capabilities", identity.capabilities_json()}}}});
    ASSERT_NO_THROW(cfg.fromJson(config_json(mapping))) << family;
    // Every section the preset carries is in the configuration it makes.
    const auto written = cfg.toJson()["dvxCfg"];
    for (const auto& [key, value] : mapping["dvxCfg"].items())
        EXPECT_TRUE(written.contains(key)) << family << " " << key;
    EXPECT_EQ(plain(written["trackCfg"]), mapping["dvxCfg"]["trackCfg"]) << family;
    EXPECT_EQ(plain(written["analogCfg"]), mapping["dvxCfg"]["analogCfg"]) << family;
}

TEST(ShippedPresets, EveryTypeIsThereAndReadsIntoItsRecord) {
    test::ensure_qt_app();
    test::TempDir tmp;
    fs::create_directories(tmp.file("base/defaults"));
    fs::copy_file(test::resource_base() + "/defaults/default_mappings.zip",
                  tmp.file("base/defaults/default_mappings.zip"));
    PresetManager m(tmp.file("data"), tmp.file("base"), "http://127.0.0.1:1");
    std::promise<std::string> done;
    m.init(
        {}, [&] { done.set_value(""); }, [&](const std::string& e) { done.set_value(e); });
    ASSERT_EQ(done.get_future().get(), "");

    std::set<std::string> types;
    for (const auto& [id, p] : *m.presets()) {
        const std::string type = p->type_key();
        const json& mapping = p->mapping;
        const std::string what = std::to_string(id) + " " + type;
        types.insert(type);
        EXPECT_FALSE(p->display_name().empty()) << what;
        EXPECT_TRUE(p->updated.is_string()) << what;
        if (type == "dvk_dash" || type == "dvk_analysis") {
            expect_page_record(mapping, what);
        } else if (type == "analog") {
            AnalogChannel c;
            c.fromJson(config_json(mapping));
            EXPECT_EQ(plain(c.toJson()), mapping) << what;  // nothing ignored
        } else if (type == "can") {
            CANChannels c;
            c.fromJson(config_json(mapping));
            EXPECT_FALSE(c.channels.empty()) << what;
            EXPECT_EQ(plain(c.inner()), mapping) << what;
        } else if (type == "obd2") {
            Obd2Config c;
            c.fromJson(config_json(mapping));
            EXPECT_FALSE(c.pids.empty()) << what;
            EXPECT_EQ(plain(c.inner()), mapping) << what;
        } else if (type == "Script") {
            LuaScript s;
            s.fromJson(config_json(mapping["scriptCfg"]));
            EXPECT_FALSE(s.script.empty()) << what;
        } else if (type == "DVX" || type == "DVQ" || type == "VB") {
            expect_device_configuration(mapping, type, p->display_name());
        } else {
            ADD_FAILURE() << "unknown type key " << what;
        }
    }
    EXPECT_EQ(types, (std::set<std::string>{"dvk_dash", "dvk_analysis", "analog", "can", "obd2",
                                            "Script", "DVX", "DVQ", "VB"}));
}

}  // namespace
}  // namespace dravik
