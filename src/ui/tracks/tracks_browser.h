#pragma once
// TracksBrowser: finds tracks of the local library by region and name, brings
// the library up to date with the cloud ("Update"), and lets the user select
// one track or several. The list is a view over the shown ids whose cards are
// painted, so thousands of tracks refill at once. TrackSelectView is the
// single-selection browser.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "geo/geo_point.h"
#include "library/track_browser_rules.h"
#include "library/track_manager.h"
#include "ui/foundation/popup.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace dravik::ui {

class TrackListModel;

class TracksBrowser : public QWidget {
    Q_OBJECT
  public:
    static constexpr int ROW_HEIGHT = 120;

    explicit TracksBrowser(bool multi_select = true, QWidget* parent = nullptr);
    ~TracksBrowser() override;

    // Setting the track manager initialises the view.
    void set_track_manager(TrackManager* track_manager);
    TrackManager* track_manager() const { return track_manager_; }
    void set_current_location(std::optional<GeoPoint> location) { location_ = location; }
    const std::optional<GeoPoint>& current_location() const { return location_; }
    bool multi_select() const { return selection_.multi_select(); }

    // Adds the ids to the selection, fills the region selector and the list.
    void init_view(const std::vector<std::string>& selected_track_ids = {});
    // Fills the list for the region and the search text.
    void refill();
    // Toggles the entry's "Select".
    void toggle(const std::string& track_id);
    const std::set<std::string>& selected_ids() const { return selection_.ids(); }
    // The ids shown, in order.
    const std::vector<std::string>& shown_ids() const;

    std::function<void(const std::set<std::string>&)> on_track_selected;
    std::function<void()> on_searching;

    QComboBox* region_selector() const { return region_; }
    QLineEdit* search_field() const { return search_; }
    QPushButton* search_button() const { return search_button_; }
    QPushButton* update_button() const { return update_; }
    QListView* list() const { return list_; }
    QLabel* empty_notice() const { return empty_; }
    ProgressPopup* progress() const { return progress_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void start_update();
    void set_controls_enabled(bool on);
    void refill_next_frame();

    TrackManager* track_manager_ = nullptr;
    std::optional<GeoPoint> location_;
    TrackSelection selection_;
    bool initialised_ = false;
    QComboBox* region_;
    QLineEdit* search_;
    QPushButton *search_button_, *update_;
    QListView* list_;
    TrackListModel* model_;
    QLabel* empty_;
    QPointer<ProgressPopup> progress_;
};

class TrackSelectView : public QWidget {
    Q_OBJECT
  public:
    explicit TrackSelectView(QWidget* parent = nullptr);
    void set_track_manager(TrackManager* track_manager) {
        browser_->set_track_manager(track_manager);
    }
    void set_current_location(std::optional<GeoPoint> location) {
        browser_->set_current_location(location);
    }
    const TrackManager::TrackPtr& selected_track() const { return selected_; }
    TracksBrowser* browser() const { return browser_; }

    std::function<void(const TrackManager::TrackPtr&)> on_track_selected;

  private:
    TracksBrowser* browser_;
    TrackManager::TrackPtr selected_;
};

}  // namespace dravik::ui
