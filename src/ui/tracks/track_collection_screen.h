#pragma once
// TrackCollectionScreen: the logger's own track database. One card per
// logger track that the library knows, each with a remove button; "+" adds
// tracks chosen in a multiple-selection browser ("Add Race Tracks").
#include <QPointer>
#include <functional>
#include <vector>

#include "library/track_browser_rules.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/screen.h"
#include "ui/tracks/tracks_browser.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace dravik::ui {

class IconButton;

class TrackCollectionScreen : public Screen {
    Q_OBJECT
  public:
    static constexpr int TRACK_ITEM_MIN_HEIGHT = 200;

    explicit TrackCollectionScreen(QWidget* parent = nullptr);

    void set_track_manager(TrackManager* track_manager);
    // Shows the logger's track database.
    void on_config_updated(DvxConfig& config) override;
    void on_config_written(DvxConfig&) override { refresh_cards(); }
    void on_tracks_updated(TrackManager& track_manager) override;
    void show_track_db(TracksDb* track_db);
    // Inside the configuration screen, whose bar reads and writes.
    void hide_read_write();

    // Opens "Add Race Tracks"; its browser, until it closes.
    void open_add_dialog();
    TracksBrowser* add_browser() const { return add_browser_; }
    // Adds the chosen tracks, as the dialog's confirmation does.
    void add_selected(const std::set<std::string>& track_ids);
    void remove_card(std::size_t card);

    const std::vector<TrackCard>& cards() const { return cards_; }
    IconButton* add_button() const { return add_; }
    QPushButton* write_button() const { return write_; }
    QLabel* notice() const { return notice_; }

    std::function<void()> on_modified;
    std::function<void()> on_read, on_write;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh_cards();
    int column_count() const;

    TrackManager* track_manager_ = nullptr;
    TracksDb* db_ = nullptr;
    std::vector<TrackCard> cards_;
    IconButton* add_;
    QPushButton *read_, *write_;
    int columns_ = 0;
    QLabel *notice_, *hint_;
    QScrollArea* scroll_;
    QWidget* grid_host_;
    QGridLayout* grid_;
    QPointer<Popup> add_dialog_;
    QPointer<TracksBrowser> add_browser_;
};

}  // namespace dravik::ui
