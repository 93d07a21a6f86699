/*
 * Edits one analog input's record in place and redraws its scaling curve as the user works.
 * on_config_updated points the view at a record and fills the widgets; after that, edits to the
 * mode, smoothing, formula and map end in changed(), which redraws the plot and marks the
 * configuration modified. analog_ is the state they share: while it is null, edits are dropped.
 * Importing a preset replaces the record's contents and then runs the same fill again.
 */
#include "ui/config/analog_channel_editor.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>

#include "cloud/vantor_records.h"
#include "core/logging.h"
#include "core/number_format.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/config_rows.h"
#include "ui/config/scaling_map_grid.h"
#include "ui/config/scaling_plot.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"
#include "ui/presets/presets_button.h"

namespace dravik::ui {
namespace {

// Must stay below ANALOG_STACK_WIDTH (500), or the view could never get narrow enough to stack its
// columns.
constexpr int ANALOG_MIN_WIDTH = 380;

// A preset's mapping may come as JSON text (a shared preset's content).
nlohmann::json preset_mapping(const nlohmann::json& content) {
    // Malformed text makes parse throw, so call this inside a try block, as import_preset does.
    if (content.is_string()) return nlohmann::json::parse(content.get<std::string>());
    return content;
}

}  // namespace

AnalogChannelView::AnalogChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent)
    : BaseChannelView(kit, live, parent) {
    setObjectName(QStringLiteral("analog-channel"));
    columns_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    columns_->setContentsMargins(4, 4, 4, 4);
    columns_->setSpacing(12);

    auto* left = new QWidget(this);
    auto* left_column = new QVBoxLayout(left);
    left_column->setContentsMargins(0, 0, 0, 0);
    left_column->addWidget(picker_row());
    left_column->addWidget(editor_heading("Mode", left));
    auto* mode_row = new QHBoxLayout;
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    const char* mode_labels[] = {"Raw (0-5v)", "Linear", "Mapped"};
    for (int mode = 0; mode < 3; ++mode) {
        auto* box = new QCheckBox(QString::fromUtf8(mode_labels[mode]), left);
        box->setObjectName(QStringLiteral("mode-%1").arg(mode));
        modes_->addButton(box, mode);
        mode_row->addWidget(box);
    }
    mode_row->addStretch(1);
    left_column->addLayout(mode_row);
    // idClicked comes from user clicks and not from setChecked, so choose_mode can check the box
    // itself without being called again.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int mode) { choose_mode(mode); });
    left_column->addWidget(editor_heading("Smoothing", left));
    smoothing_ = new SmoothingSlider(left);
    smoothing_->on_alpha = [this](double alpha) {
        // Null while on_config_updated sets the slider, so filling it cannot write back or mark a
        // change.
        if (!analog_) return;
        analog_->alpha = alpha;
        changed();
    };
    left_column->addWidget(smoothing_);
    presets_ = editor_presets_button(
        kit, VantorPreset::MAPPING_TYPE_ANALOG, QStringLiteral("Analog"), this, left,
        [this](const nlohmann::json& mapping) { return import_preset(mapping); },
        [this] {
            return analog_ ? nlohmann::json::parse(analog_->toJson().dump()) : nlohmann::json();
        });
    left_column->addWidget(presets_, 0, Qt::AlignLeft);
    left_column->addStretch(1);

    auto* right = new QWidget(this);
    auto* right_column = new QVBoxLayout(right);
    right_column->setContentsMargins(0, 0, 0, 0);
    plot_ = new ScalingPlot(right);
    right_column->addWidget(plot_, 1);
    panel_ = new QStackedWidget(right);
    // Page order must match the mode ids: this blank page is 0 for Raw, the formula 1, the map 2.
    // show_mode uses the mode directly as the page index.
    panel_->addWidget(new QWidget(panel_));
    panel_->addWidget(build_linear_panel());
    panel_->addWidget(build_map_panel());
    right_column->addWidget(panel_);

    columns_->addWidget(left, 1);
    columns_->addWidget(right, 1);
    setFixedHeight(ANALOG_ITEM_HEIGHT);
    // As narrow as the stacked columns: a narrower view stacks them rather
    // than growing wider than the window.
    setMinimumWidth(ANALOG_MIN_WIDTH);
}

QWidget* AnalogChannelView::build_linear_panel() {
    auto* page = new QWidget(panel_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor_heading("Linear Formula", page));
    auto* row = new QHBoxLayout;
    auto field = [page](const char* name) {
        auto* f = new FloatValueField(page);
        f->setObjectName(QString::fromUtf8(name));
        f->setMinimumWidth(70);
        set_role_within(*f, roles::TEXT_FIELD);
        return f;
    };
    scaling_ = field("linear-scaling");
    offset_ = field("linear-offset");
    scaling_->set_next(offset_);
    offset_->set_next(scaling_);
    row->addWidget(plain_label(QStringLiteral("Raw  \u00D7"), page));
    row->addWidget(scaling_, 1);
    row->addWidget(plain_label(QStringLiteral("+"), page));
    row->addWidget(offset_, 1);
    column->addLayout(row);
    // Binds a field to one member of whichever record is current at the time of typing. textEdited
    // ignores setText, so filling the fields stores nothing. Typing "-2" first gives "-", which is
    // no number and leaves the old value, then stores -2.
    auto typed = [this](FloatValueField* f, JsonNumber AnalogChannel::*member) {
        connect(f, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (!analog_ || !ok) return;  // not a number: ignored
            analog_->*member = JsonNumber(value);
            changed();
        });
    };
    typed(scaling_, &AnalogChannel::linearScaling);
    typed(offset_, &AnalogChannel::linearOffset);
    column->addStretch(1);  // under the heading, whatever the map's height
    return page;
}

QWidget* AnalogChannelView::build_map_panel() {
    auto* page = new QWidget(panel_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor_heading("Interpolated Mapping", page));
    map_ = new ScalingMapGrid(page);
    map_->on_changed = [this] { changed(); };
    column->addWidget(map_);
    column->addStretch(1);
    return page;
}

QCheckBox* AnalogChannelView::mode_box(int mode) const {
    return static_cast<QCheckBox*>(modes_->button(mode));
}

int AnalogChannelView::shown_panel() const { return panel_->currentIndex(); }

void AnalogChannelView::on_config_updated(AnalogChannel* channel, int max_sample_rate) {
    detach();
    // Stays null until the widgets are filled and the channel attached, so callbacks fired on the
    // way find no record to change. show_mode comes last because it reads analog_.
    analog_ = nullptr;
    const AnalogChannel shown = channel ? *channel : AnalogChannel();
    if (QAbstractButton* box = modes_->button(shown.scalingMode)) box->setChecked(true);
    scaling_->setText(QString::fromStdString(format_number(shown.linearScaling)));
    offset_->setText(QString::fromStdString(format_number(shown.linearOffset)));
    smoothing_->set_alpha(shown.alpha);
    // The grid gets the record's own map, not the one in shown, which is a local copy that dies on
    // return.
    map_->set_map(channel ? &channel->scalingMap : nullptr);
    attach(channel, max_sample_rate);
    analog_ = channel;
    show_mode();
}

void AnalogChannelView::choose_mode(int mode) {
    if (QAbstractButton* box = modes_->button(mode)) box->setChecked(true);
    if (!analog_) return;
    analog_->scalingMode = mode;
    show_mode();
    changed();
}

void AnalogChannelView::show_mode() {
    const int mode = analog_ ? analog_->scalingMode : ANALOG_SCALING_MODE_RAW;
    // A stored mode without a page, such as 7, falls back to the blank page 0, as does having no
    // record.
    panel_->setCurrentIndex(mode >= 0 && mode < panel_->count() ? mode : 0);
    if (analog_) plot_->set_points(scaling_plot_points(*analog_));
}

void AnalogChannelView::changed() {
    if (!analog_) return;
    plot_->set_points(scaling_plot_points(*analog_));
    mark_modified();
}

bool AnalogChannelView::import_preset(const nlohmann::json& mapping) {
    if (!analog_) return false;
    // Reading into a copy means an exception halfway through leaves the live record as it was. The
    // assignment below then keeps the record at the same address, so pointers to it stay valid.
    AnalogChannel imported = *analog_;
    try {
        imported.fromJson(ConfigJson::parse(preset_mapping(mapping).dump()));
    } catch (const std::exception& e) {
        log::error("Failed to import analog preset {}", e.what());
        return false;
    }
    AnalogChannel* channel = analog_;
    *channel = imported;
    on_config_updated(channel, max_sample_rate());
    mark_modified();
    return true;
}

void AnalogChannelView::resizeEvent(QResizeEvent* event) {
    BaseChannelView::resizeEvent(event);
    const bool stacked = event->size().width() <= ANALOG_STACK_WIDTH;
    // Setting the fixed height below can cause another resize; returning when the state is
    // unchanged ends that chain. At width 500 the columns stack, at 501 they sit side by side.
    if (stacked == stacked_) return;
    stacked_ = stacked;
    columns_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked, the pickers take what they need and the curve the rest.
    columns_->setStretch(0, stacked ? 0 : 1);
    setFixedHeight(stacked ? ANALOG_STACKED_ITEM_HEIGHT : ANALOG_ITEM_HEIGHT);
}

AnalogChannelsView::AnalogChannelsView(ConfigEditorKit& kit, QWidget* parent)
    : ChannelListOf(kit, "Analog ", parent) {}

}  // namespace dravik::ui
