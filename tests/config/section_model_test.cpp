/*
 * Runs the same checks over each writable config section, driven by the field table, then pins
 * single rules by hand. The parameterized tests build a SectionModel over a DvxConfig, edit its
 * rows through set, read the problems back and call apply, which either writes to the record and
 * marks it stale or refuses. Looking at both model and record tells a pending edit from a written
 * one. The remaining tests cover rules between members, the masking of secrets, change lists and
 * the agreement between the table and the record.
 */
#include "config/section_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/config_changes.h"
#include "config/config_fields.h"
#include "config/dvx_config.h"
#include "support/config_fixture.h"

namespace dravik {
namespace {

// The kinds whose edges are tried as plain numbers through lo and upper. A choice is one of them,
// although its values also carry labels.
bool is_number_kind(FieldKind k) {
    return k == FieldKind::whole || k == FieldKind::real || k == FieldKind::choice;
}

// A value of the row's kind that differs from `current` and lies in range.
std::optional<ConfigJson> another_value(const ConfigField& f, const ConfigJson& current,
                                        const Capabilities& caps) {
    switch (f.kind) {
        case FieldKind::flag:
            // A flag may be held as a boolean or as a number, and the new value keeps that form:
            // true becomes false, 0 becomes 1, and any other number becomes 0.
            return current.is_boolean() ? ConfigJson(!current.get<bool>())
                                        : ConfigJson(current == 0 ? 1 : 0);
        case FieldKind::rate:
            return ConfigJson(current == 10 ? 5 : 10);
        case FieldKind::text:
        case FieldKind::secret:
            // The four letters used below do not suit a text with its own character rule, one
            // shorter than four characters or one bound to listed choices, so such rows give no
            // value.
            if (f.allowed || f.length_limit(caps) < 4 || !f.choices.empty()) return std::nullopt;
            return ConfigJson(current == "abcd" ? "wxyz" : "abcd");
        case FieldKind::whole:
        case FieldKind::choice:
        case FieldKind::real: {
            const double now = current.get<double>();
            // Goes to the lower bound if there is one and the value is not on it yet, otherwise
            // one up: with lo at 0, 7 gives 0 and 0 gives 1. The step up can leave the range,
            // hence the check that follows.
            const double next = f.lo > -FIELD_UNBOUNDED && now != f.lo ? f.lo : now + 1;
            if (next > f.upper(caps)) return std::nullopt;
            // The cast cuts the fraction off, so a lower bound of 0.5 would turn into 0 and lie
            // out of range. The caller therefore still has to look at what set returns.
            return ConfigJson(static_cast<long long>(next));
        }
        default:
            return std::nullopt;
    }
}

// The parameter is a section key such as gpsCfg.
class SectionTable : public ::testing::TestWithParam<std::string> {};

// What a record holds by default, and what it was read as, passes as it is.
TEST_P(SectionTable, DefaultsAndReadValuesPass) {
    DvxConfig fresh;
    const auto defaults = check_config_document(fresh.toJson(), fresh.capabilities,
                                                ConfigCheckMode::File, {GetParam()});
    EXPECT_TRUE(defaults.ok()) << defaults.summary();
    DvxConfig cfg = test::full_logger_config();
    const auto read =
        check_config_document(cfg.toJson(), cfg.capabilities, ConfigCheckMode::File, {GetParam()});
    EXPECT_TRUE(read.ok()) << read.summary();
    SectionModel model(cfg, GetParam());
    EXPECT_FALSE(model.rows().empty()) << "a section shows at least one row";
}

// Each bound of each row passes, and one past it is a problem at that row.
TEST_P(SectionTable, EachBoundPassesAndOnePastItIsAProblemAtItsPath) {
    DvxConfig cfg = test::full_logger_config();
    SectionModel model(cfg, GetParam());
    const Capabilities& caps = cfg.capabilities;
    int bounds = 0;
    for (const SectionRow& row : model.rows()) {
        if (row.heading || !row.field) continue;
        const ConfigField& f = *row.field;
        // Taken as a copy so that the sets below cannot change it; it goes back into the model at
        // the end of the row.
        const ConfigJson before = *model.at(row.path);
        std::vector<std::pair<ConfigJson, ConfigJson>> edges;  // (at the bound, one past it)
        if (is_number_kind(f.kind)) {
            // FIELD_UNBOUNDED stands for a missing bound on either side, and a side without a
            // bound has no edge to try.
            if (f.lo > -FIELD_UNBOUNDED) edges.emplace_back(f.lo, f.lo - 1);
            if (f.upper(caps) < FIELD_UNBOUNDED)
                edges.emplace_back(f.upper(caps), f.upper(caps) + 1);
        } else if (f.kind == FieldKind::rate) {
            // Rates are tried at the upper end alone. The limit comes from the capabilities and is
            // cast to a whole number: 25 would give the pair 25 and 26.
            edges.emplace_back(static_cast<int>(f.upper(caps)),
                               static_cast<int>(f.upper(caps)) + 1);
        } else if (f.kind == FieldKind::point) {
            // One half of the pair goes over while the other sits on its bound: first latitude by
            // half a degree, then longitude by a whole one. A check that looked at one half alone
            // would let one of them through.
            edges.emplace_back(ConfigJson::array({90, 180}), ConfigJson::array({90.5, 180}));
            edges.emplace_back(ConfigJson::array({-90, -180}), ConfigJson::array({-90, -181}));
        } else if ((f.kind == FieldKind::text || f.kind == FieldKind::secret) &&
                   f.length_limit(caps) < 100000) {
            // The fill has to satisfy the row's own character rule, or the text at the limit would
            // fail for its characters and not its length. A rule that takes digits gets '7', one
            // that refuses them gets 'a'.
            const char fill = f.allowed == nullptr || f.allowed('7') ? '7' : 'a';
            edges.emplace_back(std::string(f.length_limit(caps), fill),
                               std::string(f.length_limit(caps) + 1, fill));
        }
        for (const auto& [at_bound, past] : edges) {
            EXPECT_TRUE(model.set(row.path, at_bound).empty())
                << GetParam() << "." << row.path << " = " << at_bound.dump();
            const auto problems = model.set(row.path, past);
            ASSERT_FALSE(problems.empty()) << GetParam() << "." << row.path << " = " << past.dump();
            // The problem's path may be longer than the row's, so just its front is compared.
            EXPECT_EQ(problems[0].path.substr(0, row.path.size()), row.path);
            // The value past the bound is still pending in the model, which is what apply has to
            // refuse. That nothing reached the record is checked once, after the loop.
            EXPECT_EQ(model.apply(), SectionModel::Applied::refused) << row.path;
            ++bounds;
        }
        // Without this the problem of this row would stay open, and apply would be refused on the
        // later rows for the wrong reason.
        model.set(row.path, before);
        EXPECT_TRUE(model.problems().empty()) << row.path << ": " << model.problems()[0].message;
    }
    EXPECT_FALSE(cfg.stale()) << "a refused apply writes nothing";
    // Sections of switches and free text have no bounds; the others must show theirs.
    if (GetParam() != "gpsCfg" && GetParam() != "camCtrlCfg" && GetParam() != "sdLogCtrlCfg")
        EXPECT_GT(bounds, 0) << GetParam();
}

// An apply that changes nothing marks nothing; a change marks its section (or
// only its channel) stale and reaches the record.
TEST_P(SectionTable, ApplyMarksStaleOnlyWhatChanged) {
    DvxConfig cfg = test::full_logger_config();
    SectionModel model(cfg, GetParam());
    // A copy, so the loops below do not depend on what set and reload do to the model's own list.
    const auto rows = model.rows();
    // Setting a value to what it is already is no change.
    for (const SectionRow& row : rows)
        if (!row.heading) model.set(row.path, *model.at(row.path));
    EXPECT_EQ(model.apply(), SectionModel::Applied::nothing_changed);
    EXPECT_FALSE(cfg.stale());

    // Looks for the first row that takes a change, follows it into the record and the document to
    // send, and stops there.
    for (const SectionRow& row : rows) {
        if (row.heading || !row.field) continue;
        const auto value = another_value(*row.field, *model.at(row.path), cfg.capabilities);
        // A row may offer no candidate or refuse it. The reload drops the refused edit, so that
        // the next row starts from the record and changed_paths names that row alone.
        if (!value || !model.set(row.path, *value).empty()) {
            model.reload();
            continue;
        }
        EXPECT_EQ(model.changed_paths(), std::vector<std::string>{row.path});
        ASSERT_EQ(model.apply(), SectionModel::Applied::written) << row.path;
        const ConfigJson stored = cfg.section_json(GetParam()).at(section_pointer(row.path));
        // The record may hold a switch as 1 where the model was given true, so booleans are
        // compared by meaning and the rest by value.
        if (value->is_boolean())
            EXPECT_EQ(stored == true || stored == 1, value->get<bool>()) << row.path;
        else
            EXPECT_EQ(stored, *value) << row.path;
        const ConfigJson sent = cfg.stale_document()["dvxCfg"];
        // One entry shows that the stale mark did not spread to other sections.
        ASSERT_EQ(sent.size(), 1u) << sent.dump();
        ASSERT_TRUE(sent.contains(GetParam()));
        if (find_config_section(GetParam())->per_channel)
            EXPECT_EQ(sent[GetParam()].size(), 1u) << "only the changed channel is sent";
        // One written row is enough; running off the end of the loop means that no row took a
        // change, which is a failure.
        return;
    }
    FAIL() << "no row of " << GetParam() << " took a change";
}

// The key doubles as the test's name, which works as long as it has just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EverySection, SectionTable,
                         ::testing::ValuesIn(test::writable_section_keys()),
                         [](const auto& info) { return info.param; });

// A value the logger holds beyond what a file may hold is never judged while
// no change touches it: what was read writes back unchanged.
TEST(SectionModelTest, UntouchedLoggerValuesNeverBlockAChange) {
    DvxConfig cfg = test::full_logger_config();
    // Set on the record before the model is built, so the model takes it as the value that was
    // read and not as an edit.
    cfg.gpsConfig.sampleRate = 5000;  // as a logger may report it
    SectionModel model(cfg, "gpsCfg");
    EXPECT_TRUE(model.set("pos", 0).empty());
    EXPECT_EQ(model.apply(), SectionModel::Applied::written);
    EXPECT_EQ(cfg.gpsConfig.sampleRate, 5000);
    EXPECT_EQ(cfg.gpsConfig.positionEnabled, 0);
}

// Rules between members are judged when either member changes.
TEST(SectionModelTest, RelationsReachTheChangedMemberAndItsSiblings) {
    DvxConfig cfg = test::full_logger_config();
    SectionModel can(cfg, "canChanCfg");
    EXPECT_TRUE(can.set("chans.0.offset", 12).empty());  // bit mode
    // With bm at 0 the offset counts bytes, and 12 is too far for that. The list that set returns
    // covers the path it was given, so this problem shows up in problems() instead.
    const auto byte_mode = can.set("chans.0.bm", 0);
    ASSERT_EQ(byte_mode.size(), 0u) << "the problem lies beside the switch";
    ASSERT_EQ(can.problems().size(), 1u);
    EXPECT_EQ(can.problems()[0].path, "chans.0.offset");
    EXPECT_NE(can.problems()[0].message.find("byte offset"), std::string::npos);
    // The offset problem is still open here, yet the divider's own comes first in the list that
    // set returns.
    EXPECT_EQ(can.set("chans.0.div", 0)[0].message, "the divider must not be 0");

    SectionModel wifi(cfg, "wifiCfg");
    const auto short_password = wifi.set("ap.password", "short");
    ASSERT_EQ(short_password.size(), 1u);
    EXPECT_NE(short_password[0].message.find("8 to 24"), std::string::npos);
    EXPECT_TRUE(wifi.set("ap.password", "").empty()) << "an empty password is allowed";

    // An unknown path or a section that cannot be edited is a mistake of the caller, so it throws,
    // whereas a bad value is reported as a problem.
    EXPECT_THROW(wifi.set("ap.nosuch", 1), std::invalid_argument);
    EXPECT_THROW(SectionModel(cfg, "capabilities"), std::invalid_argument);
}

TEST(FieldTable, SecretsAreMaskedByTheirRowsAlone) {
    const ConfigJson masked = mask_secrets(test::full_logger_config().toJson()["dvxCfg"]);
    EXPECT_EQ(masked["wifiCfg"]["ap"]["password"], "(hidden)");
    EXPECT_EQ(masked["wifiCfg"]["client"]["password"], "(hidden)");
    EXPECT_EQ(masked["connCfg"]["btCfg"]["pass"], "(hidden)");
    EXPECT_EQ(masked["connCfg"]["cellCfg"]["apnPass"], "(hidden)");
    EXPECT_EQ(masked["connCfg"]["telCfg"]["deviceId"], "(hidden)");
    // The OBD-II "pass" is the passive-mode switch, no secret.
    EXPECT_EQ(masked["obd2Cfg"]["pids"][0]["pass"],
              test::full_logger_config().toJson()["dvxCfg"]["obd2Cfg"]["pids"][0]["pass"]);
    // A part of a section can be masked by itself if its path is passed along, because rows are
    // found by their full path: "password" is looked up as wifiCfg.ap.password.
    EXPECT_EQ(
        mask_secrets(ConfigJson{{"ssid", "Pit"}, {"password", "x"}}, "wifiCfg.ap")["password"],
        "(hidden)");
    EXPECT_EQ(mask_secrets(ConfigJson{{"ssid", "Pit"}}, "wifiCfg.ap")["ssid"], "Pit");
}

TEST(FieldTable, ChangesListEveryDifferingValueWithSecretsMasked) {
    DvxConfig cfg = test::full_logger_config();
    const ConfigJson before = cfg.toJson()["dvxCfg"];
    cfg.wifi_config.ap_password = "newsecret9";
    cfg.analogConfig.channels[1]->sampleRate = 10;
    cfg.capabilities.channels.analog = 9;  // the logger's own, never listed
    const auto changes = config_changes(before, cfg.toJson()["dvxCfg"]);
    ASSERT_EQ(changes.size(), 2u);
    // Changes come in the order of the document, not of the edits: analogCfg stands first although
    // the password was changed before it. Values are given as text, hence "0" and "10".
    EXPECT_EQ(changes[0].path, "analogCfg.1.sr");
    EXPECT_EQ(changes[0].before, "0");
    EXPECT_EQ(changes[0].after, "10");
    EXPECT_EQ(changes[1].path, "wifiCfg.ap.password");
    // Both sides read the same once masked, yet the change is listed, so the comparison has to run
    // on the real values before the masking.
    EXPECT_EQ(changes[1].before, "(hidden)");
    EXPECT_EQ(changes[1].after, "(hidden)");
    // A section the other side lacks lists its values as absent.
    const auto fresh = config_changes(ConfigJson::object(), before);
    EXPECT_GT(fresh.size(), 10u);
    EXPECT_EQ(fresh[0].before, "(none)");
    EXPECT_TRUE(config_changes(before, before).empty());
}

// The model's sections are the table's, in its order, stale marks only on
// what is sent.
TEST(FieldTable, TheModelHoldsEverySectionOfTheTable) {
    DvxConfig cfg = test::full_logger_config();
    std::vector<std::string> keys;
    const ConfigJson dvx = cfg.toJson()["dvxCfg"];
    // Collects the keys in the order the record writes them, so the comparison with the table
    // covers order as well as membership.
    for (auto it = dvx.begin(); it != dvx.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> table;
    for (const auto& s : config_sections()) {
        table.push_back(s.key);
        // The return value tells whether the section can be sent. The calls also fill the stale
        // document, whose size is checked after the loop.
        EXPECT_EQ(cfg.mark_stale(s.key), s.writable) << s.key;
    }
    EXPECT_EQ(keys, table);
    EXPECT_EQ(cfg.stale_document()["dvxCfg"].size(), test::writable_section_keys().size());
    EXPECT_FALSE(cfg.mark_stale("nosuchCfg"));
}

TEST(FieldTable, EveryRowSitsInASectionAndChoicesLabelTheirValues) {
    for (const ConfigField& f : config_fields()) {
        // The section is what stands before the first dot. A path without a dot gives npos, and
        // substr then keeps it whole.
        const std::string section = f.path.substr(0, f.path.find('.'));
        EXPECT_NE(find_config_section(section), nullptr) << f.path;
        // Compares addresses, so the lookup has to end at this very row; of two rows sharing a
        // path, at least one would find its twin. This needs config_fields to give the same
        // storage on each call.
        EXPECT_EQ(find_config_field(f.path), &f) << "each path once: " << f.path;
    }
    const ConfigField* mode = find_config_field("timerCfg.0.mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(find_choice(*mode, 2)->label, "Period (ms)");
    EXPECT_EQ(find_choice(*mode, 7), nullptr);
    const ConfigField* ppr = find_config_field("timerCfg.2.ppr");
    // Choice values can be fractions, so the lookup has to take a real number and not cut 0.25
    // down to 0.
    EXPECT_EQ(find_choice(*ppr, 0.25)->label, "1/4");
    // The argument caps the list: with 25 it ends at 25Hz, and the first entry is the one that
    // switches the channel off.
    EXPECT_EQ(rate_choices(25).back().label, "25Hz");
    EXPECT_EQ(rate_choices(25).front().label, "Disabled");
}

}  // namespace
}  // namespace dravik
