#include "ui/foundation/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "core/logging.h"

namespace dravik::ui {

namespace {

// Where Debian's fonts-font-awesome puts the font.
const char* const kIconFontPaths[] = {
    "/usr/share/fonts-font-awesome/fonts/FontAwesome.otf",
    "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf",
    "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf",
};

QString& icon_family() {
    static QString family;
    return family;
}

Clock* installed_clock = nullptr;

}  // namespace

QColor to_qcolor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

void fill_background(QWidget& widget, const QColor& color) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
}

QColor composited_over(const Rgba& c, const QColor& below) {
    const double a = std::clamp(c.a, 0.0, 1.0);
    auto mix = [a](double top, float under) {
        return static_cast<float>(std::clamp(top * a + under * (1 - a), 0.0, 1.0));
    };
    return QColor::fromRgbF(mix(c.r, below.redF()), mix(c.g, below.greenF()),
                            mix(c.b, below.blueF()));
}

void load_app_fonts() {
    static bool tried = false;
    if (tried) return;
    tried = true;
    for (const char* path : kIconFontPaths) {
        if (!QFile::exists(QString::fromLatin1(path))) continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        const auto families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            icon_family() = families.front();
            return;
        }
    }
    log::warning(
        "UI: the icon font (Debian package fonts-font-awesome) is not installed; icons will not "
        "show");
}

bool icon_font_loaded() { return !icon_family().isEmpty(); }

QFont icon_font(int pixel_size) {
    load_app_fonts();
    QFont font(icon_family().isEmpty() ? QStringLiteral("FontAwesome") : icon_family());
    font.setPixelSize(std::max(1, pixel_size));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QFont text_font(int pixel_size, bool light) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, pixel_size));
    if (light) font.setWeight(QFont::Light);
    return font;
}

QFont mono_font(int pixel_size) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(std::max(1, pixel_size));
    font.setStyleHint(QFont::Monospace);
    return font;
}

QString icon_text(char32_t code) { return QString::fromUcs4(&code, 1); }

void apply_app_style(QApplication& app) {
    load_app_fonts();
    app.setFont(text_font(14));
    QPalette p;
    const QColor background = to_qcolor(ColorScheme::get_dark_background());
    const QColor text = to_qcolor(ColorScheme::get_light_primary_text());
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, to_qcolor(ColorScheme::get_medium_background()));
    p.setColor(QPalette::AlternateBase, background);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, to_qcolor(ColorScheme::get_medium_background()));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, to_qcolor(ColorScheme::get_accent()));
    p.setColor(QPalette::HighlightedText, to_qcolor(ColorScheme::get_dark_primary_text()));
    p.setColor(QPalette::PlaceholderText, to_qcolor(ColorScheme::get_secondary_text()));
    p.setColor(QPalette::Disabled, QPalette::Text, to_qcolor(ColorScheme::get_secondary_text()));
    p.setColor(QPalette::Disabled, QPalette::ButtonText,
               to_qcolor(ColorScheme::get_secondary_text()));
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               to_qcolor(ColorScheme::get_secondary_text()));
    app.setPalette(p);
}

Clock& ui_clock() {
    if (installed_clock) return *installed_clock;
    static QtClock fallback;  // first used on the GUI thread
    return fallback;
}

void set_ui_clock(Clock* clock) { installed_clock = clock; }

namespace {
std::string& resource_dir_storage() {
    static std::string dir = ".";
    return dir;
}
}  // namespace

const std::string& ui_resource_dir() { return resource_dir_storage(); }
void set_ui_resource_dir(std::string dir) { resource_dir_storage() = std::move(dir); }

// The largest font of the family whose text fits the box (height share first).
// Fitting measures text, which is slow at 50 updates a second, so results are
// kept by the text's shape (digits count alike) and the box: a changing value
// of the same width reuses its font, and its glyphs stay in the glyph cache.
QFont fitted_font(const QString& text, const QRectF& box, bool bold, double height_share) {
    QString shape = text.isEmpty() ? QStringLiteral("0") : text;
    for (auto& c : shape)
        if (c.isDigit()) c = QLatin1Char('0');
    const QString key = shape + QLatin1Char('|') + QString::number(qRound(box.width())) +
                        QLatin1Char('x') + QString::number(qRound(box.height())) +
                        (bold ? QLatin1Char('b') : QLatin1Char('n')) +
                        QString::number(height_share);
    static QHash<QString, QFont> cache;
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QFont font = text_font(std::max(6, static_cast<int>(box.height() * height_share * 0.8)));
    font.setBold(bold);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(shape);
    if (width > box.width() * 0.95 && width > 0)
        font.setPixelSize(
            std::max(6, static_cast<int>(font.pixelSize() * box.width() * 0.95 / width)));
    if (cache.size() > 4096) cache.clear();  // bounded: sizes change only on resizes
    cache.insert(key, font);
    return font;
}

}  // namespace dravik::ui
