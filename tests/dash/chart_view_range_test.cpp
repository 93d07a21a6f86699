// The visible range of a chart under sequences of wheel steps, pans and new data.
#include "dash/chart_view_range.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace dravik {
namespace {

struct Action {
    char kind;  // 'w' wheel (steps at fraction), 'p' pan by, 'f' full range becomes
    // b matters for the wheel alone; the other two kinds leave it at 0.
    double a, b;
};

TEST(ChartViewRange, StaysInsideTheDataAndNeverInverts) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Action> actions;
        double start, end;  // expected at the end (NaN: only the invariants)
    };
    // On a full range of 100 a wheel step takes 2 off the span, shared out by the fraction: at 0.5
    // one from each end, at 0 both from the right. Ten steps at fraction 1 leave 20 to 100; that
    // view touches the end, so when the full range grows to 120 it moves to 40 to 120 and keeps
    // its span of 80.
    const Case cases[] = {
        {"one step in, centred", {{'w', 1, 0.5}}, 1, 99},
        {"one step in at the left edge keeps the left end", {{'w', 1, 0}}, 0, 98},
        {"in and out again", {{'w', 3, 0.25}, {'w', -3, 0.25}}, 0, 100},
        {"out beyond everything", {{'w', -50, 0.5}}, 0, 100},
        {"far in never inverts", {{'w', 500, 0.3}}, NaN, NaN},
        {"far in then pan past the end", {{'w', 40, 0.5}, {'p', 1000, 0}}, 80, 100},
        {"pan past the start", {{'w', 10, 0.5}, {'p', -1000, 0}}, 0, 80},
        {"fractions outside the plot", {{'w', 5, -3}, {'w', 5, 7}}, NaN, NaN},
        {"nonsense steps ignored", {{'w', NaN, 0.5}, {'p', NaN, 0}}, 0, 100},
        {"live data extends a full view", {{'f', 150, 0}}, 0, 150},
        {"a zoomed view at the end follows it", {{'w', 10, 1}, {'f', 120, 0}}, 40, 120},
        {"a zoomed view in the middle stays", {{'w', 10, 0.5}, {'f', 300, 0}}, 10, 90},
        {"the data shrinks under the view", {{'w', 10, 0.5}, {'p', -5, 0}, {'f', 50, 0}}, 5, 50},
        {"no data at all", {{'f', 0, 0}, {'w', 3, 0.5}, {'p', 4, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        ChartViewRange view;
        view.set_full(100);
        for (const Action& a : c.actions) {
            if (a.kind == 'w')
                view.wheel(a.a, a.b);
            else if (a.kind == 'p')
                view.pan(a.a);
            else
                view.set_full(a.a);
            // Checked after each action rather than once at the end, so that a later action can't
            // hide a broken state in between.
            ASSERT_GE(view.start(), 0) << c.name;
            ASSERT_LE(view.end(), view.full()) << c.name;
            ASSERT_LE(view.start(), view.end()) << c.name;
            // Without data the range is 0 to 0, so a positive span can't be demanded then.
            if (view.full() > 0) {
                ASSERT_GT(view.span(), 0) << c.name;
            }
        }
        // NaN isn't equal to itself, so this skips the cases that state no end position.
        if (c.start == c.start) {
            EXPECT_NEAR(view.start(), c.start, 1e-9) << c.name;
            EXPECT_NEAR(view.end(), c.end, 1e-9) << c.name;
        }
    }
}

TEST(ChartViewRange, ZoomKeepsTheMarkersPlace) {
    ChartViewRange view;
    view.set_full(1000);
    // At a fifth of 0 to 1000 this is 200; zooming about the same fraction must leave 200 there.
    const double marker = view.at_fraction(0.2);
    view.wheel(7, 0.2);
    EXPECT_NEAR(view.at_fraction(0.2), marker, 1e-9);
    EXPECT_LT(view.span(), 1000);
}

}  // namespace
}  // namespace dravik
