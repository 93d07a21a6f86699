// The dashboard's alerts, flag and pit-stop timer, driven as the logger and
// the cloud link drive them: rule pop-ups, text alerts and their replies,
// the logger's buttons, the full-course flag and a whole pit stop.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

#include "core/pref_keys.h"
#include "dash_fixture.h"
#include "ui/dashboard/flag_indicator.h"
#include "ui/dashboard/pitstop_timer_view.h"
#include "ui/dashboard/popup_alert_view.h"
#include "ui/foundation/popup.h"

namespace dravik {
namespace {

using test::advance_gui;
using Json = nlohmann::ordered_json;

struct NamedSource : MessageSource {};

// A dashboard with its logger and cloud links, recording what it sends each.
struct LinkedDash : test::DashFixture {
    ApiDispatcher dispatcher;
    NamedSource device, cloud;
    std::vector<Json> to_device, to_cloud;

    // The dispatcher goes before the dashboard: the dashboard lets go of it first.
    ~LinkedDash() {
        if (view) view->set_links({});
    }

    void open_linked() {
        open();
        ui::DashboardLinks links;
        links.dispatcher = &dispatcher;
        links.device = &device;
        links.send_to_device = [this](const Message& m) { to_device.push_back(m); };
        links.cloud = &cloud;
        links.send_to_cloud = [this](const Message& m) { to_cloud.push_back(m); };
        view->set_links(links);
    }
    // A message as it arrives from a link; handled on the next GUI frame.
    void receive(const std::string& text, MessageSource* source) {
        dispatcher.dispatch_msg(Json::parse(text), source);
        advance_gui(0);
    }
    ui::PopupAlertView& area() { return *view->alert_view(); }
};

TEST(DashboardAlerts, RulePopupColoursTheGaugeAndOkSilencesIt) {
    LinkedDash f;
    f.prefs.set_alertrules(
        "RPM", Json::parse(R"({"channel":"RPM","alert_rules":[{"enabled":true,"range_type":">=",
        "low_threshold":7000,"high_threshold":0,"activate_sec":0,"deactivate_sec":0,"alert_actions":[
        {"popup_alertaction":{"message":"SHIFT","shape":"triangle","color":[1.0,0.6,0.0,1.0]}},
        {"color_alertaction":{"color":[1.0,0.0,0.0,1.0]}}]}]})"));
    f.open_linked();
    f.meta({"RPM", "Speed", "CurrentLap", "Utc", "SessionTime"});
    f.cycle({{"RPM", 3000}});
    advance_gui(ui::META_REBUILD_DELAY_MS);
    for (int i = 0; i < 5; ++i) f.cycle({{"RPM", 7400}}, 100);
    ASSERT_EQ(f.area().screen_count(), 1u);
    ui::AlertScreen* screen = f.area().screen("RPM");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->message(), "SHIFT");
    EXPECT_TRUE(screen->button("OK"));
    EXPECT_FALSE(screen->button("YES"));
    advance_gui(ui::PopupAlertView::GROW_MS);
    EXPECT_DOUBLE_EQ(f.area().height_share(), ui::PopupAlertView::OPEN_SHARE);
    EXPECT_TRUE(f.view->alerts().state().get_gauge_color("RPM"));
    test::save_picture(f.window, "dashboard_alert_popup.png");

    // After the minimise time the area shrinks to a strip.
    advance_gui(5000 + ui::PopupAlertView::MINIMIZE_MS);
    EXPECT_DOUBLE_EQ(f.area().height_share(), ui::PopupAlertView::MINIMIZED_SHARE);

    QTest::mouseClick(f.area().screen("RPM")->button("OK"), Qt::LeftButton);
    advance_gui(0);
    EXPECT_EQ(f.area().screen_count(), 0u);
    EXPECT_TRUE(f.to_device.empty()) << "the rule engine takes no replies";
    for (int i = 0; i < 5; ++i) f.cycle({{"RPM", 7500}}, 100);
    EXPECT_EQ(f.area().screen_count(), 0u) << "silenced while the rule stays active";
    advance_gui(ui::PopupAlertView::GROW_MS);
    EXPECT_DOUBLE_EQ(f.area().height_share(), 0.0);

    // Below the threshold the colour goes; above again the pop-up returns.
    for (int i = 0; i < 3; ++i) f.cycle({{"RPM", 5000}}, 100);
    EXPECT_FALSE(f.view->alerts().state().get_gauge_color("RPM"));
    for (int i = 0; i < 3; ++i) f.cycle({{"RPM", 7600}}, 100);
    EXPECT_EQ(f.area().screen_count(), 1u);
}

TEST(DashboardAlerts, TextAlertsAreAcknowledgedAnsweredAndForwarded) {
    LinkedDash f;
    f.open_linked();
    f.receive(R"({"alertmessage":{"message":"Box this lap?","priority":1,"id":12}})", &f.device);
    ASSERT_EQ(f.area().screen_count(), 1u);
    ASSERT_EQ(f.to_device.size(), 1u);
    EXPECT_EQ(f.to_device[0], Json::parse(R"({"alertmsgAck":{"id":12}})"));
    ui::AlertScreen* screen = f.area().screen("vantor_12");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->button("YES"));
    ASSERT_TRUE(screen->button("NO"));
    // High priority blinks: 0.4 s off, 0.4 s on.
    const bool before = screen->blink_visible();
    advance_gui(ui::AlertScreen::BLINK_MS);
    EXPECT_NE(screen->blink_visible(), before);
    advance_gui(ui::PopupAlertView::GROW_MS);
    test::save_picture(f.window, "dashboard_text_alert_question.png");
    QTest::mouseClick(screen->button("YES"), Qt::LeftButton);
    advance_gui(0);
    EXPECT_EQ(f.to_device.back(),
              Json::parse(R"({"alertmsgReply":{"priority":1,"message":"YES"}})"));
    EXPECT_EQ(f.area().screen_count(), 0u);

    // From the cloud: forwarded to the logger first, acknowledged and answered to the cloud.
    f.to_device.clear();
    f.receive(R"({"alertmessage":{"message":"Fuel check","priority":0,"id":13}})", &f.cloud);
    ASSERT_EQ(f.to_device.size(), 1u);
    EXPECT_EQ(
        f.to_device[0],
        Json::parse(
            R"({"alertmessage":{"id":13,"message":"Fuel check","priority":false,"fwd":false}})"));
    EXPECT_EQ(f.to_cloud.front(), Json::parse(R"({"alertmsgAck":{"id":13}})"));
    // The same message again is not shown twice.
    f.receive(R"({"alertmessage":{"message":"Fuel check","priority":0,"id":13}})", &f.cloud);
    EXPECT_EQ(f.area().screen_count(), 1u);
    // Unanswered for "pittocaralerts_timeout" seconds: NO REPLY.
    advance_gui(60 * 1000);
    EXPECT_EQ(f.to_cloud.back(),
              Json::parse(R"({"alertmsgReply":{"priority":1,"message":"NO REPLY"}})"));
    EXPECT_EQ(f.area().screen_count(), 0u);

    // Malformed messages are ignored; switched off, text alerts are ignored.
    f.receive(R"({"alertmessage":"hello"})", &f.device);
    f.receive(R"({"alertmessage":{"message":5,"id":1}})", &f.device);
    EXPECT_EQ(f.area().screen_count(), 0u);
    f.prefs.set(prefs::kPitToCarAlertsEnabled, 0LL);
    f.receive(R"({"alertmessage":{"message":"Ignored","priority":0,"id":14}})", &f.device);
    EXPECT_EQ(f.area().screen_count(), 0u);
}

// A pit message from a short one to a long paragraph, in the shrunk pop-up
// bar, at the three window sizes: the text stays readable (wrapped, never
// below the smallest size) and every button is whole.
TEST(DashboardAlerts, ShrunkPopupsKeepLongMessagesReadableAndTheirButtonsWhole) {
    const std::string sentence =
        "Box this lap for fuel and fresh tyres, the rain is coming at turn three ";
    const std::pair<const char*, std::string> messages[] = {
        {"short", "Box this lap?"},
        {"150", sentence + sentence.substr(0, 78) + "?"},
        {"400", sentence + sentence + sentence + sentence + sentence + sentence.substr(0, 40)},
    };
    const QSize sizes[] = {{800, 480}, {1024, 576}, {1280, 800}};
    int id = 100;
    for (const auto& [name, message] : messages) {
        for (const QSize& size : sizes) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size.width()));
            LinkedDash f;
            f.window.resize(size);
            f.open_linked();
            Json alert = {{"alertmessage", {{"message", message}, {"priority", 0}, {"id", ++id}}}};
            f.receive(alert.dump(), &f.device);
            advance_gui(ui::PopupAlertView::GROW_MS);
            advance_gui(10 * 1000);  // shrunk after "alerts_minimize_time", still unanswered
            advance_gui(ui::PopupAlertView::MINIMIZE_MS);
            ASSERT_DOUBLE_EQ(f.area().height_share(), ui::PopupAlertView::MINIMIZED_SHARE);
            ui::AlertScreen* screen = f.area().screen("vantor_" + std::to_string(id));
            ASSERT_TRUE(screen);
            EXPECT_GE(screen->text_font_for_box().pixelSize(), ui::AlertScreen::MIN_TEXT_PX);
            for (const char* label : {"OK", "YES", "NO"}) {
                QPushButton* b = screen->button(QString::fromLatin1(label));
                if (!b) continue;
                EXPECT_TRUE(screen->rect().contains(b->geometry())) << label;
                EXPECT_GE(b->width(), b->sizeHint().width()) << label;
                EXPECT_GE(b->height(), QFontMetrics(b->font()).height()) << label;
                EXPECT_FALSE(screen->text_box().intersects(b->geometry())) << label;
            }
            test::save_picture(f.window, std::string("dashboard_alert_shrunk_") + name + "_" +
                                             std::to_string(size.width()) + ".png");
        }
    }
}

TEST(DashboardAlerts, LoggerButtonsAndKeysNavigateAndAnswer) {
    LinkedDash f;
    f.open_linked();
    const std::string first = f.shown_key();
    f.receive(R"({"button":{"id":1,"state":0}})", &f.device);
    EXPECT_EQ(f.shown_key(), first) << "a release does nothing";
    f.receive(R"({"button":{"id":1,"state":1}})", &f.device);
    const std::string second = f.shown_key();
    EXPECT_NE(second, first);
    f.receive(R"({"button":{"id":0,"state":1}})", &f.device);
    EXPECT_EQ(f.shown_key(), first);

    f.receive(R"({"alertmessage":{"message":"Pit now","priority":0,"id":3}})", &f.device);
    f.receive(R"({"button":{"id":2,"state":0}})", &f.device);
    EXPECT_EQ(f.area().screen_count(), 1u);
    f.receive(R"({"button":{"id":2,"state":1}})", &f.device);
    EXPECT_EQ(f.area().screen_count(), 0u);
    EXPECT_EQ(f.to_device.back()["alertmsgReply"]["message"], "OK");

    // The keyboard: n answers NO.
    f.receive(R"({"alertmessage":{"message":"Tyres ok?","priority":0,"id":4}})", &f.device);
    QTest::keyClick(f.view, Qt::Key_N);
    EXPECT_EQ(f.to_device.back()["alertmsgReply"]["message"], "NO");

    // With remote navigation off the buttons do nothing.
    f.prefs.set(prefs::kRemoteDashNavEnabled, 0LL);
    f.receive(R"({"button":{"id":1,"state":1}})", &f.device);
    EXPECT_EQ(f.shown_key(), first);
}

TEST(DashboardAlerts, ADestroyedDashboardLeavesEveryListItJoined) {
    LinkedDash f;
    Event<> link_lost;
    f.open();
    ui::DashboardLinks links;
    links.dispatcher = &f.dispatcher;
    links.link_lost = &link_lost;
    f.view->set_links(links);
    f.meta({"RPM", "Speed", "CurrentLap"});
    f.cycle({{"RPM", 3000}});
    EXPECT_EQ(f.dispatcher.listener_count("button"), 1u);
    EXPECT_EQ(link_lost.size(), 1u);

    // A button press on its way to the GUI thread when the dashboard goes.
    f.dispatcher.dispatch_msg(Json::parse(R"({"button":{"id":1,"state":1}})"), &f.device);
    delete f.view;
    f.view = nullptr;
    EXPECT_EQ(f.dispatcher.listener_count("button"), 0u);
    EXPECT_EQ(f.dispatcher.listener_count("alertmessage"), 0u);
    EXPECT_EQ(link_lost.size(), 0u);
    advance_gui(0);  // the posted press finds nobody
    f.cycle({{"RPM", 4000}, {"Speed", 10}, {"CurrentLap", 2}});
    advance_gui(10000);  // nor do the dashboard's timers
    link_lost.emit();
}

TEST(DashboardAlerts, FullCourseFlagYellowStaysWhileItLasts) {
    test::DashFixture f;
    f.open();
    f.meta({"FCFlag", "RPM", "Speed", "CurrentLap", "Utc", "SessionTime"});
    f.cycle({{"FCFlag", 1}});
    advance_gui(ui::META_REBUILD_DELAY_MS);
    f.cycle({{"FCFlag", 1}});
    auto* flag = f.view->flag_indicator();
    EXPECT_EQ(flag->state().value(), 1);
    for (int i = 0; i < 1500; ++i) f.cycle({{"FCFlag", 2}}, 20);  // 30 s of yellow
    EXPECT_EQ(flag->state().message(), "YELLOW");
    EXPECT_GT(flag->state().border().a, 0.0);
    EXPECT_TRUE(flag->isVisible());
    test::save_picture(f.window, "dashboard_flag_yellow.png");

    // Green fades away completely, and the indicator leaves the screen with
    // it rather than lying over the gauges with nothing to draw.
    for (int i = 0; i < 1500; ++i) f.cycle({{"FCFlag", 1}}, 20);
    EXPECT_EQ(flag->state().border().a, 0.0);
    EXPECT_FALSE(flag->isVisible());
}

TEST(DashboardAlerts, PitStopOpensCountsAndClosesByItself) {
    test::DashFixture f;
    f.open();
    f.meta({"Speed", "CurrentLap", "RPM", "Utc", "SessionTime"});
    f.cycle({{"Speed", 60}, {"CurrentLap", 3}});
    ui::PitstopTimerView& pit = f.view->pitstop_timer();
    EXPECT_FALSE(pit.window());
    f.cycle({{"Speed", 4}, {"CurrentLap", 3}});
    ASSERT_TRUE(pit.window());
    EXPECT_EQ(pit.window()->title_label()->text(), "Pit Stop");
    advance_gui(21500);
    EXPECT_EQ(pit.panel()->time_text(), "0:21.50");
    f.cycle({{"Speed", 30}, {"CurrentLap", 3}});
    advance_gui(100);
    EXPECT_TRUE(pit.timer().exit_panel_shown());
    EXPECT_EQ(pit.panel()->speed_text(), "30");
    test::save_picture(f.window, "dashboard_pitstop_timer.png");
    f.cycle({{"Speed", 56}, {"CurrentLap", 3}});
    advance_gui(20 * 250);
    advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_FALSE(pit.window());

    // The close button ends a stop at once.
    f.cycle({{"Speed", 3}, {"CurrentLap", 3}});
    ASSERT_TRUE(pit.window());
    QTest::mouseClick(pit.window()->button("CLOSE"), Qt::LeftButton);
    advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_FALSE(pit.window());
    EXPECT_FALSE(pit.timer().is_open());
}

}  // namespace
}  // namespace dravik
