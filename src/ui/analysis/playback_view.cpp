/*
 * Turns clicks and slider drags into calls on DataPlaybackControl and draws the strip from what
 * the control reports. The handlers for play, speed and slider leave the look of the widgets
 * alone: show_state() copies play state, speed, progress, time and visibility back from the
 * control. Only the collapsed state is kept here, along with the scoped timer that delays hiding
 * the strip.
 */
#include "ui/analysis/playback_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <cmath>

#include "dash/data_playback_control.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr char32_t kStepBackward = 0xF048;
constexpr char32_t kPlay = 0xF04B;
constexpr char32_t kPause = 0xF04C;
constexpr char32_t kChevronDown = 0xF078;
constexpr char32_t kChevronUp = 0xF077;
// Converts between the slider's integers and the control's fraction: progress 0.25 shows as
// position 250, and a drag to 250 sends 0.25.
constexpr int kSliderSteps = 1000;
}  // namespace

DataPlaybackView::DataPlaybackView(DataPlaybackControl& control, QWidget* parent)
    : QWidget(parent), control_(control) {
    const Rgba white = ColorScheme::get_light_primary_text();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    // Holds everything except the collapse button, so hiding it leaves the button there to expand
    // the strip again.
    strip_ = new QWidget(this);
    auto* controls = new QHBoxLayout(strip_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    skip_ = new IconButton(kStepBackward, white, strip_);
    play_ = new IconButton(kPlay, white, strip_);
    skip_->setObjectName(QStringLiteral("skip to start"));
    play_->setObjectName(QStringLiteral("play"));
    for (auto* b : {skip_, play_}) {
        b->setFixedSize(44, 44);
        b->set_glyph_scale(0.5);
    }
    x2_ = new QPushButton(QStringLiteral("2x"), strip_);
    x3_ = new QPushButton(QStringLiteral("3x"), strip_);
    for (auto* b : {x2_, x3_}) {
        b->setCheckable(true);
        b->setFixedSize(48, 36);
    }
    slider_ = new QSlider(Qt::Horizontal, strip_);
    slider_->setRange(0, kSliderSteps);
    time_ = plain_label(QString::fromLatin1(DataPlaybackControl::REST_DISPLAY), strip_);
    time_->setFont(mono_font(22));
    time_->setWordWrap(false);
    time_->setMinimumWidth(130);
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(skip_);
    controls->addWidget(play_);
    controls->addWidget(x2_);
    controls->addWidget(x3_);
    controls->addWidget(slider_, 1);
    controls->addWidget(time_);
    collapse_ = new IconButton(kChevronDown, white, this);
    collapse_->setObjectName(QStringLiteral("collapse playback"));
    collapse_->setFixedSize(32, 32);
    collapse_->set_glyph_scale(0.5);
    row->addWidget(strip_, 1);
    row->addWidget(collapse_, 0, Qt::AlignRight | Qt::AlignVCenter);
    setFixedHeight(PLAYBACK_HEIGHT);

    connect(skip_, &QAbstractButton::clicked, this, [this] { control_.skip_to_start(); });
    connect(play_, &QAbstractButton::clicked, this, [this] {
        // In any state other than play, a press starts playback.
        if (control_.state() == DataPlaybackControl::State::play)
            control_.pause();
        else
            control_.play();
    });
    connect(x2_, &QPushButton::clicked, this, [this] { control_.press_speed(2); });
    connect(x3_, &QPushButton::clicked, this, [this] { control_.press_speed(3); });
    // QSlider emits sliderMoved only while the user drags, so positions written by show_state() do
    // not come back as seeks.
    connect(slider_, &QSlider::sliderMoved, this,
            [this](int value) { control_.drag_slider(static_cast<double>(value) / kSliderSteps); });
    connect(collapse_, &QAbstractButton::clicked, this, [this] { set_collapsed(!collapsed_); });
    show_state();
}

DataPlaybackView::~DataPlaybackView() = default;

void DataPlaybackView::show_state() {
    const bool playing = control_.state() == DataPlaybackControl::State::play;
    play_->set_glyph(playing ? kPause : kPlay);
    const std::string speed = control_.playback_speed();
    // The selected speed is lit as a step button, the other one plain.
    for (auto [button, text] : {std::pair{x2_, "2x"}, std::pair{x3_, "3x"}}) {
        // A click has already flipped the checkable button, so the check mark is set again here
        // from the control's speed.
        const bool selected = speed == text;
        button->setChecked(selected);
        set_role(*button, selected ? roles::STEP_BUTTON : roles::VALUE_BUTTON);
        // Polishing again makes the style apply the rules for the role just set.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    // While the handle is held, progress is not written to it, or it would jump away from the
    // pointer.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        // Rounds to the nearest step: progress 0.2996 gives 299.6 and so 300, where a plain cast
        // would give 299.
        slider_->setValue(
            static_cast<int>(std::lround(control_.playback_progress() * kSliderSteps)));
    }
    time_->setText(QString::fromStdString(control_.elapsed_time_display()));
    setVisible(control_.visible());
}

void DataPlaybackView::set_collapsed(bool collapsed) {
    collapsed_ = collapsed;
    collapse_->set_glyph(collapsed ? kChevronUp : kChevronDown);
    if (!collapsed) {
        // Drops a pending collapse. Without this, expanding within the delay would have the strip
        // hidden again when the timer fires.
        collapse_timer_.reset();
        strip_->show();
        strip_->setEnabled(true);
        setFixedHeight(PLAYBACK_HEIGHT);
        return;
    }
    // The strip goes once the press has been seen.
    strip_->setEnabled(false);
    collapse_timer_ = ui_clock().schedule_once_scoped(PLAYBACK_COLLAPSE_DELAY_MS, [this] {
        strip_->hide();
        // The 32 px button plus 8 gives a height of 40 in place of PLAYBACK_HEIGHT.
        setFixedHeight(collapse_->height() + 8);
    });
}

}  // namespace dravik::ui
