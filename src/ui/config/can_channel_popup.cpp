/*
 * Builds the form that edits one CAN or OBD-II channel and opens it in a popup.
 * open_can_channel_popup wraps the caller's channel in a view, and create_tabs then adds empty
 * pages that show_tab fills when they are first looked at. The fields write straight into the
 * channel and mapping as the user types or picks, so OK and cancel merely report the outcome
 * through the done callback. A non-null pid_ selects the OBD-II form. The tabs share one mapping,
 * so a change in one may have to be shown in another, and applying a preset throws away the built
 * tabs and makes them again.
 */
#include "ui/config/can_channel_popup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/can_channel_editing.h"
#include "config/config_fields.h"
#include "core/logging.h"
#include "core/number_format.h"
#include "live/runtime_channels.h"
#include "ui/config/channel_pickers.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {
namespace {

constexpr int TABS_DELAY_MS = 50;
constexpr int CHANNEL_HELP_DELAY_MS = 1000;
// Highest sub id the picker lists; a stored id above it still shows, through the extra entry
// value_box adds.
constexpr int SUB_ID_MAX = 99;

// The titles are keys as well as labels: built_, build_tab and tab_content find a tab by its
// title, so no two may be equal.
const QString CHANNEL_TAB = QStringLiteral("Channel");
const QString PID_TAB = QStringLiteral("OBDII PID");
const QString ID_TAB = QStringLiteral("CAN ID Match");
const QString MAPPING_TAB = QStringLiteral("Raw Value Mapping");
const QString FORMULA_TAB = QStringLiteral("Formula");
const QString UNITS_TAB = QStringLiteral("Units Conversion");

// A picker of (label, value) pairs showing `current`; a value none of them
// holds is offered as it is, so showing a channel never changes it.
QComboBox* value_box(const std::vector<std::pair<QString, long long>>& choices, long long current,
                     QWidget* parent) {
    // The value travels as item data, so callers read currentData() and never parse the label.
    auto* box = new QComboBox(parent);
    int selected = -1;
    for (const auto& [label, value] : choices) {
        // count() before addItem is the index the new item is about to get.
        if (value == current) selected = box->count();
        box->addItem(label, QVariant::fromValue(value));
    }
    // With the choices 0 and 1 and a current value of 5, the box gets a third entry labelled "5"
    // and selects index 2. Without it the box would show a choice the channel does not hold.
    if (selected < 0) {
        selected = box->count();
        box->addItem(QString::number(current), QVariant::fromValue(current));
    }
    box->setCurrentIndex(selected);
    return box;
}

QFormLayout* tab_form(QWidget* page) {
    auto* form = new QFormLayout(page);
    form->setContentsMargins(12, 12, 12, 12);
    form->setHorizontalSpacing(16);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return form;
}

// Field is the input class that decides what can be typed. The text is set before the caller
// connects textEdited, a signal that setText does not emit anyway, so showing a value never writes
// it back.
template <typename Field>
Field* number_field(const QString& text, QWidget* parent) {
    auto* field = new Field(parent);
    field->setText(text);
    field->setMinimumWidth(160);
    return field;
}

}  // namespace

CANChannelConfigView::CANChannelConfigView(ConfigEditorKit& kit, BaseChannel& channel,
                                           CANMapping& mapping, PidConfig* pid,
                                           const OBD2Settings* obd2_presets,
                                           const UnitsConversionFilters* filters, QWidget* parent)
    : QWidget(parent),
      kit_(kit),
      channel_(channel),
      mapping_(mapping),
      pid_(pid),
      obd2_presets_(obd2_presets),
      filters_(filters),
      tabs_(new QTabWidget(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    set_role(*tabs_, roles::EDITOR_TABS);
    tabs_->setUsesScrollButtons(true);
    column->addWidget(tabs_);
    // Pages are filled on demand: moving to a tab builds its content, and show_tab returns early
    // for one that is built already.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { show_tab(index); });
}

// Null means the tab has not been shown yet, or has not been shown again since rebuild_tabs;
// callers must be ready for that.
QWidget* CANChannelConfigView::tab_content(const QString& title) const {
    const auto it = built_.find(title);
    return it == built_.end() ? nullptr : it->second;
}

// Does its work once; a second call finds tabs present and returns.
void CANChannelConfigView::create_tabs() {
    if (tabs_->count() > 0) return;
    std::vector<QString> titles = {CHANNEL_TAB, ID_TAB, MAPPING_TAB, FORMULA_TAB, UNITS_TAB};
    // The request tab goes right after "Channel", giving six tabs for an OBD-II channel and five
    // for a CAN one.
    if (pid_) titles.insert(titles.begin() + 1, PID_TAB);
    // Adding the first tab makes it current and would emit currentChanged. Blocked here, so the
    // first page is built by the direct call below, once all the tabs are in place.
    const QSignalBlocker quiet(tabs_);
    for (const QString& title : titles) {
        auto* page = new QWidget(tabs_);
        page->setObjectName(title);
        new QVBoxLayout(page);
        tabs_->addTab(page, title);
    }
    show_tab(0);
}

// An index without a page, such as the -1 that currentIndex() gives before create_tabs has run, is
// ignored.
void CANChannelConfigView::show_tab(int index) {
    QWidget* page = tabs_->widget(index);
    if (!page) return;
    const QString title = tabs_->tabText(index);
    if (built_.count(title)) return;
    // While the content is being made, channel_picked ignores what the pickers report, so showing
    // a channel cannot apply a preset to it.
    filling_ = true;
    QWidget* content = build_tab(title);
    filling_ = false;
    // The build methods return widgets without a parent; the page's layout adopts them here.
    page->layout()->addWidget(content);
    content->show();  // the page may be on screen already
    built_[title] = content;
}

// Only the current tab is built again at once. The others are forgotten and get built from the new
// values when the user next opens them.
void CANChannelConfigView::rebuild_tabs() {
    for (auto& [title, content] : built_) delete content;
    built_.clear();
    show_tab(tabs_->currentIndex());
}

// The last return catches whatever title is left, so a new tab needs its own line here or it would
// show the units conversion.
QWidget* CANChannelConfigView::build_tab(const QString& title) {
    if (title == CHANNEL_TAB) return build_channel_tab();
    if (title == PID_TAB) return build_pid_tab();
    if (title == ID_TAB) return build_id_tab();
    if (title == MAPPING_TAB) return build_mapping_tab();
    if (title == FORMULA_TAB) return build_formula_tab();
    return build_units_tab();
}

QWidget* CANChannelConfigView::build_channel_tab() {
    auto* page = new QWidget;
    QFormLayout* form = tab_form(page);
    if (pid_) {
        // An OBD-II channel is named after one of the presets, exactly those.
        auto* name = new QComboBox(page);
        name->setObjectName(QStringLiteral("channel-name"));
        name->setMinimumWidth(220);
        int shown = -1;
        // Without presets the box still gets one entry, the channel's present name, from the
        // fallback below.
        if (obd2_presets_)
            for (const std::string& n : obd2_presets_->getChannelNames()) {
                if (n == channel_.name) shown = name->count();
                name->addItem(QString::fromStdString(n));
            }
        // A name that is not among the presets, such as that of a channel just created, is added
        // as it stands so that the box does not show some other channel's name.
        if (shown < 0) {
            shown = name->count();
            name->addItem(QString::fromStdString(channel_.name));
        }
        name->setCurrentIndex(shown);
        // textActivated comes from the user's choice and not from setCurrentIndex above.
        connect(name, &QComboBox::textActivated, this,
                [this](const QString& picked) { channel_picked(picked.toStdString()); });
        form->addRow(QStringLiteral("Channel"), name);
    } else {
        // A CAN channel: the catalogue's names and "Customize Channel".
        auto* name = new ChannelNameSelectorView(page);
        name->setObjectName(QStringLiteral("channel-picker"));
        name->on_channels_updated(kit_.channels);
        name->setValue(&channel_);
        name->on_channel = [this](BaseChannel*) { channel_picked(channel_.name); };
        form->addRow(name);
    }
    // The sensor rate limit comes from the logger's capabilities; 1000 stands in when there is no
    // config.
    const int limit = kit_.config ? kit_.config->capabilities.sample_rates.sensor : 1000;
    auto* rate = new SampleRateSelectorView(page, limit);
    rate->setObjectName(QStringLiteral("rate"));
    rate->setValue(channel_.sampleRate, limit);
    rate->on_sample_rate = [this](int picked) { channel_.sampleRate = picked; };
    form->addRow(QStringLiteral("Rate"), rate);
    return page;
}

// Both pickers end up here. For an OBD-II channel the name chooses a preset that replaces the
// whole request; for a CAN channel the picker has written to the channel itself and just the help
// remains to be offered.
void CANChannelConfigView::channel_picked(const std::string& name) {
    if (filling_) return;
    if (pid_) {
        apply_obd2_preset(name);
        return;
    }
    // The picker has put the catalogue channel's units, range and precision
    // on the copy already; its rate stays.
    if (kit_.help) {
        // The popup may be closed before the delay is over, so the timer holds a guarded pointer
        // and checks it before touching the view.
        QPointer<CANChannelConfigView> self(this);
        ui_clock().schedule_once(CHANNEL_HELP_DELAY_MS, [self] {
            if (self && self->isVisible())
                self->kit_.help->help_popup("can_mapping_help", self->tabs_);
        });
    }
}

// Replaces the channel by the preset called `name`, after a question when that would lose the
// user's changes. An unknown name, or no presets at all, changes nothing.
void CANChannelConfigView::apply_obd2_preset(const std::string& name) {
    if (!obd2_presets_) return;
    const auto preset = obd2_presets_->obd2channelInfo.find(name);
    if (preset == obd2_presets_->obd2channelInfo.end()) return;
    // A channel that still equals the preset of its name takes the new one at
    // once; one the user customised asks first.
    const auto current = obd2_presets_->obd2channelInfo.find(pid_->name);
    // A channel whose present name matches no preset has nothing to be compared with and counts as
    // not customised, so a newly added one takes its first preset without a question.
    const bool customised =
        current != obd2_presets_->obd2channelInfo.end() && !pid_->equals(current->second.get());
    QPointer<CANChannelConfigView> self(this);
    // The preset is captured as its own handle because the answer to the question may come after
    // this method has returned. The assignment writes into the existing object, which keeps
    // channel_ and mapping_ valid, as they refer to parts of it.
    auto apply = [self, chosen = preset->second] {
        if (!self) return;
        *self->pid_ = *chosen;  // a copy: the mapping too, not shared
        self->rebuild_tabs();
        if (self->kit_.help)
            ui_clock().schedule_once(CHANNEL_HELP_DELAY_MS, [self] {
                if (self && self->isVisible())
                    self->kit_.help->help_popup("obdii_preset_help", self->tabs_);
            });
    };
    if (!customised) {
        apply();
        return;
    }
    confirmPopup(this, QStringLiteral("Confirm"),
                 QStringLiteral("Apply pre-set values for ") + QString::fromStdString(name) +
                     QStringLiteral("?\n\nAny customizations made to this channel will be "
                                    "over-written."),
                 [apply, self](Popup*, bool yes) {
                     if (yes)
                         apply();
                     else if (self)
                         self->rebuild_tabs();  // the picker shows the channel's name again
                 });
}

QWidget* CANChannelConfigView::build_pid_tab() {
    auto* page = new QWidget;
    QFormLayout* form = tab_form(page);
    auto* pid = number_field<IntegerValueField>(QString::number(pid_->pid), page);
    pid->setObjectName(QStringLiteral("pid"));
    // A number from 0 to OBD2_PID_MAX is stored at once. An emptied field is left empty so that a
    // new number can be typed, and pid_ keeps its last number meanwhile. Other text is replaced by
    // that number; setText does not emit textEdited, so the handler does not call itself.
    connect(pid, &QLineEdit::textEdited, this, [this, pid](const QString& text) {
        const auto value = typed_whole(text.toStdString());
        if (value && *value >= 0 && *value <= OBD2_PID_MAX)
            pid_->pid = *value;
        else if (!text.isEmpty())
            pid->setText(QString::number(pid_->pid));  // refused: the previous value
    });
    form->addRow(QStringLiteral("OBDII PID"), pid);

    std::vector<std::pair<QString, long long>> modes;
    for (int m : obd2_modes())
        modes.emplace_back(QString::fromStdString(PidConfig::mode_label(m)), m);
    QComboBox* mode = value_box(modes, pid_->mode, page);
    mode->setObjectName(QStringLiteral("mode"));
    connect(mode, &QComboBox::activated, this,
            [this, mode](int) { pid_->mode = static_cast<int>(mode->currentData().toLongLong()); });
    form->addRow(QStringLiteral("Mode"), mode);

    auto* passive = new QCheckBox(QStringLiteral("Passive Mode"), page);
    passive->setChecked(pid_->passive);
    connect(passive, &QCheckBox::toggled, this, [this](bool on) { pid_->passive = on; });
    form->addRow(QString(), passive);

    auto* bits29 = new QCheckBox(QStringLiteral("29 bit mode"), page);
    bits29->setObjectName(QStringLiteral("29 bit mode"));
    bits29->setChecked(obd2_29_bit_mode(mapping_));
    // The bit mode has no field of its own here: it is read from the mapping and set through it,
    // which can change the CAN id. That id is shown on another tab, hence the update of its field
    // if that tab exists.
    connect(bits29, &QCheckBox::toggled, this, [this](bool on) {
        set_obd2_29_bit_mode(mapping_, on);
        // The id field, when built, shows the new id.
        if (QWidget* ids = tab_content(ID_TAB))
            if (auto* id = ids->findChild<QLineEdit*>(QStringLiteral("can-id")))
                id->setText(QString::number(mapping_.can_id));
    });
    form->addRow(QString(), bits29);
    return page;
}

QWidget* CANChannelConfigView::build_id_tab() {
    auto* page = new QWidget;
    QFormLayout* form = tab_form(page);
    auto* id = number_field<IntegerValueField>(QString::number(mapping_.can_id), page);
    id->setObjectName(QStringLiteral("can-id"));
    id->min_value = 0;
    // Text that is empty, not a whole number or negative leaves the mapping at the last id it
    // accepted; the mask below works the same way.
    connect(id, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto v = typed_whole(text.toStdString()); v && *v >= 0) mapping_.can_id = *v;
    });
    form->addRow(QStringLiteral("CAN ID"), id);
    auto* mask = number_field<IntegerValueField>(QString::number(mapping_.can_mask), page);
    mask->setObjectName(QStringLiteral("mask"));
    mask->min_value = 0;
    connect(mask, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto v = typed_whole(text.toStdString()); v && *v >= 0) mapping_.can_mask = *v;
    });
    form->addRow(QStringLiteral("Mask"), mask);

    // -1 is the stored form of "Disabled", which keeps 0 free as a real sub id.
    std::vector<std::pair<QString, long long>> subs = {{QStringLiteral("Disabled"), -1}};
    for (int i = 0; i <= SUB_ID_MAX; ++i) subs.emplace_back(QString::number(i), i);
    QComboBox* sub = value_box(subs, mapping_.sub_id, page);
    sub->setObjectName(QStringLiteral("sub-id"));
    connect(sub, &QComboBox::activated, this, [this, sub](int) {
        mapping_.sub_id = static_cast<int>(sub->currentData().toLongLong());
    });
    form->addRow(QStringLiteral("Sub ID"), sub);

    // Buses are counted from 1 on screen and from 0 in the mapping, so picking "2" stores 1.
    QComboBox* bus =
        value_box({{QStringLiteral("1"), 0}, {QStringLiteral("2"), 1}}, mapping_.can_bus, page);
    bus->setObjectName(QStringLiteral("bus"));
    connect(bus, &QComboBox::activated, this, [this, bus](int) {
        mapping_.can_bus = static_cast<int>(bus->currentData().toLongLong());
    });
    form->addRow(QStringLiteral("CAN Bus"), bus);
    return page;
}

QWidget* CANChannelConfigView::build_mapping_tab() {
    auto* page = new QWidget;
    QFormLayout* form = tab_form(page);
    auto* offset = new QComboBox(page);
    offset->setObjectName(QStringLiteral("offset"));
    auto* length = new QComboBox(page);
    length->setObjectName(QStringLiteral("length"));
    // The choices follow the bit mode; the stored values stay until picked.
    auto fill_choices = [this, offset, length] {
        const QSignalBlocker quiet_offset(offset), quiet_length(length);
        auto fill = [](QComboBox* box, const std::vector<int>& values, int current) {
            box->clear();
            int selected = -1;
            for (int v : values) {
                if (v == current) selected = box->count();
                box->addItem(QString::number(v), v);
            }
            // A stored value the new list lacks is appended and selected. If a length of 12 is not
            // offered after the mode changes, the box still shows 12 and mapping_.length is
            // untouched.
            if (selected < 0) {
                selected = box->count();
                box->addItem(QString::number(current), current);
            }
            box->setCurrentIndex(selected);
        };
        fill(offset, can_offset_choices(mapping_.bit_mode), mapping_.offset);
        fill(length, can_length_choices(mapping_.bit_mode), mapping_.length);
    };
    fill_choices();
    connect(offset, &QComboBox::activated, this,
            [this, offset](int) { mapping_.offset = offset->currentData().toInt(); });
    connect(length, &QComboBox::activated, this,
            [this, length](int) { mapping_.length = length->currentData().toInt(); });
    form->addRow(QStringLiteral("Offset"), offset);
    form->addRow(QStringLiteral("Length"), length);

    auto* bit_mode = new QCheckBox(QStringLiteral("Bit Mode"), page);
    bit_mode->setObjectName(QStringLiteral("bit-mode"));
    bit_mode->setChecked(mapping_.bit_mode);
    connect(bit_mode, &QCheckBox::toggled, this, [this, fill_choices](bool on) {
        // Must come before fill_choices, which reads the mode from the mapping to decide what to
        // offer.
        mapping_.bit_mode = on;
        fill_choices();
    });
    form->addRow(QString(), bit_mode);

    QComboBox* type =
        value_box({{QStringLiteral("Unsigned"), CAN_MAPPING_TYPE_UNSIGNED},
                   {QStringLiteral("Signed"), CAN_MAPPING_TYPE_SIGNED},
                   {QStringLiteral("Float"), CAN_MAPPING_TYPE_FLOAT},
                   {QStringLiteral("Sign-Magnitude"), CAN_MAPPING_TYPE_SIGN_MAGNITUDE}},
                  mapping_.type, page);
    type->setObjectName(QStringLiteral("type"));
    connect(type, &QComboBox::activated, this, [this, type](int) {
        mapping_.type = static_cast<int>(type->currentData().toLongLong());
    });
    form->addRow(QStringLiteral("Source Type"), type);

    // The flag is carried as 1 for big and 0 for little so that it fits value_box's number pairs,
    // and is turned back into a bool when picked.
    QComboBox* endian = value_box({{QStringLiteral("Big"), 1}, {QStringLiteral("Little"), 0}},
                                  mapping_.endian ? 1 : 0, page);
    endian->setObjectName(QStringLiteral("endian"));
    connect(endian, &QComboBox::activated, this,
            [this, endian](int) { mapping_.endian = endian->currentData().toLongLong() == 1; });
    form->addRow(QStringLiteral("Endian"), endian);
    return page;
}

QWidget* CANChannelConfigView::build_formula_tab() {
    auto* page = new QWidget;
    auto* line = new QHBoxLayout(page);
    line->setContentsMargins(12, 24, 12, 12);
    // Adds one sign and its field to the line, which reads Raw × multiplier ÷ divider + adder.
    // `store` is copied into the connection, since this lambda is gone by the time the user types.
    auto term = [this, page, line](const QString& sign, const char* name, double value,
                                   std::function<void(double)> store) {
        if (!sign.isEmpty()) line->addWidget(plain_label(sign, page));
        auto* field =
            number_field<FloatValueField>(QString::fromStdString(format_real(value)), page);
        field->setObjectName(QString::fromUtf8(name));
        field->setMinimumWidth(90);
        connect(field, &QLineEdit::textEdited, this, [store](const QString& text) {
            // Text that is not yet a number is skipped, so the mapping keeps the last value that
            // could be read.
            if (const auto v = typed_real(text.toStdString())) store(*v);
        });
        line->addWidget(field, 1);
    };
    line->addWidget(plain_label(QStringLiteral("Raw"), page));
    term(QStringLiteral("\u00d7"), "multiplier", mapping_.multiplier,
         [this](double v) { mapping_.multiplier = v; });
    // The typed divider goes through stored_divider before it reaches the mapping, so the stored
    // number is that function's result and not necessarily the text in the field.
    term(QStringLiteral("\u00f7"), "divider", mapping_.divider,
         [this](double v) { mapping_.divider = stored_divider(v); });
    term(QStringLiteral("+"), "adder", mapping_.adder, [this](double v) { mapping_.adder = v; });
    return page;
}

QWidget* CANChannelConfigView::build_units_tab() {
    auto* page = new QWidget;
    QFormLayout* form = tab_form(page);
    std::vector<std::pair<QString, long long>> labels;
    if (filters_)
        for (const auto& [id, label] : filters_->labels())
            labels.emplace_back(QString::fromStdString(label), id);
    // Without the conversion table the list is empty and the box shows just the stored filter id
    // as a number.
    QComboBox* filter = value_box(labels, mapping_.conversion_filter_id, page);
    filter->setObjectName(QStringLiteral("filter"));
    connect(filter, &QComboBox::activated, this, [this, filter](int) {
        mapping_.conversion_filter_id = static_cast<int>(filter->currentData().toLongLong());
        if (!filters_) return;
        const auto units = filters_->get_filter(mapping_.conversion_filter_id);
        // The channel takes on the unit the conversion yields, but only on a pick; opening the tab
        // leaves its units alone. A filter without a unit of its own leaves them alone too.
        if (units && !units->second.empty()) channel_.units = units->second;
    });
    form->addRow(QStringLiteral("Conversion"), filter);
    return page;
}

Popup* open_can_channel_popup(QWidget* anchor, const QString& title, ConfigEditorKit& kit,
                              std::shared_ptr<CANChannel> can, std::shared_ptr<PidConfig> pid,
                              const OBD2Settings* obd2_presets,
                              const UnitsConversionFilters* filters,
                              std::function<void(bool)> done) {
    // One of the two pointers must be set. With `can` null, the channel and the mapping are both
    // parts of the PidConfig, so the view edits a single object through three references to it.
    BaseChannel& channel = can ? static_cast<BaseChannel&>(*can) : *pid;
    CANMapping& mapping = can ? can->mapping : pid->mapping;
    auto* view = new CANChannelConfigView(kit, channel, mapping, pid.get(), obd2_presets, filters);
    // The callback holds `can` and `pid`, which keeps the edited object alive while the popup can
    // still report. The popup is dismissed before `done` runs, so what `done` opens or redraws
    // does not compete with it.
    Popup* popup = editor_popup(anchor, title, view,
                                [can, pid, done](Popup* p, bool ok) {
                                    p->dismiss();
                                    if (done) done(ok);
                                },
                                {.size = {500, 320}});
    // The popup can be gone before the delay ends, in which case there are no tabs left to build.
    QPointer<CANChannelConfigView> target(view);
    ui_clock().schedule_once(TABS_DELAY_MS, [target] {
        if (target) target->create_tabs();
    });
    return popup;
}

}  // namespace dravik::ui
