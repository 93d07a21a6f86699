/*
 * Draws rating stars and preset entries, loads their preview pictures, and keeps a scrolling list
 * of cloud presets in step with a pager. A new client gives the list a new pager; loading normally
 * starts once the list is visible, and a change the pager reports runs show_state, which adds or
 * drops entries and picks the notice. A new entry starts its own picture fetch, which ends early
 * if its label goes. Typing, scrolling and RETRY go back to the pager, while chosen presets,
 * ratings and log-in requests leave through callbacks the owner sets.
 */
#include "ui/presets/preset_widgets.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "cloud/vantor_api.h"
#include "library/preset_browser_rules.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/vantor/icon_login_button.h"

namespace dravik::ui {

namespace {

constexpr int kPad = 8;
constexpr int kPreviewWidth = 96, kPreviewHeight = 64;

// One manager serves all fetches. Its parent is qApp, so the application object must exist before
// the first call.
QNetworkAccessManager& image_network() {
    static QNetworkAccessManager* network = new QNetworkAccessManager(qApp);
    return *network;
}

// A null fallback clears any old picture and leaves the text; otherwise the picture stands alone.
void show_placeholder(QLabel* label, const QPixmap& fallback = {}) {
    label->setPixmap(fallback);
    label->setText(fallback.isNull() ? QStringLiteral("No preview") : QString());
}

// Decodes only when the header gives a size within the limits.
QImage read_limited(QIODevice& device) {
    // size() reads only the header, so an oversized picture is turned down before read() allocates
    // memory for its pixels.
    QImageReader reader(&device);
    const QSize header = reader.size();
    if (!image_size_allowed(header.width(), header.height())) return {};
    return reader.read();
}

// Scales to fit inside size with the proportions kept: a 192x64 picture in a 96x64 label becomes
// 96x32. The result says whether a picture is shown.
bool show_scaled(const QImage& image, QLabel* label, QSize size) {
    if (image.isNull()) {
        show_placeholder(label);
        return false;
    }
    label->setText(QString());
    label->setPixmap(
        QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

bool same_origin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Ten points, 36 degrees apart, alternate between the outer and inner radius, starting at the top
// (-90 degrees). A box 22 high gives radii 11 and 4.95.
QPainterPath star_path(const QRectF& box) {
    QPainterPath path;
    const QPointF c = box.center();
    const double outer = box.height() / 2, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

void fetch_image(const std::string& address, QLabel* label, QSize size, const VantorAPI* service,
                 const QPixmap& fallback) {
    if (!label) return;
    // A refused address never reaches the network; the label gets its fallback at once.
    if (!is_fetchable_image_address(address)) {
        show_placeholder(label, fallback);
        return;
    }
    label->setText(QStringLiteral("Loading..."));
    const QUrl url(QString::fromStdString(address));
    QNetworkRequest request(url);
    // In milliseconds. A stalled transfer is aborted and arrives in the finished handler as an
    // error, so the label does not stay on "Loading...".
    request.setTransferTimeout(10000);
    // Without a service, or for a picture on another origin, the request goes out with no token.
    // The service is read only during this call; no handler below keeps the pointer.
    if (service && same_origin(url, QUrl(QString::fromStdString(service->base_url())))) {
        request.setRawHeader("Authorization",
                             QByteArray::fromStdString("Bearer " + service->token().token));
        // A redirect elsewhere must not take the token along.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
    }
    QNetworkReply* reply = image_network().get(request);
    QPointer<QLabel> target(label);
    // A picture nobody will see is not fetched on.
    // (The label is half destroyed by then: nothing may reach it.)
    QObject::connect(label, &QObject::destroyed, reply, [reply] {
        // abort() emits finished, so the handler must be cut off first. With it gone, this lambda
        // has to release the reply itself.
        QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
    });
    // Too long, by what the service says or by what came: stop reading.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply](qint64 received, qint64 total) {
                         // total is -1 when the service names no length, so the received count
                         // must be checked too. The abort ends in the finished handler, which
                         // shows the fallback.
                         if (received > MAX_IMAGE_BYTES || total > MAX_IMAGE_BYTES) reply->abort();
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, target, size, fallback] {
        // Comes before the early returns so that the reply is released on each of them.
        reply->deleteLater();
        if (!target) return;
        if (reply->error() != QNetworkReply::NoError) {
            show_placeholder(target, fallback);
            return;
        }
        QByteArray bytes = reply->readAll();
        // The buffer reads from bytes without copying, so bytes must outlive it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // A null image is handled here and not left to show_scaled, which knows no fallback and
        // would show only the text.
        const QImage image = read_limited(buffer);
        if (image.isNull())
            show_placeholder(target, fallback);
        else
            show_scaled(image, target, size);
    });
}

// The letter comes from the trimmed name: " ann" gives "A", a blank name gives "?". The font size
// is half the side.
QPixmap initial_badge(const QString& name, int side) {
    QPixmap badge(side, side);
    // A new pixmap's content is undefined; without this the corners outside the circle would show
    // garbage.
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(to_qcolor(ColorScheme::get_primary()));
    p.setPen(Qt::NoPen);
    p.drawEllipse(badge.rect());
    QFont font = text_font(side / 2);
    font.setBold(true);
    p.setFont(font);
    p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
    const QString letter = name.trimmed().left(1).toUpper();
    p.drawText(badge.rect(), Qt::AlignCenter, letter.isEmpty() ? QStringLiteral("?") : letter);
    return badge;
}

QImage read_image_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // The length is checked before any decoding; a file of exactly MAX_IMAGE_BYTES still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_IMAGE_BYTES) return {};
    return read_limited(file);
}

bool show_image_file(const std::string& path, QLabel* label, QSize size) {
    if (!label) return false;
    return show_scaled(read_image_file(path), label, size);
}

StarsButton::StarsButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(sizeHint());
}

void StarsButton::set_rating(double rating, long long count) {
    rating_ = rating;
    count_ = count;
    update();
}

// Sizes follow the height: at 26 a star is 22 wide, stars start 26 apart from x = 2, and the count
// starts at 5 * 26 + 6 = 136.
void StarsButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto stars = rating_stars(rating_);
    const int side = height() - 4;
    const QColor on = to_qcolor(ColorScheme::get_accent());
    const QColor off = to_qcolor(ColorScheme::get_divider());
    for (int i = 0; i < 5; ++i) {
        const QRectF box(2 + i * (side + 4), 2, side, side);
        const QPainterPath star = star_path(box);
        // Each star is painted in the off colour first, so an empty star needs no branch and a
        // half star shows its right side in that colour.
        p.fillPath(star, off);
        if (stars[static_cast<std::size_t>(i)] == Star::full) {
            p.fillPath(star, on);
        } else if (stars[static_cast<std::size_t>(i)] == Star::half) {
            // The clip limits the on colour to the left half. Without save and restore it would
            // also cut the following stars and the count.
            p.save();
            p.setClipRect(QRectF(box.left(), box.top(), box.width() / 2, box.height()));
            p.fillPath(star, on);
            p.restore();
        }
    }
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
    p.setFont(text_font(14));
    p.drawText(QRect(5 * (side + 4) + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("(%1)").arg(count_));
}

PresetEntry::PresetEntry(const QString& name, const QString& notes, bool cloud, QWidget* parent)
    : QAbstractButton(parent), name_(name), notes_(notes) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(cloud ? 96 : 80);
    setAccessibleName(name);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFont(text_font(11));
    // Lets clicks on the picture reach the entry. The stars stay a button of their own, so a click
    // on them does not choose the preset.
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    preview_->setGeometry(kPad, (minimumHeight() - kPreviewHeight) / 2, kPreviewWidth,
                          kPreviewHeight);
    show_placeholder(preview_);
    if (cloud) {
        stars_ = new StarsButton(this);
        // The stars end at y = 92, inside the cloud entry's minimum height of 96; a lower minimum
        // would cut them off.
        stars_->setGeometry(text_left(), 66, 190, 26);
    }
}

QSize PresetEntry::preview_size() { return {kPreviewWidth, kPreviewHeight}; }

// Padding, picture, padding: 8 + 96 + 8 = 112. The painted text and the stars share this left
// edge.
int PresetEntry::text_left() { return 2 * kPad + kPreviewWidth; }

void PresetEntry::resizeEvent(QResizeEvent*) {
    preview_->move(kPad, (height() - kPreviewHeight) / 2);
}

void PresetEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), to_qcolor(isDown() ? ColorScheme::get_dark_primary()
                                          : ColorScheme::get_medium_background()));
    p.setPen(to_qcolor(ColorScheme::get_divider()));
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
    // The frame lies one pixel outside the label on each side; drawn any further in, the label
    // would paint over it.
    p.drawRect(preview_->geometry().adjusted(-1, -1, 0, 0));
    QFont title = text_font(17);
    title.setBold(true);
    p.setFont(title);
    p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
    const int left = text_left(), w = width() - left - kPad;
    const QRect name_box(left, 4, w, QFontMetrics(title).height());
    p.drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title).elidedText(name_, Qt::ElideRight, name_box.width()));
    const QFont notes_font = text_font(13);
    p.setFont(notes_font);
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
    const QFontMetrics fm(notes_font);
    // Two lines at most: the second elided.
    QString first = notes_.section('\n', 0, 0), rest = notes_.section('\n', 1).simplified();
    if (fm.horizontalAdvance(first) > w) {
        int cut = first.size();
        while (cut > 0 && fm.horizontalAdvance(first.left(cut)) > w) --cut;
        // What does not fit moves in front of the remaining notes. If five letters fit, "abcdefg"
        // followed by a line "hi" gives "abcde" and then "fg hi". The cut is by character, not by
        // word.
        rest = first.mid(cut) + ' ' + rest;
        first = first.left(cut);
    }
    p.drawText(QRect(left, name_box.bottom() + 2, w, fm.height()), Qt::AlignLeft, first);
    p.drawText(QRect(left, name_box.bottom() + 2 + fm.height(), w, fm.height()), Qt::AlignLeft,
               fm.elidedText(rest.trimmed(), Qt::ElideRight, w));
}

CloudPresetList::CloudPresetList(std::string mapping_type, bool own, QWidget* parent)
    : QWidget(parent), mapping_type_(std::move(mapping_type)), own_(own) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setMaxLength(static_cast<int>(PresetPager::MAX_SEARCH_LENGTH));
    search_->setFont(text_font(16));
    search_->setMinimumHeight(34);
    layout->addWidget(search_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    entries_host_ = new QWidget(scroll_);
    entries_ = new QVBoxLayout(entries_host_);
    entries_->setContentsMargins(0, 0, 0, 0);
    entries_->setSpacing(0);
    // The stretch stays the last item and pushes a short list to the top; show_state inserts
    // entries before it.
    entries_->addStretch(1);
    scroll_->setWidget(entries_host_);
    layout->addWidget(scroll_, 1);
    notice_ = plain_label(QString(), this);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setFont(text_font(17));
    layout->addWidget(notice_);
    retry_ = new QPushButton(QStringLiteral("RETRY"), this);
    retry_->setObjectName(QStringLiteral("RETRY"));
    layout->addWidget(retry_, 0, Qt::AlignCenter);
    login_ = new IconLoginButton(this);
    layout->addWidget(login_, 0, Qt::AlignCenter);

    // textEdited fires for the user's typing only, so clearing the field in set_vantor starts no
    // search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (pager_) pager_->set_search(text.toStdString());
    });
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (pager_) pager_->retry();
    });
    connect(login_, &QAbstractButton::clicked, this, [this] {
        if (on_login_request) on_login_request();
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { on_scrolled(); });
    show_state();
}

// pager_changed_ is declared after pager_ and so is destroyed first: the subscription ends before
// the pager it belongs to.
CloudPresetList::~CloudPresetList() = default;

void CloudPresetList::set_vantor(std::shared_ptr<VantorAPI> vantor) {
    vantor_ = std::move(vantor);
    // The subscription goes before its pager, so show_state is not called from a pager being torn
    // down.
    pager_changed_.reset();
    pager_.reset();
    loaded_ = false;
    if (vantor_) {
        pager_ = std::make_unique<PresetPager>(ui_clock(),
                                               cloud_preset_fetch(vantor_, mapping_type_, own_));
        pager_changed_ = pager_->on_changed().subscribe_scoped([this] { show_state(); });
    }
    search_->clear();  // the new list starts without a search
    show_state();
    // A visible list gets no new showEvent, so it must load here; a hidden one waits for
    // showEvent.
    if (vantor_ && isVisible()) load_once();
}

void CloudPresetList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load_once();
}

// showEvent comes back with every tab change, so loaded_ keeps the list from being fetched again.
// It means a load was started, not that it succeeded; after a failure RETRY takes over.
void CloudPresetList::load_once() {
    if (!pager_ || loaded_) return;
    loaded_ = true;
    pager_->reload();
}

void CloudPresetList::reload() {
    if (!pager_) return;
    // Set here too, so that a reload of a hidden list is not repeated when it is shown.
    loaded_ = true;
    pager_->reload();
}

// The stretch item has no widget, so the cast gives null and skips it.
std::vector<PresetEntry*> CloudPresetList::entries() const {
    std::vector<PresetEntry*> out;
    for (int i = 0; i < entries_->count(); ++i)
        if (auto* e = qobject_cast<PresetEntry*>(entries_->itemAt(i)->widget())) out.push_back(e);
    return out;
}

// Brings the widgets in line with the pager. shown_ counts the presets that have an entry: with 20
// shown and 40 in the pager, only 20 to 39 are built. Entries are matched by count alone, so a
// list that starts over must become shorter first.
void CloudPresetList::show_state() {
    const bool logged_in = pager_ != nullptr;
    search_->setVisible(logged_in);
    login_->setVisible(!logged_in);
    const auto& presets = logged_in ? pager_->presets() : std::vector<VantorRecord>{};
    // A reload starts the list over; a page adds its entries below.
    if (presets.size() < shown_) {
        for (PresetEntry* e : entries()) {
            entries_->removeWidget(e);
            e->hide();
            // Deletion waits for the event loop, since an entry may still be handling a click;
            // hidden and out of the layout, it no longer counts meanwhile.
            e->deleteLater();
        }
        shown_ = 0;
    }
    for (; shown_ < presets.size(); ++shown_) {
        // A copy, because the click handlers below keep it after the pager's list has changed.
        const VantorRecord record = presets[shown_];
        auto* entry =
            new PresetEntry(QString::fromStdString(record.text("name")),
                            QString::fromStdString(record.text("notes")), true, entries_host_);
        const auto& rating = record.get("rating");
        const auto& count = record.get("rating_count");
        // A rating or count that is absent or not a number shows as 0.
        entry->stars()->set_rating(rating.is_number() ? rating.get<double>() : 0,
                                   count.is_number() ? count.get<long long>() : 0);
        fetch_image(record.text("preview_image_url"), entry->preview(), PresetEntry::preview_size(),
                    vantor_.get());
        // Index count - 1 is just before the stretch, so entries keep the pager's order.
        entries_->insertWidget(entries_->count() - 1, entry);
        entry->show();
        connect(entry, &QAbstractButton::clicked, this, [this, record] {
            if (on_chosen) on_chosen(record);
        });
        connect(entry->stars(), &QAbstractButton::clicked, this, [this, record] {
            if (on_rate && vantor_) on_rate(record);
        });
    }
    QString notice;
    bool retry = false;
    if (logged_in) {
        // A failed page keeps the entries already there and adds the notice and RETRY below them.
        // While loading there is no notice.
        if (pager_->status() == PresetPager::Status::failed) {
            notice = QStringLiteral("Could not load - check your connection");
            retry = true;
        } else if (pager_->status() == PresetPager::Status::loaded && presets.empty()) {
            notice = QString::fromStdString(pager_->empty_text());
        }
    }
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    retry_->setVisible(retry);
    scroll_->setVisible(logged_in && !presets.empty());
    // Applies the changed visibility now instead of at the next layout event.
    if (layout()) layout()->activate();
}

void CloudPresetList::on_scrolled() {
    if (!pager_) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    // 300 of 400 gives 0.75. A maximum of 0 means everything fits, which counts as the bottom and
    // avoids dividing by zero.
    const double fraction =
        bar->maximum() > 0 ? static_cast<double>(bar->value()) / bar->maximum() : 1.0;
    pager_->scrolled_to(fraction);
}

}  // namespace dravik::ui
