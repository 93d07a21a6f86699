/*
 * Builds two configuration tabs whose widgets edit the shared configuration in place. refill()
 * copies the records into the widgets with filling_ raised, so that the signals this causes are
 * ignored; a user's edit goes the other way, writes the record, sets its stale flag and then calls
 * modified(). The two tabs meet in the lap statistics: the primary ones run at the GPS rate, so a
 * new rate picked in the first tab is passed on to them, and the second tab reads the rate from
 * the GPS record when it turns them on.
 */
#include "ui/config/gps_timing_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "config/gps_warnings.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/config_rows.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {
namespace {

constexpr int GPS_WARNING_DELAY_MS = 1000;
// Pixels for each line of warnings. update_warnings() fixes the pane's height from it, so it has
// to leave room for one line of the label's font.
constexpr int WARNING_LINE_HEIGHT = 20;
constexpr char32_t ALERT_GLYPH = 0xF071;  // exclamation triangle

// A picker of (label, value) texts showing `current` (offered as it is when
// it is none of them, so showing never changes it).
QComboBox* text_picker(const std::vector<std::pair<QString, QString>>& choices,
                       const QString& current, const char* name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    for (const auto& [label, value] : choices) box->addItem(label, value);
    // findData() compares the stored value, not the label: "mph" is found at index 1 of the speed
    // choices, while "knots" would be appended at index 2 with itself as the label.
    int index = box->findData(current);
    if (index < 0) {
        box->addItem(current, current);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    return box;
}

// Does for a finished picker what text_picker() does on creation. An appended value stays in the
// list, so a later refill() with the same value finds it and adds no duplicate.
void show_value(QComboBox* box, const QString& value) {
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(value, value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

}  // namespace

// ---------------------------------------------------------------- GPS

GPSChannelsView::GPSChannelsView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    rate_ = new SampleRateSelectorView(this, config().capabilities.sample_rates.gps);
    rate_->rates()->setObjectName(QStringLiteral("rate"));
    rate_->setMinimumWidth(160);
    column->addWidget(setting_row(QStringLiteral("Sample Rate"), QString(), rate_, this));
    rate_->on_sample_rate = [this](int rate) {
        // refill() sets this picker too, and showing a stored rate is not an edit.
        if (filling_) return;
        GpsConfig& gps = config().gpsConfig;
        gps.sampleRate = rate;
        // Race timing follows the GPS rate.
        if (config().lapConfig.primary_stats_enabled())
            config().lapConfig.set_primary_stats(gps.sampleRate);
        // The warnings are worked out from the GPS record, so a new rate means working them out
        // again.
        changed(true);
    };

    // Icon and text share one pane, which lets update_warnings() hide and size both together.
    warning_pane_ = new QWidget(this);
    auto* warning_line = new QHBoxLayout(warning_pane_);
    warning_line->setContentsMargins(0, 0, 0, 0);
    QLabel* icon = plain_label(icon_text(ALERT_GLYPH), warning_pane_);
    icon->setFont(icon_font(20));
    set_role(*icon, roles::ACCENT_TEXT);
    warning_line->addWidget(icon, 0, Qt::AlignTop);
    warnings_ = plain_label(QString(), warning_pane_);
    warnings_->setObjectName(QStringLiteral("warnings"));
    set_role(*warnings_, roles::ACCENT_TEXT);
    warning_line->addWidget(warnings_, 1);
    column->addWidget(warning_pane_);

    column->addWidget(editor_heading(QStringLiteral("Channels"), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    // Pairing the title with a member pointer lets one loop build the switches. The same pointers
    // are kept in switches_, where refill() uses them to read the flags back.
    struct Row {
        const char* title;
        int GpsConfig::*flag;
    };
    const Row rows[] = {{"Position", &GpsConfig::positionEnabled},
                        {"Speed", &GpsConfig::speedEnabled},
                        {"Altitude", &GpsConfig::altitudeEnabled},
                        {"Satellites", &GpsConfig::satellitesEnabled},
                        {"GPS Fix Quality", &GpsConfig::qualityEnabled},
                        {"Dilution of Precision (DOP)", &GpsConfig::DOPEnabled}};
    // The unit pickers exist before the loop because the loop places them beside their switches.
    // The "kph" is only a first display; refill() shows the stored unit.
    speed_units_ = text_picker({{QStringLiteral("Metric (kph)"), QStringLiteral("kph")},
                                {QStringLiteral("Imperial (mph)"), QStringLiteral("mph")}},
                               QStringLiteral("kph"), "speed-units", this);
    altitude_units_ = text_picker({{QStringLiteral("Metric (m)"), QStringLiteral("m")},
                                   {QStringLiteral("Imperial (ft)"), QStringLiteral("ft")}},
                                  QStringLiteral("m"), "altitude-units", this);
    int line = 0;
    for (const Row& row : rows) {
        auto* on = new QCheckBox(QString::fromUtf8(row.title), this);
        on->setObjectName(QString::fromUtf8(row.title));
        grid->addWidget(on, line, 0);
        int GpsConfig::*flag = row.flag;
        // Only these two switches refresh the warnings: toggling Speed ends in changed(true),
        // toggling Altitude in changed(false), which leaves the warning text alone.
        const bool lap_input =
            flag == &GpsConfig::positionEnabled || flag == &GpsConfig::speedEnabled;
        // The member pointer is captured by value, since the rows array is gone once the
        // constructor returns.
        connect(on, &QCheckBox::toggled, this, [this, flag, lap_input](bool checked) {
            if (filling_) return;
            config().gpsConfig.*flag = checked ? 1 : 0;
            changed(lap_input);
        });
        if (flag == &GpsConfig::speedEnabled) grid->addWidget(speed_units_, line, 1);
        if (flag == &GpsConfig::altitudeEnabled) grid->addWidget(altitude_units_, line, 1);
        switches_.emplace_back(on, row.flag);
        ++line;
    }
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);
    column->addStretch(1);
    // Qt emits activated for a pick by the user and not for setCurrentIndex(), so show_value()
    // does not set this off.
    connect(speed_units_, &QComboBox::activated, this, [this](int) {
        if (filling_) return;
        config().gpsConfig.speed_units = speed_units_->currentData().toString().toStdString();
        changed(false);
    });
    connect(altitude_units_, &QComboBox::activated, this, [this](int) {
        if (filling_) return;
        config().gpsConfig.altitude_units = altitude_units_->currentData().toString().toStdString();
        changed(false);
    });
}

// setChecked() emits toggled when the state changes. Without filling_ raised, merely showing a
// configuration would mark it stale and report it as modified. As changed() is not reached that
// way, the warnings are updated explicitly at the end.
void GPSChannelsView::refill() {
    filling_ = true;
    const GpsConfig& gps = config().gpsConfig;
    rate_->setValue(gps.sampleRate, config().capabilities.sample_rates.gps);
    for (const auto& [box, flag] : switches_) box->setChecked(gps.*flag != 0);
    show_value(speed_units_, QString::fromStdString(gps.speed_units));
    show_value(altitude_units_, QString::fromStdString(gps.altitude_units));
    filling_ = false;
    update_warnings();
}

// Common end of each edit in this tab. The record is marked stale before modified() is called, so
// whoever reacts to the call already finds the flag set.
void GPSChannelsView::changed(bool rate_or_lap_inputs) {
    config().gpsConfig.stale = true;
    modified();
    if (rate_or_lap_inputs) update_warnings();
}

void GPSChannelsView::update_warnings() {
    const QString lines = QString::fromStdString(gps_warnings(config().gpsConfig));
    // The height comes from the number of newlines, so each warning has to end with one. Two
    // warnings give a count of 2 and a pane 40 pixels high; the trailing newline is trimmed only
    // from the shown text. No warnings give 0, and the pane is hidden.
    const int count = static_cast<int>(lines.count(QLatin1Char('\n')));
    warnings_->setText(lines.trimmed());
    warning_pane_->setFixedHeight(count * WARNING_LINE_HEIGHT);
    warning_pane_->setVisible(count > 0);
    if (count == 0 || !kit_.help) return;
    // The timer may fire after the view is destroyed, so the callback holds a QPointer and tests
    // it first. It also tests visibility, because within the delay the user may have left the tab
    // or cleared the warnings.
    QPointer<GPSChannelsView> self(this);
    ui_clock().schedule_once(GPS_WARNING_DELAY_MS, [self] {
        if (self && self->isVisible() && self->warning_pane_->isVisible())
            self->kit_.help->help_popup("gps_warning", self->warnings_, "top_mid");
    });
}

// ---------------------------------------------------------------- Race Timing

LapStatsView::LapStatsView(ConfigEditorKit& kit, QWidget* parent) : ConfigEditor(kit, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    race_timing_ = new QCheckBox(this);
    race_timing_->setObjectName(QStringLiteral("Race Timing"));
    column->addWidget(setting_row(
        QStringLiteral("Race Timing"),
        QStringLiteral("Enables lap/run timing for Circuit and Point to Point racing mode"),
        race_timing_, this));
    distance_ = text_picker({{QStringLiteral("Metric (km)"), QStringLiteral("km")},
                             {QStringLiteral("Imperial (mi)"), QStringLiteral("mi")}},
                            QStringLiteral("km"), "Distance", this);
    column->addWidget(setting_row(
        QStringLiteral("Distance"),
        QStringLiteral("Select Metric or Imperial units for calculated distance channel"),
        distance_, this));
    predictive_ = new QCheckBox(this);
    predictive_->setObjectName(QStringLiteral("Predictive Timing"));
    column->addWidget(setting_row(QStringLiteral("Predictive Timing"),
                                  QStringLiteral("Enables the predictive lap timer"), predictive_,
                                  this));
    column->addStretch(1);
    // The filling_ test sits here and not in the two handlers, so they must not be called while
    // refill() is running.
    connect(race_timing_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) race_timing_switched(on);
    });
    connect(predictive_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) predictive_switched(on);
    });
    connect(distance_, &QComboBox::activated, this, [this](int) {
        if (filling_) return;
        config().lapConfig.distance->units = distance_->currentData().toString().toStdString();
        config().lapConfig.stale = true;
        modified();
    });
}

// Not a pure display step: it may correct the lap statistics first and report that as a
// modification. The correction has to come before the widgets are set, so that they show the
// corrected record.
void LapStatsView::refill() {
    LapConfig& lap = config().lapConfig;
    // Every primary statistic at the GPS rate, or none: a logger that holds
    // them otherwise gets them so, shown as a change to write.
    if (normalise_lap_stats(lap, lap.primary_stats_enabled(), config().gpsConfig.sampleRate))
        modified();
    filling_ = true;
    race_timing_->setChecked(lap.primary_stats_enabled());
    predictive_->setChecked(lap.predtime_stats_enabled());
    show_value(distance_, QString::fromStdString(lap.distance->units));
    filling_ = false;
}

// Switching on gives the primary statistics the current GPS rate, for example 10 when the GPS runs
// at 10; switching off gives them 0. Predictive timing cannot stay on without race timing, so it
// is switched off along with it.
void LapStatsView::race_timing_switched(bool on) {
    LapConfig& lap = config().lapConfig;
    lap.set_primary_stats(on ? config().gpsConfig.sampleRate : 0);
    if (!on && predictive_->isChecked()) {
        // With its signals blocked the box does not call predictive_switched(), so the record is
        // written here and modified() is called once for the whole change.
        const QSignalBlocker quiet(predictive_);
        predictive_->setChecked(false);
        lap.predTime->sampleRate = 0;
    }
    lap.stale = true;
    modified();
}

// The counterpart of race_timing_switched(): turning prediction on pulls race timing on with it,
// at the GPS rate. Turning it off leaves race timing as it is.
void LapStatsView::predictive_switched(bool on) {
    LapConfig& lap = config().lapConfig;
    if (on && !race_timing_->isChecked()) {
        // Blocked so that race_timing_switched() does not run in the middle of this change and
        // report it a second time.
        const QSignalBlocker quiet(race_timing_);
        race_timing_->setChecked(true);
        lap.set_primary_stats(config().gpsConfig.sampleRate);
    }
    // Prediction has a fixed rate of its own and does not follow the GPS rate; 0 means off.
    lap.predTime->sampleRate = on ? DEFAULT_PREDICTED_TIME_SAMPLE_RATE : 0;
    lap.stale = true;
    modified();
}

}  // namespace dravik::ui
