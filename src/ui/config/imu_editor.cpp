/*
 * Builds a grid with one row per IMU axis and keeps it in step with the IMU section of the
 * configuration. The widgets' handlers write straight into the channel records and then mark them
 * stale, one channel for a row's control and the whole section for the shared rate and smoothing.
 * refill() goes the other way under filling_, which keeps its own signals from counting as edits.
 * Calibration runs through callbacks of the kit and, once it succeeds, ends in a fresh read and
 * another refill().
 */
#include "ui/config/imu_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "config/channel_editor_rules.h"
#include "core/logging.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/config_rows.h"
#include "ui/config/live_channel_values.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {
namespace {

constexpr int IMU_PICKER_WIDTH = 130;

// Tells which group an axis belongs to, and with it which three axes its mapping picker offers.
bool is_accel_axis(int index) {
    return std::find(std::begin(IMU_ACCEL_CHANNEL_IDS), std::end(IMU_ACCEL_CHANNEL_IDS), index) !=
           std::end(IMU_ACCEL_CHANNEL_IDS);
}

}  // namespace

ImuChannelsView::ImuChannelsView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent), live_(std::make_unique<LiveChannelValues>(kit.data_bus)) {
    apply_role_sheet(*this);
    QVBoxLayout* column = scrolling_column(*this);
    QWidget* page = column->parentWidget();

    auto* top = new QHBoxLayout;
    rate_picker_ = new SampleRateSelectorView(page, config().capabilities.sample_rates.sensor);
    // The rate is stored per channel but edited as one, so a pick overwrites it in all of them,
    // disabled ones included.
    rate_picker_->on_sample_rate = [this](int rate) {
        for (int i = 0; i < IMU_CHANNEL_COUNT; ++i) channel(i).sampleRate = rate;
        changed_all();
    };
    top->addWidget(rate_picker_, 0, Qt::AlignBottom);
    calibrate_ = new QPushButton(QStringLiteral("CALIBRATE"), page);
    calibrate_->setObjectName(QStringLiteral("calibrate"));
    set_role_within(*calibrate_, roles::DIALOG_BUTTON);
    // Without a calibration function in the kit the button stays disabled.
    calibrate_->setEnabled(static_cast<bool>(kit.calibrate_imu));
    connect(calibrate_, &QPushButton::clicked, this, [this] { calibrate(); });
    top->addWidget(calibrate_, 0, Qt::AlignBottom);
    top->addSpacing(16);
    auto* smoothing_column = new QVBoxLayout;
    smoothing_column->addWidget(editor_heading("Smoothing", page));
    smoothing_ = new SmoothingSlider(page);
    smoothing_->on_alpha = [this](double alpha) {
        for (int i = 0; i < IMU_CHANNEL_COUNT; ++i) channel(i).alpha = alpha;
        changed_all();
    };
    smoothing_column->addWidget(smoothing_);
    top->addLayout(smoothing_column, 1);
    column->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    const char* headings[] = {"Axis", "Orientation", "Mapping", "Zero Level"};
    // Column 0 holds the switches and has no heading, so the headings go to columns 1 to 4. The
    // live values in column 5 have none either.
    for (int c = 0; c < 4; ++c) {
        QLabel* heading = plain_label(QString::fromUtf8(headings[c]), page);
        heading->setWordWrap(false);  // one word: no height-for-width passes
        set_role_within(*heading, roles::SECONDARY_TEXT);
        grid->addWidget(heading, 0, c + 1);
    }
    for (int i = 0; i < IMU_CHANNEL_COUNT; ++i) build_row(i, *grid);
    grid->setColumnStretch(6, 1);
    // Adding the finished grid to the page's column also makes the page the parent of the widgets
    // placed in it.
    column->addLayout(grid);
    column->addStretch(1);
}

ImuChannelsView::~ImuChannelsView() = default;

// Returns the record itself, so assigning through it edits the configuration. The index is not
// checked and must lie between 0 and IMU_CHANNEL_COUNT - 1.
ImuChannel& ImuChannelsView::channel(int index) const {
    return *config().imuConfig.channels[static_cast<std::size_t>(index)];
}

void ImuChannelsView::build_row(int index, QGridLayout& grid) {
    QWidget* page = grid.parentWidget();
    Row& r = rows_[static_cast<std::size_t>(index)];
    const int line = index + 1;
    r.enabled = new QCheckBox(page);
    r.enabled->setObjectName(QStringLiteral("imu-enabled-%1").arg(index));
    grid.addWidget(r.enabled, line, 0);
    QLabel* axis = plain_label(QString::fromUtf8(IMU_AXIS_LABELS[index]), page);
    axis->setWordWrap(false);
    grid.addWidget(axis, line, 1);
    r.orientation = new QComboBox(page);
    r.orientation->addItem(QStringLiteral("Normal"), IMU_MODE_NORMAL);
    r.orientation->addItem(QStringLiteral("Inverted"), IMU_MODE_INVERTED);
    r.orientation->setMinimumWidth(IMU_PICKER_WIDTH);
    grid.addWidget(r.orientation, line, 2);
    r.mapping = new QComboBox(page);
    // An axis can be mapped only within its own group. The loop offers three consecutive ids from
    // the group's first, so the ids of a group have to follow one another; each id also serves as
    // index into the labels and as the item's stored value.
    const int first = is_accel_axis(index) ? IMU_ACCEL_CHANNEL_IDS[0] : IMU_GYRO_CHANNEL_IDS[0];
    for (int axis = first; axis < first + 3; ++axis)
        r.mapping->addItem(QString::fromUtf8(IMU_AXIS_LABELS[axis]), axis);
    r.mapping->setMinimumWidth(IMU_PICKER_WIDTH);
    grid.addWidget(r.mapping, line, 3);
    r.zero_level = new IntegerValueField(page);
    r.zero_level->setObjectName(QStringLiteral("imu-zero-%1").arg(index));
    r.zero_level->setFixedWidth(100);
    set_role_within(*r.zero_level, roles::TEXT_FIELD);
    grid.addWidget(r.zero_level, line, 4);
    r.live_value = plain_label(QString(), page);
    r.live_value->setFont(mono_font(16));
    r.live_value->setWordWrap(false);
    r.live_value->setMinimumWidth(110);
    r.live_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    set_role_within(*r.live_value, roles::ACCENT_TEXT);
    grid.addWidget(r.live_value, line, 5);
    // The channel is looked up by index for each sample, so no address of a record is kept that a
    // newly loaded configuration could replace.
    live_->track(r.live_value, [this, index]() -> const BaseChannel* { return &channel(index); });

    connect(r.enabled, &QCheckBox::toggled, this, [this, index](bool on) {
        // This test must come before set_enabled(). When refill() ticks the box of an inverted
        // channel, toggled(true) arrives here, and set_enabled() would turn its mode to Normal.
        if (filling_) return;
        set_enabled(index, on);
        changed({index});
    });
    connect(r.orientation, &QComboBox::activated, this, [this, index](int picked) {
        if (picked < 0) return;  // an empty pick
        channel(index).mode =
            rows_[static_cast<std::size_t>(index)].orientation->itemData(picked).toInt();
        changed({index});
    });
    connect(r.mapping, &QComboBox::activated, this, [this, index](int picked) {
        if (picked < 0) return;
        channel(index).chan =
            rows_[static_cast<std::size_t>(index)].mapping->itemData(picked).toInt();
        changed({index});
    });
    connect(r.zero_level, &ValueField::on_text_validate, this, [this, index] {
        if (filling_) return;
        IntegerValueField* field = rows_[static_cast<std::size_t>(index)].zero_level;
        bool ok = false;
        const long long value = field->text().toLongLong(&ok);
        // Text such as "12.5", an empty field or a number too large for long long fails the
        // conversion, and the stored value is put back.
        if (!ok) {  // not a whole number: refused
            field->setText(QString::number(channel(index).zeroValue));
            return;
        }
        // Validating an untouched field must not mark the channel stale.
        if (value == channel(index).zeroValue) return;
        channel(index).zeroValue = value;
        changed({index});
    });
}

// Switching on starts from Normal: an axis that was Inverted before being switched off does not
// get that back, because the mode field holds both the switch and the orientation.
void ImuChannelsView::set_enabled(int index, bool on) {
    channel(index).mode = on ? IMU_MODE_NORMAL : IMU_MODE_DISABLED;
    show_row_enabled(index);
}

void ImuChannelsView::show_row_enabled(int index) {
    const Row& r = rows_[static_cast<std::size_t>(index)];
    const ImuChannel& c = channel(index);
    const bool on = c.mode != IMU_MODE_DISABLED;
    // The picker has no item for the disabled mode, so findData() gives -1 and the picker goes
    // blank.
    r.orientation->setCurrentIndex(r.orientation->findData(c.mode));
    r.orientation->setEnabled(on);
    r.mapping->setEnabled(on);
    r.zero_level->setEnabled(on);
}

// The shared controls show the highest rate and smoothing found among the channels. With rates of
// 25 and 50 the picker shows 50, while the records keep their differing values until the user
// picks a common one.
void ImuChannelsView::refill() {
    filling_ = true;
    int rate = 0;
    double alpha = 0;
    for (int i = 0; i < IMU_CHANNEL_COUNT; ++i) {
        const ImuChannel& c = channel(i);
        const Row& r = rows_[static_cast<std::size_t>(i)];
        r.enabled->setChecked(c.mode != IMU_MODE_DISABLED);
        show_row_enabled(i);
        r.mapping->setCurrentIndex(r.mapping->findData(c.chan));
        r.zero_level->setText(QString::number(c.zeroValue));
        rate = std::max(rate, c.sampleRate);
        alpha = std::max(alpha, static_cast<double>(c.alpha));
    }
    rate_picker_->setValue(rate, config().capabilities.sample_rates.sensor);
    smoothing_->set_alpha(alpha);
    filling_ = false;
}

void ImuChannelsView::changed(std::initializer_list<int> indexes) {
    if (filling_) return;
    for (int i : indexes) channel(i).stale = true;
    modified();
}

void ImuChannelsView::changed_all() {
    if (filling_) return;
    config().imuConfig.set_stale(true);
    modified();
}

// Refused while edits are unwritten, since the section is read again after a successful
// calibration and the rows are refilled from it.
void ImuChannelsView::calibrate() {
    if (config().imuConfig.stale()) {
        okPopup(this, QStringLiteral("Warning"),
                QStringLiteral("Configuration has been modified - please write configuration "
                               "before calibrating."));
        return;
    }
    // The button is disabled in this case, but the method is public and can be called without it.
    if (!kit_.calibrate_imu) return;
    // The logger's answer comes later, when the view may be gone, so each callback that uses the
    // view tests this pointer first.
    QPointer<ImuChannelsView> self(this);
    kit_.calibrate_imu(
        [self] {
            if (!self) return;
            okPopup(self, QStringLiteral("Calibration"), QStringLiteral("Calibration Complete"));
            if (!self->kit_.read_section) return;
            self->kit_.read_section(
                "imuCfg",
                [self] {
                    if (self) self->refill();
                },
                [](const std::string& error) {
                    // A failed read is only logged: the calibration itself succeeded, and the rows
                    // keep showing the values from before it.
                    log::error("ImuChannelsView: Failed to read imu cfg after calibration: {}",
                               error);
                });
        },
        [self](const std::string& error) {
            if (!self) return;
            okPopup(self, QStringLiteral("Calibration"),
                    QStringLiteral("Calibration Failed:\n\n") + QString::fromStdString(error));
        });
}

}  // namespace dravik::ui
