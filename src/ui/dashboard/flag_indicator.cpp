/*
 * Turns the newest value of one live channel into a coloured frame, a tint and a message painted
 * over the parent widget. add_lap() picks the source and asks the store for its data, and the
 * reply fills data_. Each update_index_mark() call then hands the last sample to state_, whose
 * on_change sets the visibility and requests the repaint. Until the reply is in, index updates
 * change nothing.
 */
#include "ui/dashboard/flag_indicator.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

#include "ui/foundation/theme.h"

namespace dravik::ui {

FullCourseFlagIndicator::FullCourseFlagIndicator(PageDataStore* store, QWidget* parent)
    : QWidget(parent), store_(store), state_(ui_clock()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Hidden while there is nothing to draw: a transparent widget over the
    // pages would otherwise be repainted with every gauge under it.
    state_.on_change = [this] {
        setVisible(draws_something());
        update();
    };
    hide();
}

bool FullCourseFlagIndicator::draws_something() const {
    return state_.border().a > 0 || state_.background().a > 0 || !state_.message().empty();
}

void FullCourseFlagIndicator::add_lap(const SourceRef& source) {
    source_ = source;
    // Data of the previous source is dropped at once, so it can't be read as the new source's
    // while the reply is pending.
    data_.reset();
    QPointer<FullCourseFlagIndicator> self(this);
    store_->get_channel_data(source, {FullCourseFlagState::CHANNEL},
                             [self, this, source](const PageDataStore::Results& results) {
                                 // The reply may come after this widget is gone, or after another
                                 // source was chosen or this one removed; such a reply is dropped.
                                 if (!self || !source_ || !(*source_ == source)) return;
                                 const auto it = results.find(FullCourseFlagState::CHANNEL);
                                 if (it != results.end()) data_ = it->second;
                             });
}

void FullCourseFlagIndicator::remove_lap(const SourceRef& source) {
    if (source_ && *source_ == source) {
        source_.reset();
        data_.reset();
    }
}

void FullCourseFlagIndicator::update_index_mark(const SourceRef& source, std::size_t) {
    if (!data_ || !source_ || !(*source_ == source) || data_->count() == 0) return;
    const auto value = data_->value_at(data_->count() - 1);
    // A missing or non-finite sample leaves the state as it was. Converting NaN or infinity to int
    // would be undefined.
    if (!value || !std::isfinite(*value)) return;
    state_.update(static_cast<int>(*value));
}

void FullCourseFlagIndicator::paintEvent(QPaintEvent*) {
    const Rgba border = state_.border();
    const Rgba background = state_.background();
    const std::string message = state_.message();
    QPainter p(this);
    if (background.a > 0) p.fillRect(rect(), to_qcolor(background));
    if (border.a > 0) {
        QPen pen(to_qcolor(border), BORDER_WIDTH);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle is inset by half the width: 10 / 2 = 5
        // puts the stroke from 0 to 10 pixels inside the edge.
        p.drawRect(QRectF(rect()).adjusted(BORDER_WIDTH / 2.0, BORDER_WIDTH / 2.0,
                                           -BORDER_WIDTH / 2.0, -BORDER_WIDTH / 2.0));
    }
    if (!message.empty()) {
        const QString text = QString::fromStdString(message);
        const QRectF box(width() * 0.3, BORDER_WIDTH + 4, width() * 0.4, 48);
        // The message plate takes the frame's colour at a fixed opacity, so it doesn't follow the
        // frame's own alpha.
        Rgba solid = border;
        solid.a = 0.85;
        p.fillRect(box, to_qcolor(solid));
        p.setPen(to_qcolor(contrasting_text_color(solid)));
        p.setFont(fitted_font(text, box.adjusted(8, 2, -8, -2), true, 0.8));
        p.drawText(box, Qt::AlignCenter, text);
    }
}

}  // namespace dravik::ui
