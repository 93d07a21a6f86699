/*
 * Supplies the controls a channel editor is made of: a scrolling column, a channel name picker
 * with its customize form, a sample rate picker and a smoothing slider. The name picker writes
 * straight to the record it is given and then raises on_channel, while the rate picker and the
 * slider only hand a value to their callback for the owner to store. Filling a control from a
 * record is kept apart from a user's change by blocked signals or a flag, so it raises no
 * callback.
 */
#include "ui/config/channel_pickers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "config/channel_editor_rules.h"
#include "config/config_fields.h"
#include "live/runtime_channels.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {
namespace {

constexpr int PICKER_WIDTH = 140;
constexpr int GEAR_SIZE = 36;
constexpr int MAX_STEP_DELAY_MS = 100;
const QSize CUSTOMIZE_SIZE{500, 250};

QLabel* picker_caption(const char* text, QWidget* parent) {
    QLabel* label = plain_label(QString::fromUtf8(text), parent);
    set_role_within(*label, roles::SECONDARY_TEXT);
    return label;
}

// A whole number keeps its JSON form; anything else is a real.
JsonNumber channel_bound(double value) {
    // 5.0 is stored as the integer 5, while 5.5 stays a real. The 1e15 limit keeps the cast well
    // inside long long, where an out-of-range cast would be undefined; infinity fails that test
    // and NaN fails the first, so both stay reals.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return JsonNumber(static_cast<long long>(value));
    return JsonNumber(value);
}

}  // namespace

// Gives `owner` its layout, so the owner must not have one yet. The returned column belongs to the
// page inside the scroll area; widgets added to it scroll vertically and are fitted to the width.
QVBoxLayout* scrolling_column(QWidget& owner) {
    auto* outer = new QVBoxLayout(&owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(8, 4, 8, 4);
    // The page gets its layout before it is handed to the scroll area, as QScrollArea requires for
    // the page to show.
    scroll->setWidget(page);
    outer->addWidget(scroll);
    return column;
}

ChannelNameSelectorView::ChannelNameSelectorView(QWidget* parent, bool full_editor)
    : QWidget(parent), full_editor_(full_editor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(picker_caption("Channel", this));
    auto* row = new QHBoxLayout;
    names_ = new QComboBox(this);
    names_->setObjectName(QStringLiteral("channel-names"));
    names_->setMinimumWidth(PICKER_WIDTH);
    names_->setMaxVisibleItems(12);
    auto* gear = new IconButton(icons::COG, ColorScheme::get_accent(), this);
    gear->setObjectName(QStringLiteral("customize-channel"));
    gear->setFixedSize(GEAR_SIZE, GEAR_SIZE);
    gear_ = gear;
    row->addWidget(names_, 1);
    row->addWidget(gear_);
    column->addLayout(row);
    // activated comes only from a user's choice, not from setCurrentIndex, so show_names can
    // select an entry without it counting as a pick.
    connect(names_, &QComboBox::activated, this,
            [this](int index) { choose_channel(names_->itemText(index).toStdString()); });
    connect(gear_, &QAbstractButton::clicked, this, [this] { customize(); });
}

ChannelNameSelectorView::~ChannelNameSelectorView() {
    if (popup_) popup_->dismiss();
}

// The pointer is kept, and choose_channel later looks the picked name up through it, so the
// channels must outlive their use here. Call this again when the names change, since show_names
// otherwise keeps the list it built.
void ChannelNameSelectorView::on_channels_updated(RuntimeChannels* channels) {
    channels_ = channels;
    names_dirty_ = true;
    show_names();
}

// Limits the offered names to those listed here; an empty list offers every runtime channel. A
// record whose name is filtered out still shows it, by way of show_names.
void ChannelNameSelectorView::set_filter_list(std::vector<std::string> names) {
    filter_list_ = std::move(names);
    names_dirty_ = true;
    show_names();
}

void ChannelNameSelectorView::setValue(BaseChannel* channel) {
    channel_ = channel;
    show_names();
}

// Brings the combo box in line with the record. The costly part, refilling the names, runs only
// when they are dirty; selecting the record's name runs on each call. own_name_shown_ is true just
// while entry 0 is a name added for the record rather than one from the list.
void ChannelNameSelectorView::show_names() {
    const QSignalBlocker quiet(names_);
    if (names_dirty_) {
        names_dirty_ = false;
        // Clearing the combo box also drops the added name, so the flag must fall with it;
        // otherwise the removal below would take out a genuine first entry.
        own_name_shown_ = false;
        QStringList names;
        if (channels_)
            for (const std::string& name : channels_->channel_names)
                if (filter_list_.empty() ||
                    std::find(filter_list_.begin(), filter_list_.end(), name) != filter_list_.end())
                    names.append(QString::fromStdString(name));
        names_->clear();
        names_->addItems(names);
    }
    // A name of the record's own is shown first, as it is.
    if (own_name_shown_) {
        names_->removeItem(0);
        own_name_shown_ = false;
    }
    if (!channel_) {
        names_->setCurrentIndex(-1);
        return;
    }
    const QString current = QString::fromStdString(channel_->name);
    // The match is exact, so a name differing only in case counts as unknown. With the list A, B
    // and a record named C, the box shows C, A, B with entry 0 selected; the next call removes C
    // again before it looks.
    int index = names_->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        names_->insertItem(0, current);
        own_name_shown_ = true;
        index = 0;
    }
    names_->setCurrentIndex(index);
}

void ChannelNameSelectorView::choose_channel(const std::string& name) {
    if (!channel_ || !channels_) return;
    const auto* found = channels_->channels.find(name);
    // Reached for instance when the user picks the record's own added name and the runtime
    // channels don't have it. The record keeps all its values and on_channel stays silent.
    if (!found) {
        show_names();  // the record's name again
        return;
    }
    const ChannelMeta& meta = **found;
    // A pick replaces any customized units, bounds and precision with those of the runtime
    // channel. The sample rate is left alone.
    channel_->name = meta.name;
    channel_->units = meta.units;
    channel_->min = channel_bound(meta.min);
    channel_->max = channel_bound(meta.max);
    channel_->precision = meta.precision;
    show_names();
    if (on_channel) on_channel(channel_);
}

// Opens the customize form, or answers the popup that is already open. Without a record no form is
// built, as build_customize_form reads the record unchecked.
Popup* ChannelNameSelectorView::customize() {
    if (!channel_ || popup_) return popup_;
    // The state before any edit, compared on closing so that opening and closing the form without
    // a change marks nothing.
    const ConfigJson before = channel_->toBaseJson();
    QWidget* form = build_customize_form();
    // The popup's callback may run after this picker is gone; the guarded pointer then reads null
    // and the callback only dismisses the popup.
    QPointer<ChannelNameSelectorView> self(this);
    // Edits go straight to the record, so they stay however the popup
    // closes; a change marks the channel as a pick does.
    popup_ = editor_popup(this, QStringLiteral("Customize Channel"), form,
                          [self, before](Popup* popup, bool) {
                              if (self && self->channel_) {
                                  // Text still in the fields may not have been validated yet, so
                                  // it is applied here, before the comparison with `before`. The
                                  // bounds and the precision were already written by their
                                  // value_changed handlers.
                                  self->apply_name();
                                  self->apply_units();
                                  self->show_names();
                                  if (self->channel_->toBaseJson() != before && self->on_channel)
                                      self->on_channel(self->channel_);
                              }
                              popup->dismiss();
                          },
                          {.size = CUSTOMIZE_SIZE});
    return popup_;
}

QWidget* ChannelNameSelectorView::build_customize_form() {
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    auto* name = new BetterTextInput(form, CHANNEL_NAME_MAX_LENGTH, is_non_channel_name_char);
    name->setObjectName(QStringLiteral("channel-name"));
    name->setText(QString::fromStdString(channel_->name));
    // A system channel's name can't be edited; apply_name makes the same check, so the closing
    // callback leaves that name alone too.
    name->setEnabled(!system_channel_);
    name_field_ = name;
    connect(name, &ValueField::on_text_validate, this, [this] { apply_name(); });
    grid->addWidget(plain_label(QStringLiteral("Name"), form), 0, 0);
    grid->addWidget(name, 0, 1);
    // The short form has the name only. apply_units and refresh_steps therefore test their fields
    // for null.
    if (!full_editor_) {
        grid->setRowStretch(1, 1);
        return form;
    }
    auto* units = new TextValueField(form, CHANNEL_UNITS_MAX_LENGTH);
    units->setObjectName(QStringLiteral("channel-units"));
    units->setText(QString::fromStdString(channel_->units));
    units_field_ = units;
    name->set_next(units);
    connect(units, &ValueField::on_text_validate, this, [this] { apply_units(); });
    grid->addWidget(plain_label(QStringLiteral("Units"), form), 0, 2);
    grid->addWidget(units, 0, 3);

    auto spin = [form](const char* object_name, double value, int precision) {
        auto* field = new SpinValueField(form);
        field->setObjectName(QString::fromUtf8(object_name));
        field->set_precision(precision);
        field->set_value(value);
        return field;
    };
    precision_field_ = spin("channel-precision", channel_->precision, 0);
    precision_field_->set_bounds(0, CHANNEL_PRECISION_MAX);
    min_field_ = spin("channel-min", channel_->min, channel_->precision);
    max_field_ = spin("channel-max", channel_->max, channel_->precision);
    min_field_->set_description(QStringLiteral("Min Value"));
    max_field_->set_description(QStringLiteral("Max Value"));
    // The fields are filled before their signals are connected below, so showing the record's
    // values doesn't write them back to it.
    refresh_steps();
    grid->addWidget(plain_label(QStringLiteral("Min Value"), form), 1, 0);
    grid->addWidget(min_field_, 1, 1);
    grid->addWidget(plain_label(QStringLiteral("Max Value"), form), 1, 2);
    grid->addWidget(max_field_, 1, 3);
    grid->addWidget(plain_label(QStringLiteral("Precision"), form), 2, 0);
    grid->addWidget(precision_field_, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Precision drives both the decimals the bounds show and their step, so the two fields and the
    // step are renewed together.
    connect(precision_field_, &SpinValueField::value_changed, this, [this](double value) {
        if (!channel_) return;
        channel_->precision = static_cast<int>(value);
        min_field_->set_precision(channel_->precision);
        max_field_->set_precision(channel_->precision);
        refresh_steps();
    });
    connect(min_field_, &SpinValueField::value_changed, this, [this](double v) { set_min(v); });
    connect(max_field_, &SpinValueField::value_changed, this, [this](double v) { set_max(v); });
    return form;
}

void ChannelNameSelectorView::apply_name() {
    if (!channel_ || !name_field_ || system_channel_) return;
    const std::string name = trimmed_channel_text(name_field_->text().toStdString());
    // If nothing is left after trimming, the record keeps its old name and the next line puts that
    // name back in the field.
    if (!name.empty()) channel_->name = name;  // a channel keeps a name
    name_field_->setText(QString::fromStdString(channel_->name));
}

void ChannelNameSelectorView::apply_units() {
    if (!channel_ || !units_field_) return;
    // Unlike a name, units may be empty, so the text is stored whatever it is.
    channel_->units = trimmed_channel_text(units_field_->text().toStdString());
    units_field_->setText(QString::fromStdString(channel_->units));
}

void ChannelNameSelectorView::set_min(double value) {
    if (!channel_) return;
    // The new minimum is limited against the record's current maximum, and the field is corrected
    // only when the limit altered what was typed. The step depends on the range, so it is renewed
    // last.
    const double min = clamped_channel_min(value, channel_->max);
    channel_->min = channel_bound(min);
    if (min != value) min_field_->set_value(min);
    refresh_steps();
}

void ChannelNameSelectorView::set_max(double value) {
    if (!channel_) return;
    const double max = clamped_channel_max(value, channel_->min);
    channel_->max = JsonNumber(max);
    if (max != value) max_field_->set_value(max);
    // The step is renewed 100 ms later, not at once as in set_min. refresh_steps reads the record
    // when it runs, so it uses the bounds of that moment and does nothing if the record has been
    // taken away meanwhile.
    pending_step_ = ui_clock().schedule_once_scoped(MAX_STEP_DELAY_MS, [this] { refresh_steps(); });
}

void ChannelNameSelectorView::refresh_steps() {
    if (!channel_ || !min_field_ || !max_field_) return;
    // Both fields share one step, worked out from the whole range and the precision, so a change
    // to any of the three has to come through here.
    const double step = channel_spin_step(channel_->min, channel_->max, channel_->precision);
    min_field_->set_step_value(step);
    max_field_->set_step_value(step);
}

SampleRateSelectorView::SampleRateSelectorView(QWidget* parent, int max_rate)
    : QWidget(parent), max_rate_(max_rate) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(picker_caption("Sample Rate", this));
    rates_ = new QComboBox(this);
    rates_->setObjectName(QStringLiteral("sample-rates"));
    rates_->setMinimumWidth(100);
    column->addWidget(rates_);
    connect(rates_, &QComboBox::activated, this,
            [this](int index) { choose_rate(rates_->itemData(index).toInt()); });
    // Fills the list at once, so the picker has its choices before an owner sets a rate.
    setValue(0, max_rate);
}

// Passing a maximum rebuilds the choices; leaving it out keeps the present ones and only moves the
// selection.
void SampleRateSelectorView::setValue(int rate, std::optional<int> max_rate) {
    const QSignalBlocker quiet(rates_);
    if (max_rate || rates_->count() == 0) {
        if (max_rate) max_rate_ = *max_rate;
        rates_->clear();
        for (const FieldChoice& c : rate_choices(max_rate_))
            rates_->addItem(QString::fromStdString(c.label), c.value.get<int>());
    }
    // A rate that isn't among the choices selects the first entry. For example, 50 in a list that
    // ends at 25 gives index -1 and so entry 0; the caller's record isn't touched, as no callback
    // is raised.
    const int index = rates_->findData(rate);
    rates_->setCurrentIndex(index >= 0 ? index : 0);  // "Disabled"
}

// With nothing selected the data is an invalid QVariant, which reads as 0.
int SampleRateSelectorView::rate() const { return rates_->currentData().toInt(); }

// Takes a rate as if the user had picked it. One not on offer is ignored; one already selected
// still raises on_sample_rate, since nothing is compared with the current choice.
void SampleRateSelectorView::choose_rate(int rate) {
    const int index = rates_->findData(rate);
    if (index < 0) return;
    {
        const QSignalBlocker quiet(rates_);
        rates_->setCurrentIndex(index);
    }
    if (on_sample_rate) on_sample_rate(rate);
}

SmoothingSlider::SmoothingSlider(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->addWidget(picker_caption("Less", this));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("smoothing"));
    slider_->setRange(MIN_SMOOTHING_RANGE, MAX_SMOOTHING_RANGE);
    slider_->setSingleStep(10000);
    slider_->setPageStep(100000);
    row->addWidget(slider_, 1);
    row->addWidget(picker_caption("More", this));
    column->addLayout(row);
    value_label_ = plain_label(QStringLiteral("Min"), this);
    value_label_->setAlignment(Qt::AlignHCenter);
    column->addWidget(value_label_);
    // The label follows each move of the slider, but on_alpha is raised only when the move doesn't
    // come from set_alpha.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        value_label_->setText(QString::fromStdString(smoothing_label(value)));
        if (!filling_ && on_alpha) on_alpha(smoothing_alpha(value));
    });
}

void SmoothingSlider::set_alpha(double alpha) {
    filling_ = true;
    slider_->setValue(smoothing_slider(alpha));
    // The slider raises valueChanged only when its value differs, so the label is set here as
    // well; otherwise filling in the position it already has would leave the starting text.
    // Reading the value back gives the one limited to the slider's range.
    value_label_->setText(QString::fromStdString(smoothing_label(slider_->value())));
    filling_ = false;
}

// Moves the slider without the filling flag, so a changed value raises on_alpha just as dragging
// does. Values beyond the range stop at its ends.
void SmoothingSlider::slide_to(int value) { slider_->setValue(value); }

}  // namespace dravik::ui
