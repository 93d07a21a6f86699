/*
 * Keeps one colour and shows it in sliders, number fields and a swatch at once. A moved slider or
 * a typed number goes through set_channel, a preset through set_color; both store the colour,
 * refresh the controls through show_color and then emit color_changed. Because refreshing makes
 * the controls signal again, showing_ and the fields' focus decide which signals count as input.
 * The dialog function fits a popup to the window, puts a picker in it and reports the result.
 */
#include "ui/foundation/color_picker_view.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <cmath>

#include "core/input_rules.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {

namespace {

// Whole numbers 0..255: digits only, at most three.
class ColorChannelField : public ValueField {
  public:
    explicit ColorChannelField(QWidget* parent) : ValueField(parent) {}

  protected:
    std::optional<std::u32string> filter_insertion(const input::Edit& edit,
                                                   const std::u32string& insertion) override {
        return input::color_channel_insert(edit, insertion);
    }
};

class ColorSwatch : public QWidget {
  public:
    explicit ColorSwatch(QWidget* parent) : QWidget(parent) { setMinimumSize(60, 60); }
    QColor color;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int side = std::min(width(), height());
        // Centred in the widget: 100 x 60 gives a side of 60 at x = 20, y = 0.
        const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
        p.fillRect(square, color);
        p.setPen(to_qcolor(ColorScheme::get_divider()));
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so it is
        // pulled in to stay inside the square.
        p.drawRect(square.adjusted(0, 0, -1, -1));
    }
};

// Rounds to the nearest byte, so a channel set from a byte comes back as that byte; 0.5 gives
// 127.5 and so 128. Values outside 0..1 end at 0 or 255.
int to_byte(double unit) { return std::clamp(static_cast<int>(std::lround(unit * 255.0)), 0, 255); }

}  // namespace

ColorPickerView::ColorPickerView(const Rgba& initial, bool landscape, QWidget* parent)
    : QWidget(parent), color_(initial), landscape_(landscape) {
    auto* sliders = new QGridLayout;
    auto* swatch = new ColorSwatch(this);
    swatch->setObjectName(QStringLiteral("preview"));
    preview_ = swatch;
    sliders->addWidget(swatch, 0, 0, 1, 3);
    const char* names[] = {"R:", "G:", "B:"};
    for (int c = 0; c < 3; ++c) {
        auto* label = plain_label(QString::fromLatin1(names[c]), this);
        label->setWordWrap(false);
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(0, 255);
        slider->setObjectName(QStringLiteral("slider_%1").arg(names[c][0]));
        auto* field = new ColorChannelField(this);
        field->setObjectName(QStringLiteral("field_%1").arg(names[c][0]));
        field->setFixedWidth(56);
        field->setAlignment(Qt::AlignRight);
        sliders->addWidget(label, c + 1, 0);
        sliders->addWidget(slider, c + 1, 1);
        sliders->addWidget(field, c + 1, 2);
        channels_[c] = {slider, field};
        connect(slider, &QSlider::valueChanged, this, [this, c](int v) { set_channel(c, v); });
        // Typing changes the colour only while the field has the focus; text
        // set by the slider or a preset must not feed back.
        connect(field, &QLineEdit::textChanged, this, [this, c, field](const QString& text) {
            if (field->hasFocus()) set_channel(c, input::color_channel_value(text.toStdString()));
        });
    }
    // A ring from R to G to B and back to R, as (2 + 1) % 3 is 0.
    for (int c = 0; c < 3; ++c) channels_[c].field->set_next(channels_[(c + 1) % 3].field);
    sliders->setRowStretch(0, 1);

    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    for (std::size_t i = 0; i < PRESET_COLORS.size(); ++i) {
        // The result is dereferenced without a test, so each entry of PRESET_COLORS must be one
        // that parse_color can read.
        const Rgba preset = *parse_color(PRESET_COLORS[i]);
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("preset_%1").arg(QString::fromLatin1(PRESET_COLORS[i])));
        b->setMinimumSize(28, 28);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: #%1; border: 1px solid %2; border-radius: 2px; }")
                .arg(QString::fromLatin1(PRESET_COLORS[i]),
                     to_qcolor(ColorScheme::get_dark_background()).name()));
        // Four to a row: preset 6 goes to row 1, column 2.
        grid->addWidget(b, static_cast<int>(i / 4), static_cast<int>(i % 4));
        presets_[i] = b;
        connect(b, &QPushButton::clicked, this, [this, preset] {
            Rgba chosen = preset;
            // A preset decides only red, green and blue; the current alpha is carried over.
            chosen.a = color_.a;
            set_color(chosen);
        });
    }

    QBoxLayout* layout =
        landscape_ ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addLayout(sliders, 1);
    layout->addLayout(grid, 1);
    show_color();
}

// Stores the colour as given, without rounding to bytes, and emits color_changed even when nothing
// differs.
void ColorPickerView::set_color(const Rgba& color) {
    color_ = color;
    show_color();
    Q_EMIT color_changed();
}

void ColorPickerView::set_channel(int channel, int value) {
    // Without this test, filling the sliders in show_color would write rounded channels back into
    // color_ and emit color_changed along the way: a red of 0.5 would turn into 128 / 255.
    if (showing_) return;
    double* parts[] = {&color_.r, &color_.g, &color_.b};
    *parts[channel] = value / 255.0;
    show_color();
    Q_EMIT color_changed();
}

void ColorPickerView::show_color() {
    showing_ = true;
    const int bytes[] = {to_byte(color_.r), to_byte(color_.g), to_byte(color_.b)};
    for (int c = 0; c < 3; ++c) {
        channels_[c].slider->setValue(bytes[c]);
        // The field being typed in keeps its text ("" stays "", not "0").
        if (!channels_[c].field->hasFocus()) channels_[c].field->setText(QString::number(bytes[c]));
    }
    QColor shown = to_qcolor(color_);
    shown.setAlpha(255);
    static_cast<ColorSwatch*>(preview_)->color = shown;
    preview_->update();
    showing_ = false;
}

Popup* show_color_picker(QWidget* anchor, const QString& title, const Rgba& initial,
                         std::function<void(bool, const Rgba&)> callback) {
    const QSize window = anchor && anchor->window() ? anchor->window()->size() : QSize(1024, 576);
    const bool landscape = window.width() >= window.height();
    const QSize most = landscape ? QSize(600, 400) : QSize(400, 600);
    // A 500 x 400 window is landscape and allows 475 x 380, which is below 600 x 400 in both
    // directions and so is the size used.
    const QSize size = most.boundedTo(QSize(window.width() * 95 / 100, window.height() * 95 / 100));
    auto* view = new ColorPickerView(initial, landscape);
    view->setObjectName(QStringLiteral("colorPicker"));
    EditorPopupOptions options;
    options.size = size;
    return editor_popup(
        anchor, title, view,
        [view, initial, callback](Popup* popup, bool answer) {
            // The view is read while the popup is still up, before dismiss().
            if (callback) callback(answer, answer ? view->color() : initial);
            popup->dismiss();
        },
        options);
}

}  // namespace dravik::ui
