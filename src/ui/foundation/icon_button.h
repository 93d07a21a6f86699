#pragma once
// A button showing one icon glyph in a colour, optionally with a filled
// circle behind it. It can fade and pulse: its alpha moves in steps of 0.05
// every 0.05 s between the faded and the bright alpha; brightening fades back
// after 5 s; while pulsing (and enabled) it swings between the two.
#include <QAbstractButton>
#include <QImage>

#include "core/clock.h"
#include "dash/colors.h"

namespace dravik::ui {

class IconButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double FADE_STEP = 0.05;
    static constexpr int FADE_INTERVAL_MS = 50;
    static constexpr int BRIGHT_HOLD_MS = 5000;

    IconButton(char32_t glyph, Rgba color, QWidget* parent = nullptr);
    ~IconButton() override;

    void set_glyph(char32_t glyph);
    char32_t glyph() const { return glyph_; }
    void set_color(Rgba color);
    Rgba color() const { return color_; }
    // A filled circle behind the glyph (the lock button), with an outline.
    void set_background(std::optional<Rgba> fill);
    // The glyph's size as a share of the button's height (default 0.7).
    void set_glyph_scale(double scale);

    // Fading: the alpha the button rests at when faded (0.1 by default, 0 for
    // buttons that disappear completely).
    void set_faded_alpha(double alpha) { faded_alpha_ = alpha; }
    void fade();
    void brighten();
    void set_pulsing(bool pulsing);
    bool pulsing() const { return pulsing_; }
    double alpha() const { return alpha_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void move_to(double target);
    void step();
    void draw_icon(QPainter& p) const;
    void draw_padlock(QPainter& p, const QRectF& box, bool open) const;

    char32_t glyph_;
    Rgba color_;
    std::optional<Rgba> background_;
    double glyph_scale_ = 0.7;
    double alpha_ = 1.0, target_ = 1.0, faded_alpha_ = 0.1;
    bool pulsing_ = false;
    TimerId step_timer_ = 0, hold_timer_ = 0;
    QImage picture_;  // the icon at full strength; emptied when its look changes
};

}  // namespace dravik::ui
