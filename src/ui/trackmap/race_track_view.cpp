/*
 * Fills itself with one TrackMapView and hands a TrackMap to it piece by piece. Marks, paths and
 * heat values go straight to the inner view and survive the loading of another track.
 */
#include "ui/trackmap/race_track_view.h"

#include <QResizeEvent>

#include "ui/foundation/theme.h"

namespace dravik::ui {

RaceTrackView::RaceTrackView(QWidget* parent) : QWidget(parent), view_(new TrackMapView(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    view_->set_track_color(to_qcolor(ColorScheme::get_primary()));
}

void RaceTrackView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // There is no layout, so the child has to be resized by hand.
    view_->setGeometry(rect());
}

void RaceTrackView::loadTrack(const TrackMap* track) {
    if (!track) {
        track_.reset();
        view_->setTrackPoints({});
        view_->set_sector_points({});
        view_->set_start_point(std::nullopt);
        view_->set_finish_point(std::nullopt);
        return;
    }
    // A copy, so track() does not depend on the caller's pointer.
    track_ = *track;
    view_->setTrackPoints(track->map_points);
    view_->set_sector_points(track->sector_points);
    view_->set_start_point(track->start_finish_point);
    view_->set_finish_point(track->finish_point);
}

void RaceTrackView::add_reference_mark(const std::string& key, const QColor& color) {
    // Adding again would overwrite the mark's colour and scale.
    if (view_->get_marker(key)) return;
    view_->add_marker(key, color);
}

}  // namespace dravik::ui
