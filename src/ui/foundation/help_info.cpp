/*
 * Shows a help bubble over a widget until the user acknowledges it. help_popup checks the
 * preference, takes the entry from the cached texts, and places a HelpBubble inside the widget's
 * window. GOT IT writes the preference through a callback, while the timeout just closes the
 * bubble, so the same help can come up again. The texts are loaded once, and a failed load is
 * remembered in read_failed_.
 */
#include "ui/foundation/help_info.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/user_prefs.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr int kBubbleWidth = 500, kBubbleHeight = 200, kArrow = 14;
}

HelpInfo::HelpInfo(UserPrefs& prefs, std::string base_dir)
    : prefs_(prefs), base_dir_(std::move(base_dir)) {}

// Gives the cached object, or null once a load has failed. The first failure is thrown instead, so
// that help_popup can log the reason. The pointer stays good for the life of this HelpInfo,
// because texts_ is not assigned again after it is filled.
const nlohmann::json* HelpInfo::texts() {
    if (texts_) return &*texts_;
    if (read_failed_) return nullptr;
    const std::string path = join_path(base_dir_, "resource/help/help_text.json");
    std::string why;
    const auto text = read_text_file(path, 4 * 1024 * 1024, why);
    if (!text) throw std::runtime_error(path + ": " + why);
    auto json = read_json(*text);
    if (!json.is_object()) throw std::runtime_error(path + ": not a JSON object");
    texts_ = std::move(json);
    return &*texts_;
}

HelpBubble* HelpInfo::help_popup(const std::string& key, QWidget* widget,
                                 const std::string& arrow_position) {
    try {
        if (!prefs_.get_pref_bool(prefs::kHelp, key, true)) return nullptr;
        const nlohmann::json* all = texts();
        if (!all) return nullptr;
        const auto entry = all->find(key);
        // value() throws on anything but an object, so is_object comes first. A missing member
        // yields the null default, which fails is_string and is logged like a member of the wrong
        // type.
        if (entry == all->end() || !entry->is_object() ||
            !entry->value("title", nlohmann::json()).is_string() ||
            !entry->value("text", nlohmann::json()).is_string()) {
            log::error("HelpInfo: Could not load help for key {}", key);
            return nullptr;
        }
        if (!widget || !widget->window()) throw std::runtime_error("no widget to show it on");
        // The callback holds the preferences and not this object, so a bubble may outlive its
        // HelpInfo but not the preferences.
        UserPrefs* prefs = &prefs_;
        auto* bubble = new HelpBubble(
            widget->window(), QString::fromStdString((*entry)["title"].get<std::string>()),
            QString::fromStdString((*entry)["text"].get<std::string>()), arrow_position,
            [prefs, key] { prefs->set_pref(prefs::kHelp, key, false); });
        // Centred on the widget, kept inside the window.
        const QPoint centre = widget->mapTo(widget->window(), widget->rect().center());
        QRect box(0, 0, bubble->width(), bubble->height());
        box.moveCenter(centre);
        const QRect room = widget->window()->rect();
        // In a window 1024 wide, right() is 1023, so a 500 wide bubble starts at 523 at most,
        // however far right the widget is. In a window 500 wide that limit would be -1; the inner
        // max raises it to 0, since std::clamp needs its low bound no greater than its high one.
        box.moveLeft(
            std::clamp(box.left(), room.left(), std::max(room.left(), room.right() - box.width())));
        box.moveTop(
            std::clamp(box.top(), room.top(), std::max(room.top(), room.bottom() - box.height())));
        bubble->move(box.topLeft());
        bubble->show();
        bubble->raise();
        return bubble;
    } catch (const std::exception& e) {
        if (!texts_) read_failed_ = true;  // a broken file is reported once, not on every request
        log::critical("HelpInfo: Failed to show help popup: {} {}", key, e.what());
        return nullptr;
    }
}

HelpBubble::HelpBubble(QWidget* window, const QString& title, const QString& text,
                       const std::string& arrow_position, std::function<void()> on_got_it)
    : QWidget(window), arrow_(arrow_position) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("helpBubble"));
    resize(std::min(kBubbleWidth, window->width()), std::min(kBubbleHeight, window->height()));
    auto* layout = new QVBoxLayout(this);
    // The extra kArrow above and below keeps the text out of the strips where paintEvent puts the
    // arrow.
    layout->setContentsMargins(18, 14 + kArrow, 18, 14 + kArrow);
    auto* heading = plain_label(title, this);
    heading->setFont(text_font(18));
    set_role(*heading, roles::ACCENT_TEXT);
    layout->addWidget(heading);
    auto* body = plain_label(text, this);
    set_role(*body, roles::PRIMARY_TEXT);
    layout->addWidget(body, 1);
    auto* got_it = new QPushButton(QStringLiteral("GOT IT"), this);
    got_it->setObjectName(QStringLiteral("GOT IT"));
    set_role(*got_it, roles::CONFIRM_BUTTON);
    layout->addWidget(got_it, 0, Qt::AlignRight);
    connect(got_it, &QPushButton::clicked, this, [this, on_got_it] {
        if (on_got_it) on_got_it();
        close_bubble();
    });
    QPointer<HelpBubble> guard(this);
    timeout_ = ui_clock().schedule_once(HELP_POPUP_TIMEOUT_MS, [guard] {
        if (guard) guard->close_bubble();
    });
}

HelpBubble::~HelpBubble() { ui_clock().cancel(timeout_); }

// Called from the click of a child button, so the bubble is hidden now and deleted later, once
// that handler has returned.
void HelpBubble::close_bubble() {
    hide();
    deleteLater();
}

void HelpBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the full 500 by 200 the box runs from (1, 14) to (499, 186). The default arrow then has
    // its base from x 236 to 264 on the lower edge and its tip at (250, 200).
    const QRectF box = QRectF(rect()).adjusted(1, kArrow, -1, -kArrow);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    // The arrow points at the widget from the given side.
    const QPointF c = box.center();
    // A position that matches none of the three names tested gets the arrow at the bottom.
    QPolygonF arrow;
    if (arrow_ == "top_mid")
        arrow << QPointF(c.x() - kArrow, box.top()) << QPointF(c.x(), box.top() - kArrow)
              << QPointF(c.x() + kArrow, box.top());
    else if (arrow_ == "left_mid")
        arrow << QPointF(box.left(), c.y() - kArrow) << QPointF(box.left() - kArrow + 1, c.y())
              << QPointF(box.left(), c.y() + kArrow);
    else if (arrow_ == "right_mid")
        arrow << QPointF(box.right(), c.y() - kArrow) << QPointF(box.right() + kArrow - 1, c.y())
              << QPointF(box.right(), c.y() + kArrow);
    else
        arrow << QPointF(c.x() - kArrow, box.bottom()) << QPointF(c.x(), box.bottom() + kArrow)
              << QPointF(c.x() + kArrow, box.bottom());
    // simplified() merges box and arrow into one shape, so the accent line runs round both and not
    // across the arrow's base.
    path.addPolygon(arrow);
    p.fillPath(path.simplified(), QColor(20, 20, 20, 235));
    p.setPen(QPen(to_qcolor(ColorScheme::get_accent()), 1.5));
    p.drawPath(path.simplified());
}

}  // namespace dravik::ui
