/*
 * Shows the channels that have stored alert rules and lets the user edit, delete or add to them.
 * Showing the widget starts a timer, the timer runs the rebuild, and the rebuild throws the old
 * lines away and makes new ones from the preferences as they stand then. Edits go through popups
 * that answer later: a confirmed answer writes to the preferences, calls on_changed and then
 * rebuilds the list if it still exists. Choosing a channel leads into the same editor as a line's
 * edit button.
 */
#include "ui/alerts/alert_rules_list.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/dravik_user_prefs.h"
#include "live/alert_prefs.h"
#include "live/alert_rule_editing.h"
#include "ui/alerts/alert_rules_view.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

constexpr char32_t kAlertListEditGlyph = 0xF040;    // pencil
constexpr char32_t kAlertListDeleteGlyph = 0xF1F8;  // trash

}  // namespace

AlertRulesList::AlertRulesList(DravikUserPrefs& prefs, std::vector<ChannelMeta> channel_metas,
                               QWidget* parent)
    : QWidget(parent), prefs_(prefs), metas_(std::move(channel_metas)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    apply_role_sheet(*content_);  // once for every line
    // Qt wants the layout in place before setWidget(), otherwise the content would not be visible.
    lines_ = new QVBoxLayout(content_);
    lines_->setContentsMargins(4, 4, 4, 4);
    scroll->setWidget(content_);
    column->addWidget(scroll, 1);
    auto* add = new QPushButton(icon_text(icons::PLUS_CIRCLE), this);
    add->setObjectName(QStringLiteral("add channel"));
    add->setFont(icon_font(26));
    add->setFixedSize(48, 48);
    add->setCursor(Qt::PointingHandCursor);
    set_role(*add, roles::STEP_BUTTON);
    column->addWidget(add, 0, Qt::AlignRight);
    connect(add, &QPushButton::clicked, this, [this] { select_channel(); });
}

void AlertRulesList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<AlertRulesList> self(this);
    // Runs at each show, so reopening the tab lists the preferences afresh. Assigning build_timer_
    // replaces the subscription of an earlier show, and the guarded pointer covers a call that
    // comes after the list is destroyed.
    build_timer_ = ui_clock().schedule_once_scoped(ALERT_RULES_LIST_BUILD_DELAY_MS, [self] {
        if (self) self->rebuild();
    });
}

QWidget* AlertRulesList::channel_line(const std::string& channel, std::size_t rule_count,
                                      int name_width, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QString::fromStdString(channel));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* name = plain_label(QString::fromStdString(channel), line);
    name->setWordWrap(false);
    name->setFont(text_font(17));
    // With names 60 and 95 wide, both labels get at least 95, so the counts start at the same
    // place on both lines.
    name->setMinimumWidth(std::max(name->sizeHint().width(), name_width));
    QLabel* count = plain_label(QString::fromStdString(alert_rule_count_text(rule_count)), line);
    count->setWordWrap(false);
    count->setObjectName(QStringLiteral("count"));
    count->setFont(text_font(15));
    set_role_within(*count, roles::SECONDARY_TEXT);
    auto* edit_button = alert_icon_button(kAlertListEditGlyph, QStringLiteral("edit"), line, 40);
    auto* delete_button =
        alert_icon_button(kAlertListDeleteGlyph, QStringLiteral("delete"), line, 40);
    row->addWidget(name);
    row->addSpacing(12);
    row->addWidget(count, 1);
    row->addWidget(edit_button);
    row->addWidget(delete_button);
    // The handlers keep their own copy of the name, because the parameter refers to a row that is
    // gone by the time a button is pressed.
    connect(edit_button, &QPushButton::clicked, this, [this, channel] { edit(channel); });
    connect(delete_button, &QPushButton::clicked, this,
            [this, channel] { confirm_delete(channel); });
    return line;
}

void AlertRulesList::rebuild() {
    // takeAt() hands the item over, so it is deleted here; its widget belongs to content_ and
    // needs its own deletion, put off until control returns to the event loop. The closing stretch
    // is an item without a widget, hence the check.
    while (QLayoutItem* item = lines_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto rows = alert_rules_list_rows(prefs_);
    // The counts line up after the longest name.
    const QFontMetrics metrics(text_font(17));
    // Measured in the font channel_line() gives the name label; change one and the other must
    // follow.
    int name_width = 0;
    for (const auto& row : rows)
        name_width =
            std::max(name_width, metrics.horizontalAdvance(QString::fromStdString(row.channel)));
    // A screenful at once, the rest on the next turn of the clock: a long list
    // opens as fast as a short one.
    const std::size_t first = std::min(rows.size(), ALERT_RULES_LIST_FIRST_LINES);
    for (std::size_t i = 0; i < first; ++i)
        lines_->addWidget(channel_line(rows[i].channel, rows[i].rule_count, name_width, content_));
    // Drops a remainder still waiting from an earlier build, which would otherwise insert outdated
    // rows into the new list.
    rest_timer_ = {};
    if (rows.size() > first) {
        QPointer<AlertRulesList> self(this);
        rest_timer_ = ui_clock().schedule_once_scoped(0, [self, rows, first, name_width] {
            if (!self) return;
            // Inserted by index because the stretch is already at the end. With 20 rows the
            // stretch sits at 16; row 16 goes in there and pushes it to 17, and after row 19 it is
            // last again.
            for (std::size_t i = first; i < rows.size(); ++i)
                self->lines_->insertWidget(static_cast<int>(i),
                                           self->channel_line(rows[i].channel, rows[i].rule_count,
                                                              name_width, self->content_));
        });
    }
    if (rows.empty()) {
        QLabel* hint =
            plain_label(QStringLiteral("Press (+) to create your first alert rule"), content_);
        hint->setObjectName(QStringLiteral("hint"));
        hint->setFont(text_font(17));
        hint->setAlignment(Qt::AlignCenter);
        lines_->addWidget(hint);
    }
    lines_->addStretch(1);
    // Set with the first batch, so built() can be true while further lines still wait for the
    // clock.
    built_ = true;
}

Popup* AlertRulesList::edit(const std::string& channel) {
    const auto range = AlertThresholdRange::of(find_channel_meta(metas_, channel));
    auto* view = new AlertRulesView(channel, get_alertrules(prefs_, channel), range.min_value,
                                    range.max_value, range.precision);
    EditorPopupOptions options;
    options.size = QSize(600, 500);
    QPointer<AlertRulesList> self(this);
    // Captured apart from the list, so OK still stores the rules after the list is gone; the
    // preferences must therefore outlive the popup. on_changed is copied when the popup opens, so
    // a later assignment does not reach it.
    DravikUserPrefs* prefs = &prefs_;
    return editor_popup(
        this, QString::fromStdString(channel) + QStringLiteral(" Alert Rules"), view,
        [self, prefs, view, channel, changed = on_changed](Popup* popup, bool ok) {
            popup->dismiss();
            if (!ok) return;
            set_alertrules(*prefs, channel, view->collection());
            if (changed) changed();
            if (self) self->rebuild();
        },
        options);
}

// Lifetimes work as in edit(): a yes deletes the rules and reports the change without the list,
// which is needed just for the redraw.
Popup* AlertRulesList::confirm_delete(const std::string& channel) {
    QPointer<AlertRulesList> self(this);
    DravikUserPrefs* prefs = &prefs_;
    return confirmPopup(
        this, QStringLiteral("Delete"),
        QStringLiteral("Delete Alert Rules for %1?").arg(QString::fromStdString(channel)),
        [self, prefs, channel, changed = on_changed](Popup* popup, bool yes) {
            popup->dismiss();
            if (!yes) return;
            delete_alertrules(*prefs, channel);
            if (changed) changed();
            if (self) self->rebuild();
        });
}

Popup* AlertRulesList::select_channel() {
    auto* chooser = new QComboBox;
    chooser->setObjectName(QStringLiteral("channel"));
    chooser->setFont(text_font(16));
    for (const auto& name : alert_channel_choices(metas_))
        chooser->addItem(QString::fromStdString(name));
    // With no channels to offer the index is -1 and the text empty, so OK then merely closes the
    // popup.
    chooser->setCurrentIndex(chooser->count() > 0 ? 0 : -1);
    EditorPopupOptions options;
    options.size = QSize(300, 150);
    QPointer<AlertRulesList> self(this);
    return editor_popup(
        this, QStringLiteral("Select Channel"), chooser,
        [self, chooser](Popup* popup, bool ok) {
            // The name is copied out before the popup that holds the chooser is dismissed, and the
            // popup goes before the editor opens, so the two dialogs do not stack.
            const std::string chosen = chooser->currentText().toStdString();
            popup->dismiss();
            if (ok && self && !chosen.empty()) self->edit(chosen);
        },
        options);
}

}  // namespace dravik::ui
