// The dashboard's alert check and pop-ups: what is shown, what answering,
// acknowledging and timing out send back, and silencing until a rule rises anew.
#include "dash/alert_popups.h"

#include <gtest/gtest.h>

#include "core/clock.h"

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

struct Sent {
    std::vector<Json> messages;
    AlertReplySender sender() {
        return [this](const Json& m) { messages.push_back(m); };
    }
};

// Oil pressure below 10 raises a pop-up (and a colour) at once.
AlertRulesMap low_oil_rules() {
    AlertRulesMap rules;
    rules.emplace("OilPress", AlertRuleCollection::from_dict(
                                  Json::parse(R"({"channel":"OilPress","alert_rules":[
        {"enabled":true,"range_type":"<=","low_threshold":0,"high_threshold":10,"activate_sec":0,"deactivate_sec":0,
         "alert_actions":[{"popup_alertaction":{"message":"Low oil","shape":"octagon","color":[1.0,0.0,0.0,1.0]}},
                          {"color_alertaction":{"color":[1.0,0.5,0.0,1.0]}}]}]})")));
    return rules;
}

ChannelValueMap sample(double oil) {
    ChannelValueMap m;
    m.insert_or_assign("OilPress", oil);
    m.insert_or_assign("RPM", 3000.0);
    return m;
}

TEST(AlertPopupsTest, AnswersAcknowledgementsAndTimeOuts) {
    ManualClock clock;
    AlertPopups popups(clock);
    Sent device;
    std::vector<std::string> removed;
    popups.on_removed = [&](const std::string& key) { removed.push_back(key); };

    const auto question = text_alert("Box this lap?", true, 7, device.sender(), "60");
    ASSERT_TRUE(popups.add(question));
    EXPECT_FALSE(popups.add(question)) << "a key on show is not added twice";
    ASSERT_EQ(device.messages.size(), 1u);
    EXPECT_EQ(device.messages[0], Json::parse(R"({"alertmsgAck":{"id":7}})"));
    EXPECT_EQ(popups.displayed()[0].key, "vantor_7");

    // Button/key "yes" answers a question with YES.
    ASSERT_TRUE(popups.answer_current(true));
    EXPECT_EQ(device.messages.back(),
              Json::parse(R"({"alertmsgReply":{"priority":1,"message":"YES"}})"));
    EXPECT_TRUE(popups.displayed().empty());
    EXPECT_EQ(removed, std::vector<std::string>{"vantor_7"});
    clock.advance(61000);
    EXPECT_EQ(device.messages.size(), 2u) << "an answered alert's time-out is cancelled";

    // A statement is answered OK; NO stays NO.
    popups.add(text_alert("Pit now", false, 8, device.sender(), "60"));
    popups.add(text_alert("Fuel low", false, 9, device.sender(), "60"));
    ASSERT_TRUE(popups.answer_current(true));
    EXPECT_EQ(device.messages.back()["alertmsgReply"]["message"], "OK");
    ASSERT_TRUE(popups.answer_current(false));
    EXPECT_EQ(device.messages.back()["alertmsgReply"]["message"], "NO");
    EXPECT_FALSE(popups.answer_current(true)) << "nothing left to answer";

    // Unanswered, the alert times out with "NO REPLY" after the set seconds.
    popups.add(text_alert("Check tyres", false, 10, device.sender(), "3"));
    clock.advance(2999);
    EXPECT_TRUE(popups.is_displayed("vantor_10"));
    clock.advance(1);
    EXPECT_FALSE(popups.is_displayed("vantor_10"));
    EXPECT_EQ(device.messages.back()["alertmsgReply"]["message"], "NO REPLY");
}

TEST(AlertPopupsTest, TimeOutOnlyForWholeSeconds) {
    struct Case {
        std::string pref;
        std::optional<int> timeout;
    } cases[] = {{"60", 60},
                 {"45", 45},
                 {"2.5", std::nullopt},
                 {"sixty", std::nullopt},
                 {"", std::nullopt},
                 {"0", std::nullopt},
                 {"-5", std::nullopt},
                 {"60 ", std::nullopt},
                 {"99999999999", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(text_alert("x", false, 1, {}, c.pref).timeout_s, c.timeout) << c.pref;
}

TEST(AlertPopupsTest, ParsesAlertMessagesAndButtons) {
    const auto good = parse_alertmessage(
        Json::parse(R"({"alertmessage":{"message":"Box","priority":1,"id":4}})"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->message, "Box");
    EXPECT_TRUE(good->high_priority);
    EXPECT_EQ(good->id, 4);
    EXPECT_FALSE(
        parse_alertmessage(Json::parse(R"({"alertmessage":{"message":"Box","priority":0,"id":4}})"))
            ->high_priority);
    for (const char* bad :
         {R"({"alert":{"message":"Box","id":1}})", R"({"alertmessage":"Box"})",
          R"({"alertmessage":{"message":5,"id":1}})", R"({"alertmessage":{"message":"Box"}})",
          R"({"alertmessage":{"message":"Box","id":"1"}})", R"([1,2])",
          R"({"alertmessage":{"message":"Box","id":99999999999}})"})
        EXPECT_FALSE(parse_alertmessage(Json::parse(bad))) << bad;

    const auto press = parse_button(Json::parse(R"({"button":{"id":2,"state":1}})"));
    ASSERT_TRUE(press);
    EXPECT_EQ(press->id, 2);
    EXPECT_EQ(press->state, 1);
    for (const char* bad :
         {R"({"button":{"id":2}})", R"({"button":[2,1]})", R"({"button":{"id":1.5,"state":1}})"})
        EXPECT_FALSE(parse_button(Json::parse(bad))) << bad;
}

TEST(DashboardAlertsTest, RulePopupSilencedUntilItRisesAgain) {
    ManualClock clock;
    DashboardAlerts alerts(clock);
    alerts.set_rules(low_oil_rules());
    // The rules look at the value at every check, 0.1 s apart; a rule with
    // no delay acts on the second check in (or out of) its range.
    const auto hold = [&](double oil) {
        for (int i = 0; i < 2; ++i) {
            alerts.check(sample(oil));
            clock.advance(DashboardAlerts::ALERT_ENGINE_INTERVAL_MS);
        }
    };

    hold(50);
    EXPECT_TRUE(alerts.popups().displayed().empty());
    EXPECT_FALSE(alerts.state().get_gauge_color("OilPress"));

    hold(5);
    ASSERT_EQ(alerts.popups().displayed().size(), 1u);
    const PopupAlert& shown = alerts.popups().displayed()[0];
    EXPECT_EQ(shown.key, "OilPress");
    EXPECT_TRUE(shown.from_engine);
    EXPECT_FALSE(shown.reply) << "the engine takes no replies";
    EXPECT_FALSE(shown.timeout_s);
    ASSERT_TRUE(alerts.state().get_gauge_color("OilPress"));

    // OK silences it: still low, it is not shown again.
    ASSERT_TRUE(alerts.popups().answer_current(true));
    hold(4);
    hold(3);
    EXPECT_TRUE(alerts.popups().displayed().empty());

    // The rule deactivates and activates anew: shown again.
    hold(30);
    hold(2);
    EXPECT_EQ(alerts.popups().displayed().size(), 1u);

    // Recovery takes an unanswered engine pop-up off by itself.
    hold(40);
    EXPECT_TRUE(alerts.popups().displayed().empty());
    EXPECT_FALSE(alerts.state().get_gauge_color("OilPress"));

    // New rules drop the old rules' states.
    hold(1);
    ASSERT_TRUE(alerts.state().get_gauge_color("OilPress"));
    alerts.set_rules({});
    hold(1);
    EXPECT_FALSE(alerts.state().get_gauge_color("OilPress"));
    EXPECT_TRUE(alerts.popups().displayed().empty());
}

}  // namespace
}  // namespace dravik
