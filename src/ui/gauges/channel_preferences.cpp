/*
 * Edits one channel's override as a JSON object in a form and shows that form, with an optional
 * alert rules tab, in a popup. The view's constructor first repairs the stored object, and later
 * reads rely on the types it leaves there. Field handlers write to override_ first, then
 * sync_fields copies the stored limits back to the widgets. Edits reach the caller on SAVE, when
 * the popup's callback passes the object to on_done and then stores the alert rules. The defaults
 * button bypasses the form and answers with an empty optional.
 */
#include "ui/gauges/channel_preferences.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/dravik_user_prefs.h"
#include "dash/colors.h"
#include "dash/gauge_overrides.h"
#include "live/alert_prefs.h"
#include "ui/alerts/alert_rules_view.h"
#include "ui/foundation/color_picker_view.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// A missing key, a value that is not a number, and a NaN or infinity all give the fallback, so the
// result can go into min, max and clamp unchecked.
double number_or(const nlohmann::json& o, const char* key, double fallback) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : fallback;
}

// Accepts only an array of exactly four numbers, taken in order. Anything else, such as a
// three-number array or null, becomes opaque white.
Rgba colour_of(const nlohmann::json& value) {
    if (value.is_array() && value.size() == 4 &&
        std::all_of(value.begin(), value.end(),
                    [](const nlohmann::json& c) { return c.is_number(); }))
        return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                value[3].get<double>()};
    return {1, 1, 1, 1};
}

}  // namespace

ChannelOverridesView::ChannelOverridesView(const nlohmann::json& stored, const ChannelMeta* meta,
                                           bool colour_override, QWidget* parent)
    : QWidget(parent), override_(filled_override_object(stored, meta)) {
    // A stored value of the wrong type is replaced by what the channel itself says.
    const nlohmann::json defaults = filled_override_object(nlohmann::json::object(), meta);
    // The defaults come from an empty stored object and the same meta, so they hold what the
    // channel gives when nothing was saved.
    override_["min_value"] = number_or(override_, "min_value", defaults["min_value"].get<double>());
    override_["max_value"] = number_or(override_, "max_value", defaults["max_value"].get<double>());
    // The cast drops the fraction before the clamp: a stored 2.9 becomes 2 and a stored -3 becomes
    // 0.
    override_["precision"] = std::clamp(static_cast<int>(number_or(override_, "precision", 2)), 0,
                                        MAX_OVERRIDE_PRECISION);
    if (!override_["autoselect_color"].is_boolean()) override_["autoselect_color"] = true;
    // Passing the value through colour_of replaces an unreadable colour with white, so override_
    // always holds one that colour_of can read back.
    override_["base_color"] = colour_of(override_["base_color"]).to_json();

    auto* form = new QFormLayout(this);
    form->setVerticalSpacing(10);
    min_ = new SpinValueField(this);
    max_ = new SpinValueField(this);
    precision_ = new SpinValueField(this);
    min_->setObjectName(QStringLiteral("Min value"));
    max_->setObjectName(QStringLiteral("Max value"));
    precision_->setObjectName(QStringLiteral("Precision"));
    precision_->set_bounds(0, MAX_OVERRIDE_PRECISION);
    precision_->set_step_value(1);
    precision_->set_precision(0);
    precision_->set_value(override_["precision"].get<int>());
    form->addRow(plain_label(QStringLiteral("Min value"), this), min_);
    form->addRow(plain_label(QStringLiteral("Max value"), this), max_);
    form->addRow(plain_label(QStringLiteral("Precision"), this), precision_);
    // Runs before the connections below, so this first fill does not reach the handlers. It needs
    // the repaired numbers in override_ and both limit fields to exist.
    sync_fields();

    // Min stays at or below max, max at or above min.
    connect(min_, &SpinValueField::value_changed, this, [this](double v) {
        // With a stored max of 100, entering 120 stores 100, and sync_fields then puts 100 back in
        // the field.
        const double max = override_["max_value"].get<double>();
        override_["min_value"] = std::min(v, max);
        sync_fields();
    });
    connect(max_, &SpinValueField::value_changed, this, [this](double v) {
        const double min = override_["min_value"].get<double>();
        override_["max_value"] = std::max(v, min);
        sync_fields();
    });
    connect(precision_, &SpinValueField::value_changed, this, [this](double v) {
        // Rounds to the nearest whole number, so 2.6 gives 3. The limit fields depend on the
        // precision for their decimals and step, hence the sync afterwards.
        override_["precision"] =
            std::clamp(static_cast<int>(std::lround(v)), 0, MAX_OVERRIDE_PRECISION);
        sync_fields();
    });

    // Without the colour row both colour pointers stay null, so users of auto_colour() and
    // colour_block() must expect that.
    if (!colour_override) return;
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto_colour_ = new QCheckBox(QStringLiteral("auto-select"), row);
    auto_colour_->setChecked(override_["autoselect_color"].get<bool>());
    colour_block_ = new QPushButton(row);
    colour_block_->setObjectName(QStringLiteral("colour block"));
    colour_block_->setFixedSize(80, 32);
    line->addWidget(auto_colour_);
    line->addWidget(colour_block_);
    line->addStretch(1);
    form->addRow(plain_label(QStringLiteral("Color"), this), row);
    show_colour();
    connect(auto_colour_, &QCheckBox::toggled, this, [this](bool on) {
        override_["autoselect_color"] = on;
        show_colour();
    });
    connect(colour_block_, &QPushButton::clicked, this, [this] {
        // The picker is a dialog of its own: this one may be gone when it answers.
        QPointer<ChannelOverridesView> self(this);
        // The callback tests self before it touches any member; the captured this is valid only
        // while self is not null.
        show_color_picker(this, QStringLiteral("Select Color"), colour_of(override_["base_color"]),
                          [self, this](bool ok, const Rgba& chosen) {
                              if (!ok || !self) return;
                              // Overrides are stored opaque: a colour picked with alpha 0.5 is
                              // saved with alpha 1.
                              Rgba opaque = chosen;
                              opaque.a = 1.0;
                              override_["base_color"] = opaque.to_json();
                              show_colour();
                          });
    });
}

// Treats override_ as the source and the min and max fields as its display. Both fields share one
// step, derived from the range and the precision. Handlers call this after storing, so an entry
// that was clamped is replaced by the value actually kept.
void ChannelOverridesView::sync_fields() {
    const double min = override_["min_value"].get<double>(),
                 max = override_["max_value"].get<double>();
    const int precision = override_["precision"].get<int>();
    const double step = override_value_step(min, max, precision);
    for (auto* field : {min_, max_}) {
        field->set_precision(precision);
        field->set_step_value(step);
    }
    // QSignalBlocker keeps the clamping from feeding back into itself.
    const QSignalBlocker a(min_), b(max_);
    min_->set_value(min);
    max_->set_value(max);
}

// The block is hidden while auto-select is on, but its colour is still refreshed so that it is
// right when shown again. Does nothing when the tab was built without a colour row.
void ChannelOverridesView::show_colour() {
    if (!colour_block_) return;
    colour_block_->setVisible(!override_["autoselect_color"].get<bool>());
    const QColor c = to_qcolor(colour_of(override_["base_color"]));
    colour_block_->setStyleSheet(
        QStringLiteral("background: %1; border: 2px solid #B6B6B6; border-radius: 4px;")
            .arg(c.name()));
}

Popup* open_channel_preferences(QWidget* anchor, const std::string& channel,
                                const nlohmann::json& stored, const ChannelMeta* meta,
                                bool colour_override,
                                std::function<void(std::optional<nlohmann::json>)> on_done,
                                const ChannelAlerts& alerts) {
    auto* tabs = new QTabWidget();
    set_role(*tabs, roles::EDITOR_TABS);
    auto* overrides = new ChannelOverridesView(stored, meta, colour_override, tabs);
    tabs->addTab(overrides, QStringLiteral("Gauge Overrides"));
    AlertRulesView* rules = nullptr;
    // The threshold range comes from meta, not from the overrides being edited in the other tab.
    if (alerts.prefs) {
        // The thresholds follow the channel's own range, always with two decimals.
        const auto range = AlertThresholdRange::of(meta, ALERT_DEFAULT_PRECISION);
        rules = new AlertRulesView(channel, get_alertrules(*alerts.prefs, channel), range.min_value,
                                   range.max_value, range.precision, tabs);
        tabs->addTab(rules, QStringLiteral("Alerts"));
    }
    EditorPopupOptions options;
    options.size = rules ? QSize(640, 500) : QSize(520, 360);
    options.ok_label = QStringLiteral("SAVE");
    // The callback holds plain pointers to the two tab pages, which are children of tabs, so it
    // may only run while that widget exists.
    Popup* popup = editor_popup(
        anchor, QString::fromStdString(channel), tabs,
        [overrides, rules, on_done, alerts, channel](Popup* p, bool save) {
            // The override is delivered before the rules are stored, and on_saved comes last so
            // that it can read the new rules. CANCEL arrives with save false and only dismisses.
            if (save && on_done) on_done(overrides->override_object());
            if (save && rules) {
                set_alertrules(*alerts.prefs, channel, rules->collection());
                if (alerts.on_saved) alerts.on_saved();
            }
            p->dismiss();
        },
        options);
    QPushButton* defaults = popup->add_button(QStringLiteral("Use defaults"));
    defaults->show();  // added after the dialog opened
    // Answers with nullopt and never reaches set_alertrules, so edits on the alerts tab are
    // dropped. Using the popup as context ends the connection with it.
    QObject::connect(defaults, &QPushButton::clicked, popup, [popup, on_done] {
        if (on_done) on_done(std::nullopt);
        popup->dismiss_after(ANSWER_DELAY_MS);
    });
    return popup;
}

}  // namespace dravik::ui
