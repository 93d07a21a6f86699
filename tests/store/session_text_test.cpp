/*
 * Checks how a session's stored time becomes the age shown for it and part of a suggested export
 * file name. The tests compare against one fixed moment, so the results do not depend on the
 * current time.
 */
#include "store/session_text.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

namespace dravik {
namespace {

// 14 December 2026, 14:30:05 on the wall clock, stored without a zone.
const double kClubRace = static_cast<double>(
    QDateTime(QDate(2026, 12, 14), QTime(14, 30, 5), Qt::UTC).toSecsSinceEpoch());

TEST(SessionText, AgesReadAsTheSessionsDialogShowsThem) {
    // Ages are cut down to whole minutes, not rounded: 7290 seconds give 2 hours 1 min. Zero
    // minutes take the singular form.
    const struct {
        double seconds_ago;
        const char* text;
    } cases[] = {
        {0, "Just now"},
        {59.9, "Just now"},
        {-30, "Just now"},  // a clock a little ahead
        {60, "1 min ago"},
        {70, "1 min ago"},
        {119, "1 min ago"},
        {120, "2 mins ago"},
        {59 * 60 + 59, "59 mins ago"},
        {3600, "1 hour 0 min ago"},
        {90 * 60, "1 hour 30 mins ago"},
        {2 * 3600 + 60 + 30, "2 hours 1 min ago"},
        {86399, "23 hours 59 mins ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_age_text(kClubRace - c.seconds_ago, kClubRace), c.text) << c.seconds_ago;
}

TEST(SessionText, OldAndFutureDatesShowTheWallClockDateInTheLocale) {
    // The date format comes from the default locale, which is set back below for later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // The stored wall-clock time is shown as stored, whatever the machine's zone.
    qputenv("TZ", "America/New_York");
    // Exactly one day is the first age shown as a date; 86399 seconds still count in hours.
    const double a_day_later = kClubRace + 86400;
    EXPECT_EQ(session_age_text(kClubRace, a_day_later), "14/12/2026 14:30");
    EXPECT_EQ(session_age_text(kClubRace, kClubRace - 3600), "14/12/2026 14:30");
    qunsetenv("TZ");
    QLocale::setDefault(QLocale::c());
}

TEST(SessionText, ExportNamesAreCleanedOfPunctuationAndKeepLetters) {
    // Runs of spaces become one underscore, while outer spaces and punctuation disappear. An empty
    // name leaves just the underscore before the date.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"Club Race", "Club_Race_14_12_2026_14_30_05.log"},
        {"  Club   Race  ", "Club_Race_14_12_2026_14_30_05.log"},
        {"Q1: wet/dry (P3)!", "Q1_wetdry_P3_14_12_2026_14_30_05.log"},
        {"Nürburgring Øst Åre", "Nürburgring_Øst_Åre_14_12_2026_14_30_05.log"},
        {"鈴鹿 𠀋", "鈴鹿_𠀋_14_12_2026_14_30_05.log"},
        {"../../etc/passwd", "etcpasswd_14_12_2026_14_30_05.log"},
        {"", "_14_12_2026_14_30_05.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggested_export_name(c.name, kClubRace), c.file) << c.name;
}

}  // namespace
}  // namespace dravik
