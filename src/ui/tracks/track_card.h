#pragma once
// A track card: the track's name (and configuration), its outline in
// simplified form, its country's flag and its length. Painted, so a list of
// thousands of tracks costs only the cards in view; `TrackInfoView` is the
// card as a widget.
#include <QPixmap>
#include <QWidget>

#include "library/track_manager.h"

class QPainter;

namespace dravik::ui {

// "Name" or "Name (configuration)".
QString track_card_title(const TrackMap& track);
// "{} mi." for a length that is not 0, else empty.
QString track_card_length(const TrackMap& track);
// The flag picture of the track's country (blank.png when there is none, or no file for it).
QPixmap track_flag(const TrackMap& track);
// The outline alone, fitted into the size, in the colour.
QPixmap track_outline(const TrackMap& track, QSize size, const QColor& color);

// The outline's size for a card of that size: 3:2, as tall as the room below
// the title allows, and narrow enough that the flag and length still fit
// beside it in the card.
QSize track_outline_size(QSize card);

// Paints a card into the rectangle; `outline` is track_outline's picture for it.
void paint_track_card(QPainter& p, const QRect& rect, const TrackMap* track, const QPixmap& outline,
                      bool selected);

class TrackInfoView : public QWidget {
    Q_OBJECT
  public:
    explicit TrackInfoView(QWidget* parent = nullptr);
    // Null shows an empty record.
    void set_track(TrackManager::TrackPtr track);
    const TrackManager::TrackPtr& track() const { return track_; }
    QSize sizeHint() const override { return {360, 120}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    TrackManager::TrackPtr track_;
    QPixmap outline_;
};

}  // namespace dravik::ui
