/*
 * Lists library tracks filtered by region and search text, lets the user select among them, and
 * runs the library's refresh behind a progress popup. The list is passed around as ids: refill
 * gets the ones to show and hands them to the model, and the delegate looks up a track when its
 * row is painted. The browser owns the selection, which the model reads through a reference, so
 * toggle only has to tell the model to repaint. A track manager must be set first, since filling
 * and updating return at once without one. Refresh reports come from another thread and are posted
 * to the GUI clock before they touch a widget.
 */
#include "ui/tracks/tracks_browser.h"

#include <QAbstractListModel>
#include <QCache>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/logging.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/tracks/track_card.h"

namespace dravik::ui {

namespace {

constexpr char32_t kSearchIcon = 0xF002;
// Comes to 120 - 44 = 76 pixels, which makes the outline 114 wide at 3:2.
constexpr int kOutlineHeight = TracksBrowser::ROW_HEIGHT - 44;

}  // namespace

// The shown ids, and the selection they are drawn with.
class TrackListModel : public QAbstractListModel {
  public:
    // Refers to the browser's selection instead of copying it, so a toggle there is seen here
    // without any transfer.
    TrackListModel(const TrackSelection& selection, QObject* parent)
        : QAbstractListModel(parent), selection_(selection) {}
    // The whole list is replaced, so a model reset makes the views drop their old indexes. The
    // manager is stored with the ids because track_at resolves them through it.
    void set_ids(TrackManager* manager, std::vector<std::string> ids) {
        beginResetModel();
        manager_ = manager;
        ids_ = std::move(ids);
        endResetModel();
    }
    const std::vector<std::string>& ids() const { return ids_; }
    // Reports all rows, since a toggle in a single-selection browser can also change the row
    // chosen before. An empty list is skipped because it has no last row to name.
    void selection_changed() {
        if (!ids_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1));
    }
    // Looks the track up on demand; the result is null without a manager or for a row outside the
    // list, so callers have to check it.
    TrackManager::TrackPtr track_at(int row) const {
        if (!manager_ || row < 0 || row >= static_cast<int>(ids_.size())) return nullptr;
        return manager_->get_track_by_id(ids_[static_cast<std::size_t>(row)]);
    }
    bool selected_at(int row) const {
        return row >= 0 && row < static_cast<int>(ids_.size()) &&
               selection_.is_selected(ids_[static_cast<std::size_t>(row)]);
    }
    // The list is flat: only the invalid root index has rows, and an entry has no children.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(ids_.size());
    }
    // Supplies the title as text for display and accessibility; the visible card is painted by the
    // delegate from the track itself.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        auto track = track_at(index.row());
        return track ? track_card_title(*track) : QVariant();
    }

  private:
    const TrackSelection& selection_;
    TrackManager* manager_ = nullptr;
    std::vector<std::string> ids_;
};

namespace {

// Paints a card per entry, with its "Select" toggle at the right; outlines
// are drawn once per track and kept for the cards scrolled past.
class TrackCardDelegate : public QStyledItemDelegate {
  public:
    // Each outline is inserted at the cache's default cost of 1, so up to 400 are kept and the
    // least recently used ones are dropped first.
    TrackCardDelegate(TrackListModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), outlines_(400) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), TracksBrowser::ROW_HEIGHT};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto track = model_.track_at(index.row());
        const bool selected = model_.selected_at(index.row());
        QPixmap outline;
        if (track) {
            const QString key = QString::fromStdString(track->track_id.value_or(""));
            if (QPixmap* cached = outlines_.object(key)) {
                // The cache still owns the picture it returned, so a local copy is taken, which
                // shares the pixels.
                outline = *cached;
            } else {
                outline = track_outline(*track, {kOutlineHeight * 3 / 2, kOutlineHeight},
                                        to_qcolor(ColorScheme::get_primary()));
                // The cache takes ownership of the new pixmap and may delete it at any insertion,
                // so painting goes on with the local one.
                outlines_.insert(key, new QPixmap(outline));
            }
        }
        paint_track_card(*p, option.rect, track.get(), outline, selected);
        // The "Select" toggle.
        const QRect toggle = toggle_rect(option.rect);
        // The painter is shared by all rows, so the pen, brush and font set below must be undone
        // before the next row is painted.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(
            to_qcolor(selected ? ColorScheme::get_dark_primary() : ColorScheme::get_primary()));
        p->drawRoundedRect(toggle, 3, 3);
        QFont font = text_font(15);
        font.setBold(true);
        p->setFont(font);
        p->setPen(Qt::white);
        p->drawText(toggle, Qt::AlignCenter,
                    selected ? QStringLiteral("SELECTED") : QStringLiteral("Select"));
        p->restore();
    }
    // Measured from the row's right edge and vertical centre. A row of 600 by 120 at the origin
    // has its right at 599 and its centre at 59, which puts the toggle at x 469, y 41.
    static QRect toggle_rect(const QRect& row) {
        return {row.right() - 130, row.center().y() - 18, 120, 36};
    }

  private:
    TrackListModel& model_;
    mutable QCache<QString, QPixmap> outlines_;
};

QPushButton* browser_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(text);
    b->setMinimumHeight(36);
    return b;
}

}  // namespace

TracksBrowser::TracksBrowser(bool multi_select, QWidget* parent)
    : QWidget(parent), selection_(multi_select) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    region_ = new QComboBox(this);
    region_->setMinimumHeight(36);
    region_->setMinimumWidth(160);
    region_->setFont(text_font(16));
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setFont(text_font(16));
    search_->setMinimumHeight(36);
    search_->installEventFilter(this);
    search_button_ = browser_button(icon_text(kSearchIcon), this);
    // browser_button uses the text as the object name; here the text is an icon glyph, so a
    // readable name replaces it.
    search_button_->setObjectName(QStringLiteral("search"));
    search_button_->setFont(icon_font(18));
    update_ = browser_button(QStringLiteral("Update"), this);
    update_->setFont(text_font(16));
    bar->addWidget(region_);
    bar->addWidget(search_, 1);
    bar->addWidget(search_button_);
    bar->addWidget(update_);
    layout->addLayout(bar);

    model_ = new TrackListModel(selection_, this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(new TrackCardDelegate(*model_, list_));
    // Lets the view measure one row for all of them, which holds because the delegate gives every
    // row the same height.
    list_->setUniformItemSizes(true);
    // The view's own selection is off; what is chosen lives in selection_ alone.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(list_, 1);
    empty_ = plain_label(QString::fromUtf8(NO_TRACKS_FOUND), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(text_font(18));
    empty_->hide();
    layout->addWidget(empty_, 1);

    connect(search_, &QLineEdit::returnPressed, this, [this] { refill_next_frame(); });
    connect(search_button_, &QPushButton::clicked, this, [this] { refill_next_frame(); });
    connect(update_, &QPushButton::clicked, this, [this] { start_update(); });
    connect(region_, &QComboBox::currentIndexChanged, this, [this] {
        // init_view clears and fills the selector, which changes its index. The flag ignores those
        // signals, so the list is filled once, at the end.
        if (initialised_) refill();
    });
    // A click anywhere on the row toggles it; the painted "Select" button has no hit test of its
    // own.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto& ids = model_->ids();
        if (index.row() >= 0 && index.row() < static_cast<int>(ids.size()))
            toggle(ids[static_cast<std::size_t>(index.row())]);
    });
}

TracksBrowser::~TracksBrowser() {
    if (progress_) progress_->dismiss();
}

void TracksBrowser::set_track_manager(TrackManager* track_manager) {
    track_manager_ = track_manager;
    init_view();
}

// The ids join whatever is already selected. The region goes back to the first choice each time,
// while the search text is kept.
void TracksBrowser::init_view(const std::vector<std::string>& selected_track_ids) {
    if (!track_manager_) return;
    selection_.add(selected_track_ids);
    initialised_ = false;
    region_->clear();
    for (const auto& choice : region_choices(*track_manager_, location_))
        region_->addItem(QString::fromStdString(choice));
    region_->setCurrentIndex(0);
    initialised_ = true;
    refill();
}

const std::vector<std::string>& TracksBrowser::shown_ids() const { return model_->ids(); }

void TracksBrowser::refill() {
    if (!track_manager_) return;
    auto ids = track_list_ids(*track_manager_, region_->currentText().toStdString(),
                              search_->text().toStdString(), location_);
    // Read before the move below, which leaves ids without its contents.
    const bool none = ids.empty();
    model_->set_ids(track_manager_, std::move(ids));
    list_->doItemsLayout();  // now rather than on a timer: the next paint shows the entries
    list_->setVisible(!none);
    empty_->setVisible(none);
    layout()->activate();
    if (none) search_->setFocus();
    // An update ends here too: start_update turned the controls off and opened the popup, and this
    // undoes both. On an ordinary refill there is no popup and the controls are already on.
    if (progress_) progress_->dismiss();
    set_controls_enabled(true);
}

// The browser may be destroyed before the posted task runs, so the task holds a guarded pointer
// and then does nothing.
void TracksBrowser::refill_next_frame() {
    QPointer<TracksBrowser> self(this);
    ui_clock().post([self] {
        if (self) self->refill();
    });
}

// The listener gets the whole selection, not just the toggled id. On a click, track_id refers into
// the model's list, which a listener may replace by refilling, so it must not be used after the
// callback.
void TracksBrowser::toggle(const std::string& track_id) {
    selection_.set_selected(track_id, !selection_.is_selected(track_id));
    model_->selection_changed();
    if (on_track_selected) on_track_selected(selection_.ids());
}

void TracksBrowser::set_controls_enabled(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{region_, search_, search_button_, update_, list_})
        w->setEnabled(on);
}

void TracksBrowser::start_update() {
    if (!track_manager_) return;
    set_controls_enabled(false);
    progress_ = new ProgressPopup(this, QStringLiteral("Checking for updates"), QString());
    progress_->card()->resize(400, 200);
    progress_->card()->move((progress_->width() - 400) / 2, (progress_->height() - 200) / 2);
    // The controls stay disabled after a cancel until a refill turns them back on.
    connect(progress_->button(QStringLiteral("CANCEL")), &QPushButton::clicked, progress_,
            [p = progress_] { p->dismiss(); });  // the refresh goes on; its end refills the list
    progress_->open_popup();
    // The refresh reports from its worker thread; everything it says is moved
    // to the GUI clock, and dropped when the browser is gone by then.
    QPointer<TracksBrowser> self(this);
    // The pointer is tested inside the posted task, on the GUI thread where widgets are destroyed;
    // a test on the worker could be outdated by the time the task runs.
    auto on_gui = [self](std::function<void(TracksBrowser&)> task) {
        ui_clock().post([self, task = std::move(task)] {
            if (self) task(*self);
        });
    };
    track_manager_->refresh(
        [on_gui](const LibraryProgress& report) {
            on_gui([report](TracksBrowser& b) {
                // Null once the user has cancelled; later reports are then ignored.
                if (!b.progress_) return;
                // A missing or zero total leaves the bar as it is and avoids dividing by zero.
                // Multiplying first keeps the integer result: 30 of 120 gives 3000 / 120 = 25,
                // where 30 / 120 would give 0.
                if (report.count && report.total && *report.total > 0)
                    b.progress_->update_progress(
                        static_cast<int>(*report.count * 100 / *report.total));
                if (report.message)
                    b.progress_->update_message(QString::fromStdString(*report.message));
            });
        },
        [on_gui] {
            on_gui([](TracksBrowser& b) {
                if (b.progress_) b.progress_->update_message(QStringLiteral("Processing..."));
                b.refill();
            });
        },
        [on_gui](const std::string& error) {
            on_gui([error](TracksBrowser& b) {
                if (b.progress_) b.progress_->dismiss();
                // Needed after a failure as well, because refill is what enables the controls
                // again.
                b.refill();
                log::error("TracksBrowser: Error updating: {}", error);
                okPopup(&b, QStringLiteral("Error Updating"),
                        QStringLiteral("There was an error updating the track list.\n\n"
                                       "Please check your network connection and try again"));
            });
        });
}

// Gaining and losing focus call the same callback, which is not told which one happened. The event
// is passed on, so the field still handles it.
bool TracksBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        if (on_searching) on_searching();
    return QWidget::eventFilter(watched, event);
}

TrackSelectView::TrackSelectView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new TracksBrowser(false, this);
    layout->addWidget(browser_);
    browser_->on_track_selected = [this](const std::set<std::string>& ids) {
        // Reset first, so an empty selection or a missing manager is reported as null. In
        // single-selection mode the first id is the only one.
        selected_ = nullptr;
        if (!ids.empty() && browser_->track_manager())
            selected_ = browser_->track_manager()->get_track_by_id(*ids.begin());
        if (on_track_selected) on_track_selected(selected_);
    };
}

}  // namespace dravik::ui
