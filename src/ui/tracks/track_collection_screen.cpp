/*
 * Shows the tracks of a logger's database as a grid of cards and edits that database in place. The
 * screen works on two pointers it does not delete, the database and the track library, which may
 * arrive in either order. Each arrival rebuilds the cards, and until both are there the grid stays
 * empty and adding stays disabled. Removals and additions change the database directly, then
 * rebuild the cards, then call on_modified. Reading from and writing to the logger are left to the
 * on_read and on_write callbacks.
 */
#include "ui/tracks/track_collection_screen.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/dvx_config.h"
#include "core/logging.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/tracks/track_card.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik::ui {

namespace {

constexpr int kCardMinWidth = 340;

}  // namespace

TrackCollectionScreen::TrackCollectionScreen(QWidget* parent) : Screen(parent) {
    fill_background(*this, to_qcolor(ColorScheme::get_dark_background()));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = plain_label(QStringLiteral("Race Tracks"), this);
    title->setFont(text_font(22));
    header->addWidget(title, 1);
    add_ = new IconButton(icons::PLUS_CIRCLE, ColorScheme::get_accent(), this);
    add_->setObjectName(QStringLiteral("add"));
    add_->setFixedSize(48, 48);
    header->addWidget(add_);
    // The configuration screens' read and write, for this one section: the
    // logger's list is read back and written from here.
    read_ = new QPushButton(QStringLiteral("READ"), this);
    read_->setObjectName(QStringLiteral("READ"));
    write_ = new QPushButton(QStringLiteral("WRITE"), this);
    write_->setObjectName(QStringLiteral("WRITE"));
    header->addWidget(read_);
    header->addWidget(write_);
    layout->addLayout(header);
    connect(read_, &QPushButton::clicked, this, [this] {
        if (on_read) on_read();
    });
    connect(write_, &QPushButton::clicked, this, [this] {
        if (on_write) on_write();
    });

    notice_ = plain_label(QStringLiteral("No tracks selected"), this);
    notice_->setFont(text_font(22));
    notice_->setAlignment(Qt::AlignCenter);
    hint_ = plain_label(QStringLiteral("Press (+) to select your favorite tracks"), this);
    hint_->setFont(text_font(16));
    hint_->setAlignment(Qt::AlignCenter);
    layout->addStretch(1);
    layout->addWidget(notice_);
    layout->addWidget(hint_);
    layout->addStretch(1);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    grid_host_ = new QWidget(scroll_);
    grid_ = new QGridLayout(grid_host_);
    grid_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(grid_host_);
    // The factor of 100 outweighs the two stretches of 1 above, so the grid gets nearly the whole
    // height when shown. While it is hidden, those stretches centre the notice.
    layout->addWidget(scroll_, 100);
    scroll_->hide();

    // Stays off until refresh_cards finds both the database and the library.
    add_->setEnabled(false);
    connect(add_, &QAbstractButton::clicked, this, [this] { open_add_dialog(); });
}

void TrackCollectionScreen::set_track_manager(TrackManager* track_manager) {
    track_manager_ = track_manager;
    refresh_cards();
}

// Keeps a pointer into the config instead of a copy, so the config object has to stay alive and in
// place while the screen uses it.
void TrackCollectionScreen::on_config_updated(DvxConfig& config) { show_track_db(&config.trackDb); }

void TrackCollectionScreen::on_tracks_updated(TrackManager& track_manager) {
    set_track_manager(&track_manager);
}

void TrackCollectionScreen::hide_read_write() {
    read_->hide();
    write_->hide();
}

void TrackCollectionScreen::show_track_db(TracksDb* track_db) {
    db_ = track_db;
    refresh_cards();
}

void TrackCollectionScreen::refresh_cards() {
    // Later: a card's own remove button may be what runs this.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old card is hidden now to keep it from
            // showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately.
        delete item;
    }
    cards_ = db_ && track_manager_ ? track_cards(*db_, *track_manager_) : std::vector<TrackCard>{};
    const bool none = cards_.empty();
    notice_->setVisible(none);
    hint_->setVisible(none);
    scroll_->setVisible(!none);
    add_->setEnabled(db_ && track_manager_);
    // Writing is offered only while the database is marked stale. on_config_written runs this
    // method again, which brings the button up to date.
    write_->setEnabled(db_ && db_->stale);
    // Remembered so that resizeEvent can tell whether the grid still fits the width.
    columns_ = column_count();
    const int columns = columns_;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        auto* card = new QWidget(grid_host_);
        card->setMinimumHeight(TRACK_ITEM_MIN_HEIGHT);
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(0, 0, 0, 0);
        auto* info = new TrackInfoView(card);
        info->set_track(cards_[i].track);
        card_layout->addWidget(info, 1);
        auto* remove = new QPushButton(QStringLiteral("REMOVE"), card);
        remove->setObjectName(QStringLiteral("remove"));
        card_layout->addWidget(remove);
        // The captured index stays valid because cards_ and the buttons are only ever replaced
        // together, here.
        connect(remove, &QPushButton::clicked, this, [this, i] { remove_card(i); });
        // Fills row by row: with 3 columns, card 4 lands in row 1, column 1.
        grid_->addWidget(card, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        card->show();  // a layout shows a child of a visible widget only on a later frame
    }
    grid_->activate();
    layout()->activate();
}

// Sets 20 pixels aside and fits as many minimum-width cards as possible: a width of 1100 gives
// 1080 / 340 = 3. A width of 300 would give 0 and is raised to 1, since refresh_cards divides by
// the result.
int TrackCollectionScreen::column_count() const {
    return std::max(1, (width() - 20) / kCardMinWidth);
}

void TrackCollectionScreen::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    // Within the same column count the layout just stretches the cards, so the rebuild is saved
    // for a real change.
    if (column_count() != columns_) refresh_cards();
}

void TrackCollectionScreen::remove_card(std::size_t card) {
    if (!db_ || card >= cards_.size()) return;
    const long long track_id = cards_[card].track_id;
    if (!remove_track(*db_, track_id)) {
        log::error(
            "AutomaticTrackConfigScreen: Error removing track from list track {} is not "
            "in the logger's track list",
            track_id);
        return;
    }
    // The cards are rebuilt before the callback, so a listener that reads cards() sees the new
    // state.
    refresh_cards();
    if (on_modified) on_modified();
}

void TrackCollectionScreen::open_add_dialog() {
    // The guarded pointer turns null once the popup is destroyed, so there is one dialog at a time
    // and it can be opened again later.
    if (!db_ || !track_manager_ || add_dialog_) return;
    auto* browser = new TracksBrowser(true);
    const QSize size = window()->size() * 0.9;
    EditorPopupOptions options;
    options.size = size;
    options.ok_label = QStringLiteral("ADD");
    QPointer<TracksBrowser> chosen(browser);
    add_dialog_ = editor_popup(
        this, QStringLiteral("Add Race Tracks"), browser,
        [this, chosen](Popup* popup, bool ok) {
            // The ids are a reference to the browser's own set, so they have to be used before the
            // popup is dismissed.
            if (ok && chosen) add_selected(chosen->selected_ids());
            popup->dismiss();
        },
        options);
    add_browser_ = browser;
    // Fills the region selector and the list, which stay empty without a manager.
    browser->set_track_manager(track_manager_);
}

void TrackCollectionScreen::add_selected(const std::set<std::string>& track_ids) {
    if (!db_ || !track_manager_) return;
    const AddTracksOutcome outcome = add_tracks(*db_, *track_manager_, track_ids);
    // Missing points do not end the method: the cards are still rebuilt and on_modified is still
    // called.
    if (outcome.missing_start_finish)
        okPopup(this, QStringLiteral("Cannot Add Tracks"),
                QStringLiteral("One or more tracks could not be added due to missing start/finish "
                               "points.\n\nPlease check for track map updates and try again."));
    refresh_cards();
    if (on_modified) on_modified();
}

}  // namespace dravik::ui
