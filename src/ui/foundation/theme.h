#pragma once
// The look every screen shares: palette colours as QColor, the text, light and
// mono fonts, the icon font (Debian's fonts-font-awesome, loaded from where the
// package installs it), and the GUI clock the foundation's delays run on.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <string>

#include "core/clock.h"
#include "dash/colors.h"

class QApplication;
class QWidget;

namespace dravik::ui {

QColor to_qcolor(const Rgba& color);
// The opaque colour a translucent one shows as over an opaque `below`.
QColor composited_over(const Rgba& color, const QColor& below);
// Fills the widget's background with the colour; its children take it as
// their window colour.
void fill_background(QWidget& widget, const QColor& color);

// Registers the icon font; logs once when the package is missing (icons then
// show as empty boxes, everything else works). Safe to call more than once.
void load_app_fonts();
bool icon_font_loaded();
QFont icon_font(int pixel_size);
QFont text_font(int pixel_size, bool light = false);
QFont mono_font(int pixel_size);
// The largest text font whose text fits the box, filling `height_share` of
// its height at most. Kept by the text's shape (digits alike) and the box,
// so a value changing 50 times a second is not measured each time.
QFont fitted_font(const QString& text, const QRectF& box, bool bold, double height_share = 1.0);
QString icon_text(char32_t code);

// The dark theme: palette and default font.
void apply_app_style(QApplication& app);

// Style roles: the stylesheet gives each role its colours and shape, so a
// screen says what a widget is and the look stays in one place.
namespace roles {
inline constexpr const char* HOME_TILE = "home-tile";            // a home page button
inline constexpr const char* MENU_ROW = "menu-row";              // a main menu row
inline constexpr const char* DIALOG_BUTTON = "dialog-button";    // a pop-up's answer
inline constexpr const char* STEP_BUTTON = "step-button";        // minus / plus of a value
inline constexpr const char* VALUE_BUTTON = "value-button";      // the value between them
inline constexpr const char* CONFIRM_BUTTON = "confirm-button";  // a help bubble's answer
inline constexpr const char* ADD_BUTTON = "add-button";          // adds a row or a group
inline constexpr const char* NOTICE = "notice";                  // a short notice over a screen
inline constexpr const char* BRIEF = "brief";                    // the dashboard's page name
inline constexpr const char* SECONDARY_TEXT = "secondary-text";
inline constexpr const char* PRIMARY_TEXT = "primary-text";
inline constexpr const char* ACCENT_TEXT = "accent-text";
inline constexpr const char* ERROR_TEXT = "error-text";
inline constexpr const char* SECTION_HEADING = "section-heading";
inline constexpr const char* OVERLAY_TITLE = "overlay-title";  // a title drawn over a gauge
inline constexpr const char* GAUGE_STRIP = "gauge-strip";      // a translucent strip of controls
inline constexpr const char* PICKER_LIST = "picker-list";
inline constexpr const char* FILE_LIST = "file-list";
inline constexpr const char* EDITOR_TABS = "editor-tabs";
inline constexpr const char* TEXT_FIELD = "text-field";
inline constexpr const char* PROGRESS = "progress";
}  // namespace roles

// Gives the widget a style role (the dynamic property `role`) and the
// application stylesheet, whose rules select by role.
void set_role(QWidget& widget, const char* role);
// The application stylesheet: one rule set per role.
QString app_style_sheet();
// For large editors: the sheet once on an editor's root (unless a widget
// above already has it), and on the widgets below it only their role, which
// the sheet above styles (set_role when none has it). The sheet is then
// parsed once for the editor instead of once per widget. For widgets that
// stay below their parent.
void apply_role_sheet(QWidget& root);
void set_role_within(QWidget& widget, const char* role);

// The clock that runs the foundation's delays (answer delays, time-outs,
// fades). The application installs its GUI clock; tests install a ManualClock.
Clock& ui_clock();
void set_ui_clock(Clock* clock);
// The folder holding defaults/ and resource/ (shipped panels, help texts).
const std::string& ui_resource_dir();
void set_ui_resource_dir(std::string dir);

// Common icon code points.
namespace icons {
inline constexpr char32_t PLUS_CIRCLE = 0xF055;
inline constexpr char32_t COG = 0xF013;
inline constexpr char32_t LOCK = 0xF023;
inline constexpr char32_t LOCK_OPEN = 0xF3C1;  // not in the packaged font: drawn by IconButton
inline constexpr char32_t TIMES = 0xF00D;
inline constexpr char32_t INSERT_ROW = 0xF03C;
inline constexpr char32_t OPEN = 0xF07C;
inline constexpr char32_t SAVE = 0xF0C7;
inline constexpr char32_t READ = 0xF093;
inline constexpr char32_t WRITE = 0xF019;
inline constexpr char32_t BARS = 0xF0C9;       // menu
inline constexpr char32_t DASHBOARD = 0xF0E4;  // gauge
inline constexpr char32_t LINE_CHART = 0xF201;
inline constexpr char32_t COGS = 0xF085;
inline constexpr char32_t INFO_CIRCLE = 0xF05A;
inline constexpr char32_t SIGN_OUT = 0xF08B;    // exit
inline constexpr char32_t DOT_CIRCLE = 0xF192;  // record
inline constexpr char32_t CROSSHAIRS = 0xF05B;  // GPS
inline constexpr char32_t CLOUD_UPLOAD = 0xF0EE;
inline constexpr char32_t DOWNLOAD = 0xF019;  // data received
inline constexpr char32_t CHEVRON_LEFT = 0xF053;
inline constexpr char32_t CHEVRON_RIGHT = 0xF054;
inline constexpr char32_t PENCIL = 0xF040;  // edit
inline constexpr char32_t TRASH = 0xF1F8;   // delete
}  // namespace icons

}  // namespace dravik::ui
