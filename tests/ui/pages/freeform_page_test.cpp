// The free-form page: clamped restore, drawing order, dragging corners and
// frames with the mouse, and the record it saves.
#include <gtest/gtest.h>

#include <QTest>

#include "core/dravik_user_prefs.h"
#include "gui_test_app.h"
#include "live/system_channels.h"
#include "support/test_support.h"
#include "ui/gauges/base_gauge.h"
#include "ui/pages/freeform_view.h"

namespace dravik {
namespace {

using nlohmann::json;
using test::advance_gui;

// Never calls back, so the gauges stay without data. That is enough here, because these tests look
// at geometry, order and the saved record.
struct NoData : ui::PageDataStore {
    std::vector<ChannelMeta> get_channel_list(const SourceRef*) const override { return {}; }
    void get_channel_data(const SourceRef&, const std::vector<std::string>&,
                          std::function<void(const Results&)>) override {}
    bool is_open() const override { return true; }
};

// Centre and size are fractions of the page, with y counted upwards. On the 1000 by 500 page,
// frame(0.5, 0.5, 0.4, 0.4, ...) is 400 by 200 px in the middle.
json frame(double cx, double cy, double sx, double sy, const char* channel) {
    return {
        {"center_x", cx},
        {"center_y", cy},
        {"size_hint_x", sx},
        {"size_hint_y", sy},
        {"config", {{"Gauge Type", {{"gauge", "Digital"}}}, {"Channel", {{"channel", channel}}}}}};
}

// The channel name serves as a frame's identity in the order tests. The record must hold a string
// there, as those made by frame() do.
std::string channel_of(const ui::FreeFrame* fr) {
    return fr->host()->gauge_record()["Channel"]["channel"].get<std::string>();
}

struct FreeformFixture {
    bool app = (test::gui_app(), true);
    test::TempDir dir;
    DravikUserPrefs prefs{dir.path(), dir.path()};
    NoData store;
    std::unique_ptr<ui::FreeformView> page(const json& record) {
        prefs.load();
        // Set after load(), so the test's record is put on top of whatever loading brings in.
        prefs.set_pref_dict("dashboard", "free", record);
        auto p = std::make_unique<ui::FreeformView>(&prefs, "dashboard", "free", &store,
                                                    ui::GaugeContext{});
        p->resize(1000, 500);
        p->init_view();
        p->show();
        return p;
    }
    json stored() { return prefs.get_pref_dict("dashboard", "free"); }
};

// Both frames are given positions that reach over an edge, and restoring moves their centres
// inwards without touching their sizes.
TEST(FreeformPage, RestoresClampedAndSavesFractionsInDrawingOrder) {
    FreeformFixture f;
    auto page = f.page(
        {{"dash_type", "freeform"},
         {"gauges", {frame(0.0, 0.5, 0.5, 0.5, "RPM"), frame(0.5, 0.9, 1.4, 0.4, "Speed")}}});
    ASSERT_EQ(page->frames().size(), 2u);
    // Centred at 0 with a width of 0.5, the left half would lie outside; 0.25 puts the left edge
    // on the page's edge.
    EXPECT_DOUBLE_EQ(page->frames()[0]->center_x, 0.25);
    EXPECT_DOUBLE_EQ(page->frames()[1]->center_x,
                     0.7);  // wider than the page: centred at half its size
    // With a height of 0.4, a centre at 0.9 would reach 1.1; 1 - 0.2 = 0.8 brings the top edge to
    // the page's top.
    EXPECT_DOUBLE_EQ(page->frames()[1]->center_y, 0.8);
    // y counts upwards in the record: centre 0.8 of 500 px is 100 px from the top.
    EXPECT_EQ(page->frames()[1]->geometry().center().y(), 99);
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    const json saved = f.stored();
    EXPECT_EQ(saved["dash_type"], "freeform");
    // The clamped centre is saved, not the 0.0 that was in the record.
    EXPECT_EQ(saved["gauges"][0]["center_x"], 0.25);
    EXPECT_EQ(saved["gauges"][1]["config"]["Channel"]["channel"], "Speed");
    EXPECT_FALSE(page->empty_gauges());
    // The Speed frame is wider than the page, as its record says: it reaches out on the right.
    test::save_picture(*page, "page_freeform.png", {page->frames()[1]});
}

TEST(FreeformPage, DrawingOrder) {
    FreeformFixture f;
    auto page = f.page({{"dash_type", "freeform"},
                        {"gauges",
                         {frame(0.3, 0.5, 0.3, 0.3, "A"), frame(0.5, 0.5, 0.3, 0.3, "B"),
                          frame(0.7, 0.5, 0.3, 0.3, "C")}}});
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    const int saves = page->saves();
    // Spells the frames bottom first: the last letter is the frame on top.
    auto order = [&] {
        std::string out;
        for (auto* fr : page->frames()) out += channel_of(fr);
        return out;
    };
    // Nothing moves, so no save may be scheduled either; the count is compared after a full delay.
    page->update_z_index(page->frames()[2]->host(), "RAISE");  // already on top
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    EXPECT_EQ(order(), "ABC");
    EXPECT_EQ(page->saves(), saves);
    // C leaves the end and goes to the front: ABC becomes CAB.
    page->update_z_index(page->frames()[2]->host(), "LOWER TO BOTTOM");
    EXPECT_EQ(order(), "CAB");
    // Frame 1 is now A, and RAISE moves it one step only: CAB becomes CBA.
    page->update_z_index(page->frames()[1]->host(), "RAISE");
    EXPECT_EQ(order(), "CBA");
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    // Both moves fell within one delay, so they share a single save.
    EXPECT_EQ(page->saves(), saves + 1);
    EXPECT_EQ(f.stored()["gauges"][0]["config"]["Channel"]["channel"], "C");
}

// On screen the frames stack in the record's order, and a new gauge goes on top.
TEST(FreeformPage, FramesStackOnScreenInDrawingOrder) {
    FreeformFixture f;
    auto page = f.page({{"dash_type", "freeform"},
                        {"gauges",
                         {frame(0.4, 0.5, 0.4, 0.4, "A"), frame(0.5, 0.5, 0.4, 0.4, "B"),
                          frame(0.6, 0.5, 0.4, 0.4, "C")}}});
    auto top_at = [&](QPoint p) -> std::string {
        // childAt() returns the innermost widget under the point, often something inside a frame,
        // so the loop also accepts a frame that is an ancestor of it.
        QWidget* child = page->childAt(p);
        for (auto* fr : page->frames())
            if (child == fr || fr->isAncestorOf(child)) return channel_of(fr);
        return "";
    };
    // A covers x 200 to 600, B 300 to 700 and C 400 to 800. All three lie under x = 500, but only
    // A and B under x = 330, where B is the upper one.
    const QPoint centre(500, 250), left(330, 250);
    EXPECT_EQ(top_at(centre), "C");
    EXPECT_EQ(top_at(left), "B");
    page->update_z_index(page->frames()[0]->host(), "RAISE TO TOP");
    EXPECT_EQ(top_at(centre), "A");
    // A locked page refuses new gauges, so it is unlocked before one is added.
    page->set_locked(false);
    page->add_new_gauge();
    // A new frame starts in the middle at half the page's size, so it covers this point and must
    // now be the topmost there.
    QWidget* child = page->childAt(centre);
    EXPECT_TRUE(child == page->frames().back() || page->frames().back()->isAncestorOf(child));
}

TEST(FreeformPage, DraggingTheTopLeftHandleGrowsTheFrameAndKeepsTheOppositeEdges) {
    FreeformFixture f;
    auto page = f.page({{"dash_type", "freeform"},
                        {"locked", false},
                        {"gauges", {frame(0.5, 0.5, 0.4, 0.4, "RPM")}}});
    ui::FreeFrame* fr = page->frames()[0];
    const QRect before = fr->geometry();
    // Three pixels inside the corner, which is on the resize handle. The drag then goes from (3,
    // 3) to (-7, -7), 10 px outwards on both axes.
    QTest::mousePress(fr, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(page->gauge_editing());
    // Built by hand so that it reports the left button as held, which is what makes it a drag. The
    // button that caused the event is NoButton, as for any move.
    QMouseEvent move(QEvent::MouseMove, QPointF(-7, -7), fr->mapToGlobal(QPointF(-7, -7)),
                     Qt::NoButton, Qt::LeftButton, {});
    // sendEvent() delivers before it returns, so the move is handled ahead of the release.
    QApplication::sendEvent(fr, &move);
    QTest::mouseRelease(fr, Qt::LeftButton, {}, QPoint(-7, -7));
    EXPECT_FALSE(page->gauge_editing());
    const QRect after = fr->geometry();
    EXPECT_NEAR(after.width(), before.width() + 10, 1);
    EXPECT_NEAR(after.height(), before.height() + 10, 1);
    EXPECT_NEAR(after.right(), before.right(), 1);
    EXPECT_NEAR(after.bottom(), before.bottom(), 1);
    advance_gui(ui::UPDATE_CONFIG_DELAY_MS);
    // 400 px has become 410 of 1000, hence 0.41; the tolerance amounts to 2 px.
    EXPECT_NEAR(f.stored()["gauges"][0]["size_hint_x"].get<double>(), 0.41, 0.002);

    // Resizing stops at the minimum size.
    QTest::mousePress(fr, Qt::LeftButton, {}, QPoint(fr->width() - 3, fr->height() - 3));
    // Far past the opposite corner: a frame about 410 px wide is asked to shrink by about 907,
    // which would leave a negative width without the limit.
    QMouseEvent shrink(QEvent::MouseMove, QPointF(-500, -500), fr->mapToGlobal(QPointF(-500, -500)),
                       Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(fr, &shrink);
    QTest::mouseRelease(fr, Qt::LeftButton, {}, QPoint(-500, -500));
    EXPECT_GE(fr->width(), ui::MIN_GAUGE_SIZE);
    EXPECT_GE(fr->height(), ui::MIN_GAUGE_SIZE);
}

TEST(FreeformPage, AnUnlockedFrameShowsThroughItsGauge) {
    // Frames may overlap and, unlocked, tint the area behind their gauge:
    // gauges on a free page keep a see-through background.
    FreeformFixture f;
    auto page = f.page({{"dash_type", "freeform"},
                        {"locked", false},
                        {"gauges", {frame(0.5, 0.5, 0.4, 0.4, "RPM")}}});
    ui::GaugeHost* host = page->frames()[0]->host();
    ASSERT_TRUE(host->gauge());
    const QImage image = page->grab().toImage();
    // The gauge's own corner: outside the Digital tile's rounded corner.
    const QPoint corner = host->gauge()->mapTo(page.get(), QPoint(0, 0));
    // An opaque black background would give a lightness of 0 here; a value above 5 means the
    // frame's tint comes through.
    EXPECT_GT(image.pixelColor(corner).lightness(), 5);
}

TEST(FreeformPage, LockedPagesRefuseAndAnEmptyPageShowsTheNote) {
    FreeformFixture f;
    // There is no "gauges" key at all, which must restore as a page without frames.
    auto page = f.page({{"dash_type", "freeform"}, {"locked", true}});
    std::vector<QString> messages;
    page->on_brief_message = [&](const QString& m) { messages.push_back(m); };
    page->add_new_gauge();
    EXPECT_EQ(messages, std::vector<QString>{"Dashboard Locked"});
    EXPECT_TRUE(page->frames().empty());
    page->set_locked(false);
    page->add_new_gauge();
    ASSERT_EQ(page->frames().size(), 1u);
    EXPECT_DOUBLE_EQ(page->frames()[0]->center_x, 0.5);
    EXPECT_DOUBLE_EQ(page->frames()[0]->size_x, 0.5);
}

}  // namespace
}  // namespace dravik
