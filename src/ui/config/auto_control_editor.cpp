/*
 * Edits the start and stop triggers that camera control and SD logging have in common, plus the
 * settings each has alone. refill loads the widgets from the configuration, and user edits flow
 * back through each_control, which writes a trigger change to the records the device supports. The
 * enable boxes and the camera type write straight to their own record. Both paths mark the record
 * stale and then call modified(). filling_ is set during refill so that the handlers ignore
 * changes the program makes itself.
 */
#include "ui/config/auto_control_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "config/can_channel_editing.h"
#include "config/connectivity_config.h"
#include "core/number_format.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/config_rows.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {

AutoControlConfigView::AutoControlConfigView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    QVBoxLayout* column = scrolling_column(*this);
    QWidget* page = column->parentWidget();
    channel_ = new ChannelNameSelectorView(page, false);  // the name only
    channel_->setObjectName(QStringLiteral("trigger-channel"));
    // The name is read from picked_, the object refill hands to the selector, so the callback's
    // argument is not needed.
    channel_->on_channel = [this](BaseChannel*) {
        if (filling_) return;
        const std::string name = picked_.name;
        each_control([&name](AutoControlConfig& c) { c.channel = name; });
    };
    column->addWidget(channel_);
    // These calls create the widgets inside start_ and stop_, so they must run before
    // connect_trigger connects to them.
    column->addWidget(trigger_row("Start Trigger", "start", start_, page));
    column->addWidget(trigger_row("Stop Trigger", "stop", stop_, page));
    auto* host = new QWidget(page);
    // The optional rows get a layout of their own, so rebuild_sections can empty it without
    // touching the trigger rows above.
    sections_ = new QVBoxLayout(host);
    sections_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host);
    column->addStretch(1);

    // One set of handlers serves both triggers; the member pointers select which fields of the
    // record are written.
    const auto connect_trigger = [this](Trigger& t, double AutoControlConfig::*threshold,
                                        bool AutoControlConfig::*greater,
                                        long long AutoControlConfig::*time) {
        connect(t.comparison, &QComboBox::activated, this, [this, &t, greater](int) {
            if (filling_) return;
            const bool more = t.comparison->currentData().toBool();
            each_control([greater, more](AutoControlConfig& c) { c.*greater = more; });
        });
        connect(t.threshold, &QLineEdit::textEdited, this, [this, threshold](const QString& s) {
            const auto v = typed_real(s.toStdString());
            if (filling_ || !v) return;  // not a number: ignored
            each_control([threshold, v](AutoControlConfig& c) { c.*threshold = *v; });
        });
        connect(t.seconds, &QLineEdit::textEdited, this, [this, time](const QString& s) {
            const auto v = typed_whole(s.toStdString());
            // Zero seconds is accepted; "-5" or text that is not a whole number leaves the stored
            // time as it was.
            if (filling_ || !v || *v < 0) return;
            each_control([time, v](AutoControlConfig& c) { c.*time = *v; });
        });
    };
    connect_trigger(start_, &AutoControlConfig::start_threshold,
                    &AutoControlConfig::start_greater_than, &AutoControlConfig::start_time);
    connect_trigger(stop_, &AutoControlConfig::stop_threshold,
                    &AutoControlConfig::stop_greater_than, &AutoControlConfig::stop_time);
}

QWidget* AutoControlConfigView::trigger_row(const char* title, const char* name, Trigger& trigger,
                                            QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    QLabel* label = plain_label(QString::fromUtf8(title), row);
    label->setWordWrap(false);
    label->setMinimumWidth(120);
    line->addWidget(label);
    trigger.comparison = new QComboBox(row);
    trigger.comparison->setObjectName(QString::fromUtf8(name) + QStringLiteral("-comparison"));
    // "Less Than" must stay at index 0 and "Greater Than" at 1: refill selects by index, while the
    // edit handler reads the attached bool.
    trigger.comparison->addItem(QStringLiteral("Less Than"), false);
    trigger.comparison->addItem(QStringLiteral("Greater Than"), true);
    line->addWidget(trigger.comparison);
    trigger.threshold = new FloatValueField(row);
    trigger.threshold->setObjectName(QString::fromUtf8(name) + QStringLiteral("-threshold"));
    trigger.threshold->setMaximumWidth(120);
    line->addWidget(trigger.threshold);
    line->addWidget(plain_label(QStringLiteral("after"), row));
    trigger.seconds = new IntegerValueField(row);
    trigger.seconds->setObjectName(QString::fromUtf8(name) + QStringLiteral("-seconds"));
    trigger.seconds->setMaximumWidth(90);
    line->addWidget(trigger.seconds);
    line->addWidget(plain_label(QStringLiteral("sec."), row));
    line->addStretch(1);
    return row;
}

// Lists the records the device supports, camera first. The order matters because refill displays
// the front one. With thresholds of 30 for the camera and 50 for logging, the field shows 30, and
// typing 40 stores 40 in both.
std::vector<AutoControlConfig*> AutoControlConfigView::controls() {
    std::vector<AutoControlConfig*> present;
    const Capabilities& caps = config().capabilities;
    if (caps.has_camera_control()) present.push_back(&config().camera_control_config);
    if (caps.has_sd_logging()) present.push_back(&config().sd_logging_control_config);
    return present;
}

void AutoControlConfigView::each_control(const std::function<void(AutoControlConfig&)>& change) {
    const auto present = controls();
    for (AutoControlConfig* c : present) {
        change(*c);
        c->stale = true;
    }
    // Called once however many records changed, and not at all when the device supports neither.
    if (!present.empty()) modified();
}

void AutoControlConfigView::rebuild_sections() {
    // takeAt hands over the layout item but does not delete its widget, so both have to be deleted
    // here.
    while (QLayoutItem* item = sections_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Cleared because the old rows are gone; a pointer still null after the rebuild tells refill
    // that the device lacks that feature.
    logging_ = camera_ = nullptr;
    camera_type_ = nullptr;
    QWidget* host = sections_->parentWidget();
    const Capabilities& caps = config().capabilities;
    if (caps.has_sd_logging()) {
        logging_ = new QCheckBox(host);
        logging_->setObjectName(QStringLiteral("logging-enabled"));
        sections_->addWidget(setting_row(QStringLiteral("Logging"),
                                         QStringLiteral("Enable SD and/or App logging triggers"),
                                         logging_, host));
        connect(logging_, &QCheckBox::toggled, this, [this](bool on) {
            // toggled also fires on setChecked, unlike the combo box's activated. Without this
            // guard, loading a stored "enabled" into the new, unchecked box would mark the record
            // stale.
            if (filling_) return;
            config().sd_logging_control_config.enabled = on;
            config().sd_logging_control_config.stale = true;
            modified();
        });
    }
    if (caps.has_camera_control()) {
        camera_ = new QCheckBox(host);
        camera_->setObjectName(QStringLiteral("camera-enabled"));
        sections_->addWidget(setting_row(QStringLiteral("Camera Control"),
                                         QStringLiteral("Enable Camera Control (Experimental)"),
                                         camera_, host));
        camera_type_ = new QComboBox(host);
        camera_type_->setObjectName(QStringLiteral("camera-type"));
        camera_type_->addItem(QStringLiteral("GoPro Hero 2/3"), 0);
        camera_type_->addItem(QStringLiteral("GoPro Hero 4/5"), 1);
        sections_->addWidget(
            setting_row(QStringLiteral("Camera Type"),
                        QStringLiteral("Ensure WiFi is connected to the camera's access point"),
                        camera_type_, host));
        connect(camera_, &QCheckBox::toggled, this, [this](bool on) {
            if (filling_) return;
            config().camera_control_config.enabled = on;
            config().camera_control_config.stale = true;
            modified();
        });
        connect(camera_type_, &QComboBox::activated, this, [this](int) {
            if (filling_) return;
            config().camera_control_config.make_model = camera_type_->currentData().toInt();
            config().camera_control_config.stale = true;
            modified();
        });
    }
}

void AutoControlConfigView::refill() {
    // Set before any widget is touched and cleared at the very end. The rows must be rebuilt
    // before their values are set, since rebuilding replaces the check boxes and the camera list.
    filling_ = true;
    channel_->on_channels_updated(kit_.channels);
    rebuild_sections();
    if (logging_) logging_->setChecked(config().sd_logging_control_config.enabled);
    if (camera_) camera_->setChecked(config().camera_control_config.enabled);
    if (camera_type_) {
        // findData gives -1 for a model not in the list, which becomes 0 and shows the first
        // entry. The stored model stays as it is until the user picks one.
        const int index = camera_type_->findData(config().camera_control_config.make_model);
        camera_type_->setCurrentIndex(std::max(index, 0));
    }
    const auto present = controls();
    if (!present.empty()) {
        const AutoControlConfig& shown = *present.front();
        // The selector works on picked_ rather than on the record, so a new name reaches the
        // records through each_control, which also marks them stale.
        picked_.name = shown.channel;
        channel_->setValue(&picked_);
        auto show = [](Trigger& t, double threshold, bool greater, long long seconds) {
            t.comparison->setCurrentIndex(greater ? 1 : 0);
            t.threshold->setText(QString::fromStdString(format_number(threshold)));
            t.seconds->setText(QString::number(seconds));
        };
        show(start_, shown.start_threshold, shown.start_greater_than, shown.start_time);
        show(stop_, shown.stop_threshold, shown.stop_greater_than, shown.stop_time);
    }
    filling_ = false;
}

}  // namespace dravik::ui
