// The grouped page over real preferences: restore and save round trips,
// coalesced saves, locked refusals, rows, and live data reaching its gauges.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "core/dravik_user_prefs.h"
#include "gui_test_app.h"
#include "live/system_channels.h"
#include "support/test_support.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/numeric_gauges.h"
#include "ui/pages/flow_gauge_view.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::advance_gui;

// A data store answering from fixed series on the next frame.
struct FixedStore : ui::PageDataStore {
    // Keyed by channel name. A channel with no entry here is left out of the results altogether
    // rather than answered with an empty series, which is how a test gives a gauge nothing to
    // show.
    std::map<std::string, ChannelData> series;
    int requests = 0;
    std::vector<ChannelMeta> get_channel_list(const SourceRef*) const override { return {}; }
    // The results are built at once but handed over through the UI clock, so no gauge sees data
    // until the test advances that clock. Tests therefore call advance_gui(0) between add_lap()
    // and the first index mark.
    void get_channel_data(const SourceRef& source, const std::vector<std::string>& channels,
                          std::function<void(const Results&)> callback) override {
        ++requests;
        Results results;
        for (const auto& c : channels)
            if (auto it = series.find(c); it != series.end()) {
                results[c] = it->second;
                // Stamped on the copy, so one stored series can answer for whichever source is
                // asked about.
                results[c].source = source;
            }
        // Both captures are by value because the locals are gone by the time the clock runs this.
        ui::ui_clock().post([callback, results] { callback(results); });
    }
    bool is_open() const override { return true; }
};

// gauge("Analog", "RPM") gives {"Gauge Type": {"gauge": "Analog"}, "Channel": {"channel": "RPM"}},
// the form a record keeps under "config".
json gauge(const char* type, const char* channel) {
    return {{"Gauge Type", {{"gauge", type}}}, {"Channel", {{"channel", channel}}}};
}

struct PageFixture {
    // Must stay the first member: members are built in declaration order, and the comma expression
    // brings the application up before anything that may need it.
    bool app = (test::gui_app(), true);
    test::TempDir dir;
    DravikUserPrefs prefs{dir.path(), dir.path()};
    SystemChannels catalogue{test::resource_base()};
    ColorSequence colors;
    FixedStore store;
    std::vector<QString> messages;
    // RPM has two samples, 3000 at row 0 and 6500 at row 1, so the text a gauge shows tells which
    // row it was last marked at.
    PageFixture() {
        prefs.load();
        ChannelData rpm;
        rpm.channel = "RPM";
        rpm.values = ChannelData::Values{3000, 6500};
        rpm.max = 9000;
        store.series["RPM"] = rpm;
    }
    // The record goes into the preferences before the view is built, since that is where the view
    // restores it from. The view is given pointers to the fixture's members, so the fixture must
    // outlive the page: declare it first in each test.
    std::unique_ptr<ui::FlowGaugeView> page(const json& record) {
        prefs.set_pref_dict("dashboard", "page1", record);
        ui::GaugeContext context;
        context.catalogue = &catalogue;
        context.color_sequence = &colors;
        auto p = std::make_unique<ui::FlowGaugeView>(&prefs, "dashboard", "page1", &store, context);
        p->on_brief_message = [this](const QString& m) { messages.push_back(m); };
        p->resize(800, 480);
        p->init_view();
        return p;
    }
    json stored() { return prefs.get_pref_dict("dashboard", "page1"); }
};

TEST(FlowPage, RestoresAndSavesTheSameRecord) {
    PageFixture f;
    json tall = gauge("Tiny Digital", "RPM");
    tall["Splitter height"] = 260;
    // From the outside in, the braces under "gauges" are the list of rows, one row, one gauge
    // object and its "config" pair. The json type turns a list of string-keyed pairs into an
    // object and other lists into arrays, so a dropped brace changes the shape without a compile
    // error.
    const json record = {
        {"dash_type", "flowgauge"},
        {"dash_name", "Race"},
        {"locked", true},
        {"gauges",
         {{{{"config", gauge("Analog", "RPM")}}, {{"config", gauge("Digital", "RPM")}}},
          {{{"config", tall}}}}}};
    auto page = f.page(record);
    EXPECT_EQ(page->saves(), 0);  // nothing while restoring
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    EXPECT_EQ(page->saves(), 1);  // then the restored record once
    ASSERT_EQ(page->rows().size(), 2u);
    EXPECT_EQ(page->rows()[1]->row_height(), 260);
    EXPECT_TRUE(page->locked());
    EXPECT_EQ(page->dash_name(), "Race");
    // Read back from the preferences, not from the view, so these checks cover what was really
    // written.
    const json saved = f.stored();
    EXPECT_EQ(saved["dash_name"], "Race");
    EXPECT_EQ(saved["gauges"][0].size(), 2u);
    EXPECT_EQ(saved["gauges"][1][0]["config"]["Splitter height"], 260);
    EXPECT_EQ(saved["gauges"][0][1]["config"]["Gauge Type"]["gauge"], "Digital");
}

// The record has no "locked" key and no rows; the page fills in both, unlocked and with one row at
// the default height.
TEST(FlowPage, AnEmptyRecordRestoresOneEmptyRowUnlocked) {
    PageFixture f;
    auto page = f.page({{"dash_type", "flowgauge"}, {"gauges", json::array()}});
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->rows()[0]->row_height(), ui::NEW_ROW_HEIGHT);
    EXPECT_FALSE(page->locked());
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    // [[]] is one row without gauges. It differs from [], which is what a page saves once its last
    // row is deleted.
    EXPECT_EQ(f.stored()["gauges"], json::parse("[[]]"));
    test::save_picture(*page, "page_flow_empty.png");
}

TEST(FlowPage, TenChangesGiveOneSave) {
    PageFixture f;
    auto page =
        f.page({{"dash_type", "flowgauge"}, {"gauges", {{{{"config", gauge("Analog", "RPM")}}}}}});
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    // Taken after the restored record's own save has gone through; otherwise that save would be
    // counted with the ten changes.
    const int before = page->saves();
    // The changes are spread over 50 ms of clock time and none of them may save by itself. One
    // full delay after the last, exactly one save has been made.
    for (int i = 0; i < 10; ++i) {
        page->schedule_save_config();
        advance_gui(5);
    }
    EXPECT_EQ(page->saves(), before);
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    EXPECT_EQ(page->saves(), before + 1);
}

// Each of the three edits is refused with its own message, and add_gauge_group() also returns
// null, so callers must check the result.
TEST(FlowPage, LockedPagesRefuseEditsWithABriefMessage) {
    PageFixture f;
    auto page = f.page({{"dash_type", "flowgauge"},
                        {"locked", true},
                        {"gauges", {{{{"config", gauge("Analog", "RPM")}}}}}});
    EXPECT_FALSE(page->add_group_button()->isVisible());
    EXPECT_EQ(page->add_gauge_group(), nullptr);
    page->add_new_gauge();
    page->delete_row(page->rows()[0], false);
    EXPECT_EQ(f.messages,
              (std::vector<QString>{"Dashboard Locked", "Dashboard Locked", "Dashboard Locked"}));
    EXPECT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->hosts().size(), 1u);
}

TEST(FlowPage, DeletingTheNewestRowSendsAddGaugeToTheOneBefore) {
    PageFixture f;
    auto page =
        f.page({{"dash_type", "flowgauge"}, {"gauges", {{{{"config", gauge("Analog", "RPM")}}}}}});
    std::vector<ui::GaugeHost*> edited;
    // Replaces the opening of an editor: the test only records which hosts asked for one.
    page->on_edit_gauge = [&](ui::GaugeHost* h) { edited.push_back(h); };
    auto* first = page->rows()[0];
    auto* second = page->add_gauge_group();
    advance_gui(0);
    ASSERT_EQ(edited.size(), 1u);  // the new gauge's editor opens on the next frame
    // With false the row is already gone when the call returns, as the next check shows, so second
    // must not be used after this.
    page->delete_row(second, false);
    EXPECT_EQ(page->rows().size(), 1u);
    // With the second row gone, the gauge lands in the first, which goes from one host to two.
    page->add_new_gauge();
    advance_gui(0);
    EXPECT_EQ(first->hosts().size(), 2u);
    // The only row can be deleted too: the page keeps its "Add gauge group".
    page->delete_row(first, false);
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(f.stored()["gauges"], json::array());
}

// Calls on_remove directly with the host itself as argument. A host without a gauge disappears
// within the call, while one with a gauge stays until the question is answered with OK.
TEST(FlowPage, RemovingAGaugeAsksFirstAnEmptyHostGoesAtOnce) {
    PageFixture f;
    auto page =
        f.page({{"dash_type", "flowgauge"}, {"gauges", {{{{"config", gauge("Analog", "RPM")}}}}}});
    page->add_new_gauge();  // an empty host
    advance_gui(0);
    ASSERT_EQ(page->hosts().size(), 2u);
    ui::GaugeHost* empty = page->hosts()[1];
    empty->on_remove(empty);
    EXPECT_EQ(page->hosts().size(), 1u);
    ui::GaugeHost* analog = page->hosts()[0];
    analog->on_remove(analog);
    // The dialog belongs to the page's window, so the search starts there and not at the page.
    auto* dialog = page->window()->findChild<ui::Popup*>();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->button("OK"), Qt::LeftButton);
    // The click alone removes nothing yet; the answer is acted on after this delay on the test
    // clock.
    advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_TRUE(page->hosts().empty());
}

TEST(FlowPage, LiveDataReachesTheGauges) {
    PageFixture f;
    auto page = f.page(
        {{"dash_type", "flowgauge"},
         {"gauges",
          {{{{"config", gauge("Analog", "RPM")}}, {{"config", gauge("Digital", "Speed")}}}}}});
    page->add_lap(SourceRef::live());
    page->add_lap(SourceRef::live());  // a source already there is skipped
    advance_gui(0);
    // Row 1 of the RPM series is 6500, the text expected from the Analog gauge below.
    page->update_index_mark(SourceRef::live(), 1);
    auto* analog = dynamic_cast<ui::NumericGauge*>(page->hosts()[0]->gauge());
    auto* digital = dynamic_cast<ui::NumericGauge*>(page->hosts()[1]->gauge());
    ASSERT_TRUE(analog && digital);
    EXPECT_EQ(analog->elements()[0].text, "6500");
    EXPECT_TRUE(digital->showing_no_data());  // Speed is not in the store
    test::save_picture(*page, "page_flow_live.png");
}

// Counts the paint events each widget receives.
struct PaintCounter : QObject {
    // Looking up a widget that was never painted adds it with 0, so the checks can index the map
    // without testing for presence.
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        // Returning true would swallow the event and the widget would never paint.
        return false;
    }
};

TEST(FlowPage, ANewValueRepaintsTheGaugesNotThePageUnderThem) {
    // 50 times a second on the dashboard: repainting the page, its rows and
    // hosts under every gauge would cost several times the gauges themselves.
    PageFixture f;
    auto page = f.page(
        {{"dash_type", "flowgauge"},
         {"gauges",
          {{{{"config", gauge("Analog", "RPM")}}, {{"config", gauge("Digital", "RPM")}}},
           {{{"config", gauge("Bargraph", "RPM")}}, {{"config", gauge("Tiny Digital", "RPM")}}}}}});
    // Hidden widgets get no paint events, so without this the counts would stay at 0.
    page->show();
    page->add_lap(SourceRef::live());
    advance_gui(0);
    page->update_index_mark(SourceRef::live(), 0);
    // Flushes the paints left from showing the page and from the first mark, so that only the
    // second mark is counted.
    QCoreApplication::processEvents();
    PaintCounter counter;
    // A filter on the application object sees the events of all its widgets, so none has to be
    // registered.
    qApp->installEventFilter(&counter);
    page->update_index_mark(SourceRef::live(), 1);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&counter);
    ASSERT_EQ(page->hosts().size(), 4u);
    for (auto* host : page->hosts())
        EXPECT_EQ(counter.paints[host->gauge()], 1) << host->gauge()->metaObject()->className();
    for (auto* widget : page->findChildren<QWidget*>()) {
        const bool gauge = qobject_cast<ui::BaseGauge*>(widget) != nullptr;
        const bool over_a_gauge =
            qobject_cast<ui::IconButton*>(widget) != nullptr;  // the host's gear
        if (!gauge && !over_a_gauge) {
            EXPECT_EQ(counter.paints[widget], 0) << widget->metaObject()->className();
        }
    }
    // findChildren() does not return the page itself, hence this separate check.
    EXPECT_EQ(counter.paints[page.get()], 0);
}

TEST(FlowPage, GaugeMarkersHoldOffTheLiveIndexForASecond) {
    PageFixture f;
    auto page =
        f.page({{"dash_type", "flowgauge"},
                {"gauges",
                 {{{{"config", gauge("Digital", "RPM")}}, {{"config", gauge("Analog", "RPM")}}}}}});
    page->add_lap(SourceRef::live());
    advance_gui(0);
    auto* scrubbed = page->hosts()[0]->gauge();
    auto* other = dynamic_cast<ui::NumericGauge*>(page->hosts()[1]->gauge());
    ASSERT_TRUE(scrubbed && other);
    // Only the first gauge reports the marker; the page must pass it on, so the second one shows
    // row 0, which is 3000.
    scrubbed->report_markers({{0, SourceRef::live()}});  // the user moved a marker to row 0
    EXPECT_EQ(other->elements()[0].text, "3000");
    advance_gui(500);
    page->update_index_mark(SourceRef::live(), 1);  // live data 0.5 s later: ignored
    EXPECT_EQ(other->elements()[0].text, "3000");
    advance_gui(1000);
    page->update_index_mark(SourceRef::live(), 1);  // 1.5 s later: applied
    EXPECT_EQ(other->elements()[0].text, "6500");
}

}  // namespace
}  // namespace dravik
