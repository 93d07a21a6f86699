#include "store/session_text.h"

#include <fmt/format.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <ctime>

namespace dravik {
namespace {

// Local wall-clock seconds read back without a time zone: they already are local.
QDateTime wall_clock(double seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
}

const char* plural(long long shown) { return shown > 1 ? "s" : ""; }

}  // namespace

std::string session_age_text(double date, double now) {
    const double age = now - date;
    if (age >= -60 && age < 60) return "Just now";
    if (age > 0 && age < 3600) {
        const auto minutes = static_cast<long long>(age / 60);
        return fmt::format("{} min{} ago", minutes, plural(minutes));
    }
    if (age > 0 && age < 86400) {
        const auto hours = static_cast<long long>(age / 3600);
        const auto minutes = static_cast<long long>((age - hours * 3600) / 60);
        return fmt::format("{} hour{} {} min{} ago", hours, plural(hours), minutes,
                           plural(minutes));
    }
    // The wall-clock date is shown as it was stored, so the locale formats
    // it as a date-time without a zone of its own.
    const QDateTime when = wall_clock(date);
    return QLocale()
        .toString(QDateTime(when.date(), when.time()), QLocale::ShortFormat)
        .toStdString();
}

std::string suggested_export_name(const std::string& session_name, double now) {
    const QDateTime when = wall_clock(now);
    QString name =
        QString::fromStdString(session_name).trimmed() + "_" + when.toString("dd_MM_yyyy_HH_mm_ss");
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    name.replace(blanks, QStringLiteral("_"));
    // By code point, so letters outside the basic plane are kept whole.
    QList<char32_t> kept;
    for (const char32_t c : name.toUcs4())
        if (QChar::isLetterOrNumber(c) || c == U'_' || QChar::isSpace(c)) kept.append(c);
    return QString::fromUcs4(kept.data(), kept.size()).toStdString() + ".log";
}

std::string session_date_text(std::optional<double> date) {
    if (!date) return {};
    const std::time_t seconds = static_cast<std::time_t>(std::floor(*date));
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace dravik
