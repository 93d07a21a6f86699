/*
 * Checks the preset browser's display rules as tables of inputs, then drives PresetPager by hand.
 * The pager tests replace time with a ManualClock and the service with PendingFetch, so a test
 * decides when the search delay ends and when, in what order or whether a request is answered.
 * Requests collect in server.calls, and answers go back through the done and failed callbacks
 * stored there. Clock and server are declared before the pager and so outlive it.
 */
#include "library/preset_browser_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library/preset_pager.h"

namespace dravik {
namespace {

using S = Star;

TEST(PresetBrowserRules, RatingsGoToTheNearestHalfStepTiesDown) {
    struct Case {
        double rating;
        double rounded;
        std::array<Star, 5> stars;
    } cases[] = {
        {3.7, 3.5, {S::full, S::full, S::full, S::half, S::empty}},
        {3.75, 3.5, {S::full, S::full, S::full, S::half, S::empty}},  // std::round gives 4
        {3.76, 4.0, {S::full, S::full, S::full, S::full, S::empty}},
        {4.8, 5.0, {S::full, S::full, S::full, S::full, S::full}},
        {4.25, 4.0, {S::full, S::full, S::full, S::full, S::empty}},
        {0.25, 0.0, {S::empty, S::empty, S::empty, S::empty, S::empty}},
        {0.26, 0.5, {S::half, S::empty, S::empty, S::empty, S::empty}},
        {0, 0.0, {S::empty, S::empty, S::empty, S::empty, S::empty}},
        {-2, 0.0, {S::empty, S::empty, S::empty, S::empty, S::empty}},
        {7, 5.0, {S::full, S::full, S::full, S::full, S::full}},
        {std::nan(""), 0.0, {S::empty, S::empty, S::empty, S::empty, S::empty}},
        {std::numeric_limits<double>::infinity(),
         0.0,
         {S::empty, S::empty, S::empty, S::empty, S::empty}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rounded_rating(c.rating), c.rounded) << c.rating;
        EXPECT_EQ(rating_stars(c.rating), c.stars) << c.rating;
    }
}

// The height is h * 350 / w, rounded, so small pictures are enlarged too: 100x50 becomes 350x175.
// For 5000x1 the result 0.07 would round to 0 and is raised to 1. A side of zero or less gives
// 0x0.
TEST(PresetBrowserRules, PreviewIs350WideInProportion) {
    struct Case {
        int w, h;
        PictureSize size;
    } cases[] = {
        {1024, 576, {350, 197}},  // 196.875
        {700, 400, {350, 200}},  {350, 350, {350, 350}}, {100, 50, {350, 175}},
        {5000, 1, {350, 1}},  // never 0 high
        {0, 100, {0, 0}},        {100, 0, {0, 0}},       {-5, 10, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto s = preview_size(c.w, c.h);
        EXPECT_EQ(s.width, c.size.width) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.size.height) << c.w << "x" << c.h;
    }
    EXPECT_EQ(preview_file_name("dvk_dash", "42", 1700000000.25),
              "preset_dvk_dash_42_1700000000.250000.jpg");
}

TEST(PresetBrowserRules, EmptyListTextsAndImageLimits) {
    EXPECT_EQ(no_presets_text(""), "No presets found! Try saving your first one.");
    EXPECT_EQ(no_presets_text("zz"), "No presets found!");

    // The scheme is matched without regard to case, but a host must follow it and nothing, not
    // even a space, may come before it.
    for (const char* ok : {"http://127.0.0.1:8/p.jpg", "https://x/y.png", "HTTPS://X/Y"})
        EXPECT_TRUE(is_fetchable_image_address(ok)) << ok;
    for (const char* bad : {"file:///etc/passwd", "ftp://x/y", "http://", "data:image/png;base64,",
                            "", "/local/path.png", "javascript:x", " http://x"})
        EXPECT_FALSE(is_fetchable_image_address(bad)) << bad;

    EXPECT_TRUE(image_size_allowed(350, 197));
    // 4096 x 2048 is 8388608 pixels. Twice that is refused although neither side exceeds 4096, so
    // sides and area are limited separately.
    EXPECT_TRUE(image_size_allowed(4096, 2048));
    EXPECT_FALSE(image_size_allowed(4096, 4096));  // too many pixels
    EXPECT_FALSE(image_size_allowed(5000, 10));    // too wide
    EXPECT_FALSE(image_size_allowed(0, 10));
    EXPECT_FALSE(image_size_allowed(10, -1));
}

// A list fetch that records each request and answers when the test says so.
struct PendingFetch {
    struct Call {
        PresetPageRequest request;
        PresetPageDone done;
        PresetPageFailed failed;
    };
    std::vector<Call> calls;
    // The returned function holds this, so the PendingFetch must stay in place and outlive the
    // pager that uses it. A request stays open until the test calls its done or failed.
    PresetPageFetch fetch() {
        return [this](const PresetPageRequest& r, PresetPageDone d, PresetPageFailed f) {
            calls.push_back({r, std::move(d), std::move(f)});
        };
    }
};

// next is the address of the following page; without it the page is the last one.
VantorPagedResponse page(const std::vector<std::string>& names,
                         std::optional<std::string> next = std::nullopt) {
    VantorPagedResponse p;
    for (const auto& n : names)
        p.payload.push_back(VantorRecord::from_json(
            VantorPreset::type(), {{"id", n}, {"URI", "/api/v1/presets/" + n}, {"name", n}}));
    p.next_uri = std::move(next);
    return p;
}

std::vector<std::string> names(const PresetPager& pager) {
    std::vector<std::string> out;
    for (const auto& r : pager.presets()) out.push_back(r.text("name"));
    return out;
}

TEST(PresetPager, ThreeKeystrokesMakeOneRequestHalfASecondAfterTheLast) {
    ManualClock clock;
    PendingFetch server;
    PresetPager pager(clock, server.fetch());
    int changes = 0;
    auto sub = pager.on_changed().subscribe_scoped([&] { ++changes; });

    // Each keystroke restarts the delay: the last one comes at 400 ms, so nothing has been sent at
    // 899 ms and one request goes out at 900 ms.
    pager.set_search("a");
    clock.advance(200);
    pager.set_search("ab");
    clock.advance(200);
    pager.set_search("abc");
    clock.advance(499);
    EXPECT_TRUE(server.calls.empty());
    clock.advance(1);
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].request.search, "abc");
    EXPECT_EQ(server.calls[0].request.address, "");
    EXPECT_EQ(pager.status(), PresetPager::Status::loading);

    server.calls[0].done(page({}));
    EXPECT_EQ(pager.status(), PresetPager::Status::loaded);
    EXPECT_EQ(pager.empty_text(), "No presets found!");  // searched: no saving hint
    EXPECT_GE(changes, 2);

    // An overlong search is cut to the limit, not refused.
    pager.set_search(std::string(80, 'x'));
    EXPECT_EQ(pager.search().size(), PresetPager::MAX_SEARCH_LENGTH);
}

TEST(PresetPager, PagesOfAnOlderSearchAreDropped) {
    ManualClock clock;
    PendingFetch server;
    PresetPager pager(clock, server.fetch());
    pager.reload();
    pager.set_search("new");
    clock.advance(PresetPager::SEARCH_DELAY_MS);
    ASSERT_EQ(server.calls.size(), 2u);
    // The newer search is answered first, so call 0 comes in when its search is no longer current.
    // Neither its page, its next address nor its failure may reach the list.
    server.calls[1].done(page({"new1"}, "http://h/p?start=10"));
    server.calls[0].done(page({"old1", "old2"}, "http://h/old?start=10"));  // late, dropped
    server.calls[0].failed("late failure");                                 // dropped too
    EXPECT_EQ(names(pager), std::vector<std::string>{"new1"});
    EXPECT_EQ(pager.status(), PresetPager::Status::loaded);

    pager.scrolled_to(0.95);
    ASSERT_EQ(server.calls.size(), 3u);
    EXPECT_EQ(server.calls[2].request.address, "http://h/p?start=10");
    EXPECT_EQ(server.calls[2].request.search, "new");
}

TEST(PresetPager, NextPageOnlyInTheLastTenthWhenOneExistsAndNothingLoads) {
    ManualClock clock;
    PendingFetch server;
    PresetPager pager(clock, server.fetch());
    pager.reload();
    pager.scrolled_to(1.0);  // still loading the first page
    ASSERT_EQ(server.calls.size(), 1u);
    server.calls[0].done(page({"a", "b"}, "http://h/2"));
    pager.scrolled_to(0.85);
    EXPECT_EQ(server.calls.size(), 1u);
    // 0.9 itself already counts as the last tenth.
    pager.scrolled_to(0.9);
    pager.scrolled_to(0.99);  // the second page is on its way
    ASSERT_EQ(server.calls.size(), 2u);
    server.calls[1].done(page({"c"}));  // the last page
    EXPECT_EQ(names(pager), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(pager.has_next_page());
    pager.scrolled_to(1.0);
    EXPECT_EQ(server.calls.size(), 2u);
}

TEST(PresetPager, RetrySendsTheFailedRequestAgain) {
    ManualClock clock;
    PendingFetch server;
    PresetPager pager(clock, server.fetch());
    pager.reload();
    server.calls[0].done(page({"a"}, "http://h/2"));
    pager.scrolled_to(1.0);
    server.calls[1].failed("connection refused");
    EXPECT_EQ(pager.status(), PresetPager::Status::failed);
    EXPECT_EQ(pager.error(), "connection refused");
    pager.scrolled_to(1.0);  // a failed list waits for RETRY
    EXPECT_EQ(server.calls.size(), 2u);
    // Only the failed page is asked for again; the page already loaded stays, so the list ends as
    // a, b.
    pager.retry();
    ASSERT_EQ(server.calls.size(), 3u);
    EXPECT_EQ(server.calls[2].request.address, "http://h/2");
    server.calls[2].done(page({"b"}));
    EXPECT_EQ(names(pager), (std::vector<std::string>{"a", "b"}));
    // The text depends on the search alone, not on whether the list has entries.
    EXPECT_EQ(pager.empty_text(), "No presets found! Try saving your first one.");
}

TEST(PresetPager, AnswersAfterThePagerIsGoneAreIgnored) {
    ManualClock clock;
    PendingFetch server;
    {
        PresetPager pager(clock, server.fetch());
        pager.reload();
        pager.set_search("x");
    }
    clock.advance(1000);  // the search timer went with the pager
    // The one call is the reload; the search for x was still waiting when the pager was destroyed.
    // The callbacks of that call must then do nothing, since their pager no longer exists.
    ASSERT_EQ(server.calls.size(), 1u);
    server.calls[0].done(page({"a"}));
    server.calls[0].failed("late");
}

}  // namespace
}  // namespace dravik
