/*
 * Gives widgets their fonts, colours and style sheet, and holds the clock and resource directory
 * the interface shares. apply_app_style sets the application's font and palette from ColorScheme,
 * while the role functions apply one sheet whose rules select on a widget's "role" property.
 * Fonts, sheet, fallback clock and fitted sizes are each made on first use and kept in statics.
 * The font functions need a running QApplication.
 */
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

// Empty until load_app_fonts succeeds; icon_font_loaded and icon_font both read that as "no icon
// font".
QString& icon_family() {
    static QString family;
    return family;
}

// Not owned. Null means ui_clock hands out its own fallback.
Clock* installed_clock = nullptr;

}  // namespace

QColor to_qcolor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

void fill_background(QWidget& widget, const QColor& color) {
    // A plain child widget does not paint its Window colour by itself; without this the palette
    // change below would not show on it.
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
}

// Gives the opaque colour seen when c lies over below, whose own alpha is ignored. A component of
// 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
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
    // Set before the search, so a missing font costs one search and one warning, not one for every
    // icon_font call.
    tried = true;
    for (const char* path : kIconFontPaths) {
        if (!QFile::exists(QString::fromLatin1(path))) continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        // A file that Qt cannot load gives id -1 and an empty family list, so the loop goes on to
        // the next path.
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
    // Without a loaded file the font is still asked for by name, in case the system knows it.
    QFont font(icon_family().isEmpty() ? QStringLiteral("FontAwesome") : icon_family());
    font.setPixelSize(std::max(1, pixel_size));
    // Without merging, Qt does not take a missing icon's glyph from some other font.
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
    // If the named family is missing, the hint steers Qt to another fixed-width font, so columns
    // still line up.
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
    // setColor without a group writes all groups, so the Disabled colours must come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, to_qcolor(ColorScheme::get_secondary_text()));
    p.setColor(QPalette::Disabled, QPalette::ButtonText,
               to_qcolor(ColorScheme::get_secondary_text()));
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               to_qcolor(ColorScheme::get_secondary_text()));
    app.setPalette(p);
}

namespace {
// Built once, with the scheme's colours at the first call; colours changed later do not reach it.
// role_sheet_above also relies on this one text to recognise the sheet on other widgets.
const QString& role_sheet() {
    static const QString sheet = app_style_sheet();
    return sheet;
}
}  // namespace

void set_role(QWidget& widget, const char* role) {
    // The sheet goes on the widget, not on the application: an application
    // sheet would stop every widget taking its parent's palette (a page's
    // black background would no longer reach its gauges).
    widget.setProperty("role", QString::fromLatin1(role));
    // The property is set first because Qt matches [role="..."] when a sheet is applied, not when
    // the property changes. Applying the sheet again makes a new role show on a widget that
    // already had one.
    widget.setStyleSheet(role_sheet());
}

namespace {
// The search starts at the parent, so a sheet on the widget itself does not count. Only an
// ancestor whose whole sheet equals this text is found.
bool role_sheet_above(const QWidget& widget) {
    for (const QWidget* p = widget.parentWidget(); p; p = p->parentWidget())
        if (p->styleSheet() == role_sheet()) return true;
    return false;
}
}  // namespace

// Called on a container, this lets the widgets below it share one sheet. Calls to set_role_within
// further down then need to set only the property.
void apply_role_sheet(QWidget& root) {
    if (!role_sheet_above(root)) root.setStyleSheet(role_sheet());
}

void set_role_within(QWidget& widget, const char* role) {
    widget.setProperty("role", QString::fromLatin1(role));
    // The widget should already have its parent here, or no sheet is found above and it gets its
    // own. Where one is found, only the property was set, so a role changed after the widget was
    // first styled needs a repolish to show.
    if (!role_sheet_above(widget)) widget.setStyleSheet(role_sheet());
}

QString app_style_sheet() {
    // QColor::name gives "#rrggbb" without alpha, so scheme colours enter the sheet opaque; its
    // translucent backgrounds are written out as rgba values.
    const auto name = [](const Rgba& c) { return to_qcolor(c).name(); };
    // %1..%9: the scheme's colours; a rule without a widget type applies to
    // the widget and everything in it.
    return QStringLiteral(
               "QPushButton[role=\"home-tile\"] { background: %3; color: white; border: none;"
               " border-radius: 6px; font-size: 26px; text-align: left; padding-left: 28px; }"
               "QPushButton[role=\"home-tile\"]:pressed { background: %4; }"
               "QPushButton[role=\"home-tile\"]:disabled { background: %2; color: %5; }"
               "QPushButton[role=\"menu-row\"] { background: transparent; color: white;"
               " border: none; text-align: left; padding: 12px 20px; }"
               "QPushButton[role=\"menu-row\"]:pressed { background: %4; }"
               "QPushButton[role=\"menu-row\"]:disabled { color: %5; }"
               "QPushButton[role=\"dialog-button\"] { background: %6; color: white; border: none;"
               " border-radius: 3px; padding: 8px 18px; font-weight: bold; min-width: 90px; }"
               "QPushButton[role=\"dialog-button\"]:pressed { background: %7; }"
               "QPushButton[role=\"dialog-button\"]:disabled { background: %3; color: %5; }"
               "QPushButton[role=\"step-button\"] { background: %6; color: white; border: none;"
               " border-radius: 3px; }"
               "QPushButton[role=\"step-button\"]:disabled { background: %3; color: %5; }"
               "QPushButton[role=\"value-button\"] { background: %2; color: white;"
               " border: 1px solid %8; }"
               "QPushButton[role=\"confirm-button\"] { background: %6; color: white; border: none;"
               " padding: 6px 16px; font-weight: bold; }"
               "QPushButton[role=\"add-button\"] { background: %7; color: white; border: none;"
               " padding: 10px; }"
               "*[role=\"notice\"] { background: rgba(13, 13, 13, 220); color: white;"
               " padding: 8px 18px; border-radius: 6px; }"
               "*[role=\"brief\"] { background: rgba(13, 13, 13, 200); color: white;"
               " padding: 8px 20px; border-radius: 6px; }"
               "*[role=\"secondary-text\"] { color: %5; }"
               "*[role=\"primary-text\"] { color: white; }"
               "*[role=\"accent-text\"] { color: %1; }"
               "*[role=\"error-text\"] { color: %9; }"
               "*[role=\"section-heading\"] { color: #00BCD4; padding-top: 6px; }"
               "*[role=\"overlay-title\"] { color: white; background: transparent; }"
               "*[role=\"gauge-strip\"], *[role=\"gauge-strip\"] * {"
               " background: rgba(26, 26, 26, 200); border-radius: 4px; }"
               "QListWidget[role=\"picker-list\"] { background: %2; color: white; border: none; }"
               "QListWidget[role=\"picker-list\"]::item { padding: 6px; }"
               "QListWidget[role=\"picker-list\"]::item:selected { background: %4; color: white; }"
               "QListWidget[role=\"file-list\"] { background: %2; color: white;"
               " border: 1px solid %8; }"
               "QListWidget[role=\"file-list\"]::item { padding: 4px; }"
               "QListWidget[role=\"file-list\"]::item:selected { background: %4; color: white; }"
               "*[role=\"editor-tabs\"] QTabBar::tab { background: %2; color: white;"
               " padding: 6px 14px; }"
               "*[role=\"editor-tabs\"] QTabBar::tab:selected { background: %4; }"
               "*[role=\"text-field\"] { background: %2; color: white; border: 1px solid %1;"
               " padding: 4px; }"
               "QProgressBar[role=\"progress\"] { background: %2; border: none; height: 10px; }"
               "QProgressBar[role=\"progress\"]::chunk { background: %1; }")
        .arg(name(ColorScheme::get_accent()), name(ColorScheme::get_dark_background()),
             name(ColorScheme::get_medium_background()), name(ColorScheme::get_medium_accent()),
             name(ColorScheme::get_secondary_text()), name(ColorScheme::get_primary()),
             name(ColorScheme::get_dark_primary()), name(ColorScheme::get_divider()),
             name(ColorScheme::get_alert()));
}

Clock& ui_clock() {
    // Looked up on every call, so a clock installed later serves later calls, while a reference
    // taken earlier still points to the former one.
    if (installed_clock) return *installed_clock;
    static QtClock fallback;  // first used on the GUI thread
    return fallback;
}

// Null brings back the fallback. The caller keeps ownership and must replace or clear the pointer
// before destroying the clock.
void set_ui_clock(Clock* clock) { installed_clock = clock; }

namespace {
std::string& resource_dir_storage() {
    static std::string dir = ".";
    return dir;
}
}  // namespace

// The reference is to the stored string itself, so it shows a directory set later; copy it to keep
// the old one.
const std::string& ui_resource_dir() { return resource_dir_storage(); }
void set_ui_resource_dir(std::string dir) { resource_dir_storage() = std::move(dir); }

// The largest font of the family whose text fits the box (height share first).
// Fitting measures text, which is slow at 50 updates a second, so results are
// kept by the text's shape (digits count alike) and the box: a changing value
// of the same width reuses its font, and its glyphs stay in the glyph cache.
QFont fitted_font(const QString& text, const QRectF& box, bool bold, double height_share) {
    // "12.5" and "47.3" both become "00.0" and share one cache entry. Empty text is measured as
    // "0", so it still gets a usable font.
    QString shape = text.isEmpty() ? QStringLiteral("0") : text;
    for (auto& c : shape)
        if (c.isDigit()) c = QLatin1Char('0');
    // Everything that affects the size is in the key. The box is rounded to whole pixels, so
    // widths of 99.8 and 100.2 share an entry.
    const QString key = shape + QLatin1Char('|') + QString::number(qRound(box.width())) +
                        QLatin1Char('x') + QString::number(qRound(box.height())) +
                        (bold ? QLatin1Char('b') : QLatin1Char('n')) +
                        QString::number(height_share);
    // Shared by all callers and without a lock, so calls must stay on one thread.
    static QHash<QString, QFont> cache;
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QFont font = text_font(std::max(6, static_cast<int>(box.height() * height_share * 0.8)));
    // This sets the weight to bold or normal, replacing whichever weight text_font chose.
    font.setBold(bold);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(shape);
    // The height gives the first size and the width can only shrink it. A box 100 wide and 50 high
    // with share 1 starts at 40 px; if the text measures 200, the size becomes 40 * 100 * 0.95 /
    // 200 = 19 px. The floor of 6 px wins in tiny boxes, where text may then be wider than the
    // box.
    if (width > box.width() * 0.95 && width > 0)
        font.setPixelSize(
            std::max(6, static_cast<int>(font.pixelSize() * box.width() * 0.95 / width)));
    if (cache.size() > 4096) cache.clear();  // bounded: sizes change only on resizes
    cache.insert(key, font);
    return font;
}

}  // namespace dravik::ui
