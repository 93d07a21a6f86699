/*
 * Builds the editors for one timer input, one GPIO and one PWM output from drop-downs and number
 * fields that write straight into the channel's record. Each view keeps a pointer to the record it
 * edits, and its widgets' callbacks read that pointer when they run and do nothing while it is
 * null. Filling a view therefore has a fixed order: detach, clear the pointer, show the values,
 * attach, set the pointer. A user's change writes one member of the record and then calls
 * mark_modified().
 */
#include "ui/config/output_channel_editors.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/config/channel_pickers.h"
#include "ui/config/config_rows.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {
namespace {

constexpr int CHOICE_WIDTH = 150;

// The editor's column: "Configuration" over the pickers, then `options`
// under its heading.
QGridLayout* channel_columns(QWidget& view, QWidget* pickers, const char* options_title) {
    // Constructing the layout on the view installs it there, and a widget holds only one layout,
    // so this may run once per view. The caller fills the returned grid.
    auto* column = new QVBoxLayout(&view);
    column->setContentsMargins(4, 4, 4, 8);
    column->addWidget(editor_heading("Configuration", &view));
    column->addWidget(pickers);
    column->addWidget(editor_heading(options_title, &view));
    auto* options = new QGridLayout;
    options->setHorizontalSpacing(12);
    column->addLayout(options);
    return options;
}

// A pick writes the record's member (while a record is attached) and marks it.
template <typename Channel, typename Value>
void picks_into(ChoicePicker* picker, Channel* const* record, Value Channel::*member,
                std::function<void()> mark) {
    // `record` is the address of the view's pointer, not the pointer itself, so a callback set up
    // once in the constructor follows each record attached later. The value arrives as a double
    // and is cast to the member's own type.
    picker->on_choice = [record, member, mark = std::move(mark)](double value) {
        if (!*record) return;
        (*record)->*member = static_cast<Value>(value);
        mark();
    };
}

}  // namespace

// Entries are added in the order of choices_.choices, so a row number in the drop-down is also an
// index into that list. The pick handler and show_value() both depend on this.
ChoicePicker::ChoicePicker(const QString& caption, ChoiceList choices, QWidget* parent)
    : QWidget(parent), choices_(std::move(choices)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* label = plain_label(caption, this);
    set_role_within(*label, roles::SECONDARY_TEXT);
    column->addWidget(label);
    box_ = new QComboBox(this);
    box_->setMinimumWidth(CHOICE_WIDTH);
    box_->setMaxVisibleItems(12);
    for (const FieldChoice& c : choices_.choices) box_->addItem(QString::fromStdString(c.label));
    column->addWidget(box_);
    // QComboBox sends activated for a user's pick, even of the entry already shown, and not for
    // setCurrentIndex(). on_choice may therefore run with an unchanged value. With three choices,
    // an index of -1 or 3 is ignored.
    connect(box_, &QComboBox::activated, this, [this](int index) {
        if (on_choice && index >= 0 && index < static_cast<int>(choices_.choices.size()))
            on_choice(choices_.choices[static_cast<std::size_t>(index)].value.get<double>());
    });
}

void ChoicePicker::show_value(double value) {
    // The box is silenced while its index moves, so code connected to box() does not take a shown
    // value for a change.
    const QSignalBlocker quiet(box_);
    box_->setCurrentIndex(choices_.index_of(value));
}

bool ChoicePicker::choose(const QString& label) {
    // The whole label must match, case included: "rpm" does not find "RPM". Without a match
    // nothing changes and nothing is sent.
    const int index = box_->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) return false;
    {
        const QSignalBlocker quiet(box_);
        box_->setCurrentIndex(index);
    }
    // setCurrentIndex() does not send activated, so it is sent by hand, and on_choice runs along
    // the same path as for a pick with the mouse.
    Q_EMIT box_->activated(index);
    return true;
}

PulseChannelView::PulseChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent)
    : BaseChannelView(kit, live, parent) {
    QGridLayout* options = channel_columns(*this, picker_row(), "Options");
    // The choices are looked up under channel 0's path, and the same pickers then serve whichever
    // timer is shown.
    mode_ = new ChoicePicker(QStringLiteral("Channel Mode"),
                             field_choice_list("timerCfg.0.mode", "RPM"), this);
    speed_ = new ChoicePicker(QStringLiteral("Timer Speed"),
                              field_choice_list("timerCfg.0.speed", "Medium"), this);
    pulses_ = new ChoicePicker(QStringLiteral("Pulse per Revolution"),
                               field_choice_list("timerCfg.0.ppr", "1"), this);
    options->addWidget(mode_, 0, 0);
    options->addWidget(speed_, 0, 1);
    options->addWidget(pulses_, 0, 2);
    // The empty fourth column takes the spare width, which keeps the three pickers together on the
    // left.
    options->setColumnStretch(3, 1);
    picks_into(mode_, &timer_, &TimerChannel::mode, [this] { mark_modified(); });
    picks_into(speed_, &timer_, &TimerChannel::speed, [this] { mark_modified(); });
    picks_into(pulses_, &timer_, &TimerChannel::pulsePerRev, [this] { mark_modified(); });
}

// A null channel shows a default TimerChannel's values and leaves timer_ null, so picks made then
// go nowhere. timer_ is set last, once the pickers show the new record.
void PulseChannelView::on_config_updated(TimerChannel* channel, int max_sample_rate) {
    detach();
    timer_ = nullptr;
    const TimerChannel shown = channel ? *channel : TimerChannel();
    mode_->show_value(shown.mode);
    speed_->show_value(shown.speed);
    pulses_->show_value(shown.pulsePerRev);
    attach(channel, max_sample_rate);
    timer_ = channel;
}

GPIOChannelView::GPIOChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent)
    : BaseChannelView(kit, live, parent) {
    QGridLayout* options = channel_columns(*this, picker_row(), "Options");
    mode_ = new ChoicePicker(QStringLiteral("Mode"), field_choice_list("gpioCfg.0.mode", "Input"),
                             this);
    options->addWidget(mode_, 0, 0);
    options->setColumnStretch(1, 1);
    picks_into(mode_, &gpio_, &GpioChannel::mode, [this] { mark_modified(); });
}

// Same order as for the timer. Without a channel the picker shows mode 0, and picks are dropped.
void GPIOChannelView::on_config_updated(GpioChannel* channel, int max_sample_rate) {
    detach();
    gpio_ = nullptr;
    mode_->show_value(channel ? channel->mode : 0);
    attach(channel, max_sample_rate);
    gpio_ = channel;
}

AnalogPulseOutputChannelView::AnalogPulseOutputChannelView(ConfigEditorKit& kit,
                                                           LiveChannelValues* live, QWidget* parent)
    : BaseChannelView(kit, live, parent) {
    // The modes go beside the pickers.
    auto* pickers = new QWidget(this);
    auto* row = new QHBoxLayout(pickers);
    row->setContentsMargins(0, 0, 0, 0);
    // Stretch factors 3, 1 and 1 give the channel pickers about three fifths of the width. The
    // mode pickers are aligned to the bottom of the row.
    row->addWidget(picker_row(), 3);
    output_mode_ = new ChoicePicker(QStringLiteral("Output Mode"),
                                    field_choice_list("pwmCfg.0.outMode", "Frequency"), pickers);
    logging_mode_ = new ChoicePicker(QStringLiteral("Logging Mode"),
                                     field_choice_list("pwmCfg.0.logMode", "Duty Cycle"), pickers);
    row->addWidget(output_mode_, 1, Qt::AlignBottom);
    row->addWidget(logging_mode_, 1, Qt::AlignBottom);
    QGridLayout* options = channel_columns(*this, pickers, "Startup Options");
    duty_cycle_ = startup_field("duty-cycle", 100, &PwmChannel::startupDutyCycle);
    period_ = startup_field("period", 2000, &PwmChannel::startupPeriod);
    // Each field names the other as the next one, so the two form a loop.
    duty_cycle_->set_next(period_);
    period_->set_next(duty_cycle_);
    options->addWidget(plain_label(QStringLiteral("Duty Cycle (0-100%)"), this), 0, 0);
    options->addWidget(duty_cycle_, 0, 1);
    options->addWidget(plain_label(QStringLiteral("Period (0-2000)"), this), 0, 2);
    options->addWidget(period_, 0, 3);
    options->setColumnStretch(4, 1);
    picks_into(output_mode_, &pwm_, &PwmChannel::outputMode, [this] { mark_modified(); });
    picks_into(logging_mode_, &pwm_, &PwmChannel::loggingMode, [this] { mark_modified(); });
}

// Makes one number field bound to one int member of PwmChannel. The range 0 to `max` is handed to
// the field, and the handler adds the whole-number check. `max` must fit an int, since the member
// is one.
IntegerValueField* AnalogPulseOutputChannelView::startup_field(const char* name, long long max,
                                                               int PwmChannel::*member) {
    auto* field = new IntegerValueField(this);
    field->setObjectName(QString::fromUtf8(name));
    field->min_value = 0;
    field->max_value = max;
    field->setFixedWidth(90);
    set_role_within(*field, roles::TEXT_FIELD);
    // The handler looks up pwm_ each time it runs, so the field edits the record attached at that
    // moment. "12.5" fails toLongLong(), and the field goes back to the stored number.
    connect(field, &ValueField::on_text_validate, this, [this, field, member] {
        if (!pwm_) return;
        bool ok = false;
        const long long value = field->text().toLongLong(&ok);
        if (!ok) {  // not a whole number: refused
            field->setText(QString::number(pwm_->*member));
            return;
        }
        // Confirming a field without changing it must not mark the configuration as modified.
        if (value == pwm_->*member) return;
        pwm_->*member = static_cast<int>(value);
        mark_modified();
    });
    return field;
}

// A null channel shows a default PwmChannel's values and leaves pwm_ null, so neither the pickers
// nor the startup fields write anything.
void AnalogPulseOutputChannelView::on_config_updated(PwmChannel* channel, int max_sample_rate) {
    detach();
    pwm_ = nullptr;
    const PwmChannel shown = channel ? *channel : PwmChannel();
    output_mode_->show_value(shown.outputMode);
    logging_mode_->show_value(shown.loggingMode);
    duty_cycle_->setText(QString::number(shown.startupDutyCycle));
    period_->setText(QString::number(shown.startupPeriod));
    attach(channel, max_sample_rate);
    pwm_ = channel;
}

}  // namespace dravik::ui
