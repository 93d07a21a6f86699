/*
 * Edits one channel's alert rules on three levels inside a single scroll area: the list of rules,
 * one rule, and one action of that rule. The show_ methods set the level and the index, then build
 * a fresh page and hand it to set_content(), which swaps it in and brings the back button, delay
 * labels and title into line. Edits are written into collection_ as they are made, with no
 * separate apply step. Handlers hold positions in the rule and action lists, so a change of order
 * or length has to be followed by a new page.
 */
#include "ui/alerts/alert_rules_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/color_picker_view.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {

namespace {

constexpr char32_t kAlertBackGlyph = 0xF060;
constexpr char32_t kAlertMoveUpGlyph = 0xF077;
constexpr char32_t kAlertMoveDownGlyph = 0xF078;
constexpr char32_t kAlertDeleteGlyph = 0xF1F8;
// Below this width the delay rows say "(sec.)" in their label, not beside the field.
constexpr int kAlertNarrowWidth = 460;
// One hour, the upper bound of the activate and deactivate fields.
constexpr double kMaxDelaySeconds = 3600;
// Shared by the threshold and the delay fields, so they grow within the same limits.
constexpr int kAlertFieldMinWidth = 130, kAlertFieldMaxWidth = 190;
constexpr double kSelectActionDismissS = 10.0;

Rgba rgba_of_alert(const AlertColor& c) { return {c[0], c[1], c[2], c[3]}; }

// "Add new ..." while there is nothing, a plus sign once there is.
QPushButton* alert_add_button(bool empty, const QString& first_label, const QString& name,
                              QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    if (empty) {
        b->setText(first_label);
        b->setFont(text_font(16));
    } else {
        b->setText(icon_text(icons::PLUS_CIRCLE));
        b->setFont(icon_font(20));
    }
    b->setCursor(Qt::PointingHandCursor);
    set_role(*b, roles::ADD_BUTTON);
    return b;
}

// A button showing an action (or the rule's actions) with its preview.
QPushButton* action_preview_button(const QString& text, const AlertActionPtr& action,
                                   const QString& name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // A QPushButton takes its size hint from its own text and icon, not from a layout inside it.
    // This button has neither, so the height has to be set by hand to make room for the preview
    // and the label.
    b->setMinimumHeight(44);
    auto* row = new QHBoxLayout(b);
    row->setContentsMargins(4, 2, 4, 2);
    if (action) {
        auto* preview = new AlertActionPreview(action, b);
        preview->setFixedSize(preview->sizeHint());
        // Lets a press on the picture reach the button underneath; the label below needs the same.
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(preview);
    }
    auto* label = new QLabel(b);
    // The text can hold what the user typed as a message, so markup in it must show literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(text_font(15));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An explicit minimum replaces the label's own hint as its lower limit, so a long text is cut
    // off instead of demanding its full width.
    label->setMinimumWidth(20);
    label->setText(text);
    label->setObjectName(QStringLiteral("preview text"));
    row->addWidget(label, 1);
    return b;
}

QLabel* alert_label(const QString& text, QWidget* parent, int px = 15) {
    QLabel* label = plain_label(text, parent);
    label->setWordWrap(false);
    label->setFont(text_font(px));
    return label;
}

// name() gives the colour as #rrggbb, so the alpha has no effect on the block.
void show_colour_on(QPushButton& block, const AlertColor& colour) {
    block.setStyleSheet(
        QStringLiteral("background: %1; border: 2px solid #B6B6B6; border-radius: 4px;")
            .arg(to_qcolor(rgba_of_alert(colour)).name()));
}

}  // namespace

QPushButton* alert_icon_button(char32_t glyph, const QString& name, QWidget* parent, int side) {
    auto* b = new QPushButton(icon_text(glyph), parent);
    b->setObjectName(name);
    b->setFont(icon_font(16));
    b->setFixedSize(side, side);
    b->setCursor(Qt::PointingHandCursor);
    set_role_within(*b, roles::STEP_BUTTON);  // a list's sheet, when it has one
    return b;
}

// The widget shares ownership of the action and reads its colour and message at each paint. The
// action must not be null, since painting dereferences it unchecked; action_preview_button()
// creates a preview just when it has an action.
AlertActionPreview::AlertActionPreview(AlertActionPtr action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {}

void AlertActionPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel is kept free on each side so the smoothed edges are not clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor colour = to_qcolor(rgba_of_alert(action_->color_rgb));
    // Derived from the fill, so the text stays readable on light and dark alert colours alike.
    const QColor text = to_qcolor(contrasting_text_color(rgba_of_alert(action_->color_rgb)));
    if (const auto* popup = dynamic_cast<const PopupAlertAction*>(action_.get())) {
        // A small alert bar at the bottom of a dark screen, as the dashboard raises it.
        p.fillRect(box, QColor(20, 20, 20));
        // In a box 40 high the bar starts 18 below the top and ends 3 above the bottom, which
        // leaves it 19 high.
        const QRectF bar = box.adjusted(4, box.height() * 0.45, -4, -3);
        QPainterPath path;
        path.addRoundedRect(bar, 3, 3);
        p.fillPath(path, colour);
        p.setPen(text);
        QFont font = text_font(9);
        font.setBold(true);
        p.setFont(font);
        p.drawText(bar, Qt::AlignCenter,
                   p.fontMetrics().elidedText(QString::fromStdString(popup->message),
                                              Qt::ElideRight, static_cast<int>(bar.width()) - 2));
        return;
    }
    // A gauge tile in the alert colour.
    QPainterPath tile;
    tile.addRoundedRect(box, 4, 4);
    p.fillPath(tile, colour);
    p.setPen(text);
    // The digits take half the box height: 20 for a box of 40.
    QFont font = text_font(static_cast<int>(box.height() * 0.5));
    font.setBold(true);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("88"));
}

// The limits are put in order first, so a channel given as 100 to 0 is edited as 0 to 100.
// list_editing_ is set up on collection_ itself, which is why its additions, moves and removals
// show up in the pages built from collection_.
AlertRulesView::AlertRulesView(std::string channel, AlertRuleCollection collection,
                               double min_value, double max_value, int precision, QWidget* parent)
    : QWidget(parent),
      channel_(std::move(channel)),
      collection_(std::move(collection)),
      range_{std::min(min_value, max_value), std::max(min_value, max_value), precision},
      list_editing_(collection_, range_) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    back_ = alert_icon_button(kAlertBackGlyph, QStringLiteral("back"), this);
    heading_ = alert_label(QString(), this, 15);
    heading_->setObjectName(QStringLiteral("title"));
    set_role(*heading_, roles::SECTION_HEADING);
    heading_->setMinimumWidth(40);
    top->addWidget(back_);
    top->addWidget(heading_, 1);
    column->addLayout(top);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);
    // Goes up one level: from an action to its rule, from a rule to the list. The page above is
    // built anew, so it shows what was just edited below.
    connect(back_, &QPushButton::clicked, this, [this] {
        if (level_ == Level::action)
            show_rule(rule_index_);
        else
            show_rules();
    });
    // Comes last because set_content() uses the scroll area, the back button and the heading made
    // above.
    show_rules();
}

// Null when the index no longer fits the list. The pointer leads into the vector, so fetch it
// again after rules are added, moved or removed instead of keeping it.
AlertRule* AlertRulesView::current_rule() {
    return rule_index_ < collection_.alert_rules.size() ? &collection_.alert_rules[rule_index_]
                                                        : nullptr;
}

void AlertRulesView::set_content(QWidget* content) {
    // The old level may be the sender of the press that brought us here.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    // Must be set before update_delay_labels(), which searches this page for its labels. Callers
    // must have set level_ and the index already, because the back button and the title are worked
    // out from them.
    content_ = content;
    scroll_->setWidget(content);
    back_->setVisible(level_ != Level::rules);
    update_delay_labels();
    refresh_title();
}

void AlertRulesView::refresh_title() {
    // On the list level rule_index_ may still hold the rule visited last, so it is ignored there
    // and the title names no rule.
    AlertRule* rule = level_ == Level::rules ? nullptr : current_rule();
    const AlertAction* action = nullptr;
    if (rule && level_ == Level::action && action_index_ < rule->alert_actions.size())
        action = rule->alert_actions[action_index_].get();
    const QString title =
        QString::fromStdString(alert_editor_title(channel_, rule, action, range_.precision));
    heading_->setToolTip(title);
    // The heading shows a shortened text, while the tooltip and title_ keep the full one. Before
    // the first layout the width may be tiny, hence the floor of 40.
    heading_->setText(
        heading_->fontMetrics().elidedText(title, Qt::ElideRight, std::max(40, heading_->width())));
    // Compares the full title, so a resize that merely shortens the heading differently sends no
    // signal.
    if (title == title_) return;
    title_ = title;
    Q_EMIT title_changed(title_);
}

void AlertRulesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = event->size().width() < kAlertNarrowWidth;
    // The labels change just when the limit of 460 is crossed: going from 500 to 459 updates them,
    // going on to 400 does not.
    if (narrow != narrow_) {
        narrow_ = narrow;
        update_delay_labels();
    }
    refresh_title();  // elided to the new width
}

void AlertRulesView::show_rules() {
    level_ = Level::rules;
    // The rule editing is bound to one element of the rules vector, and the list page can move or
    // remove elements, so it must not survive into this level.
    rule_editing_.reset();
    set_content(build_rule_list());
}

void AlertRulesView::show_rule(std::size_t index) {
    // An index past the end, such as that of a rule that has gone, falls back to the list.
    if (index >= collection_.alert_rules.size()) return show_rules();
    level_ = Level::rule;
    rule_index_ = index;
    // Bound to the new rule before the page is built, since build_rule_editor() and its handlers
    // dereference it. It stays in place while an action of this rule is shown.
    rule_editing_.emplace(collection_.alert_rules[index], range_);
    set_content(build_rule_editor());
}

void AlertRulesView::show_action(std::size_t index) {
    AlertRule* rule = current_rule();
    if (!rule || index >= rule->alert_actions.size()) return;
    level_ = Level::action;
    action_index_ = index;
    set_content(build_action_editor());
}

void AlertRulesView::add_rule() {
    // A new rule is taken to be the last one and opens at once; when the addition is refused the
    // page stays as it is.
    if (list_editing_.add_rule()) show_rule(collection_.alert_rules.size() - 1);
}

QWidget* AlertRulesView::build_rule_list() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    auto& rules = collection_.alert_rules;
    // The ranges line up: each takes the room of the widest.
    const QFontMetrics range_metrics(text_font(16));
    int range_width = 0;
    for (const auto& rule : rules)
        range_width = std::max(range_width, range_metrics.horizontalAdvance(QString::fromStdString(
                                                alert_rule_range_text(rule, range_.precision))));
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const AlertRule& rule = rules[i];
        auto* line = new QWidget(page);
        line->setObjectName(QStringLiteral("rule %1").arg(i));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* range = action_preview_button(
            QString::fromStdString(alert_rule_range_text(rule, range_.precision)), nullptr,
            QStringLiteral("rule range"), line);
        // Without an action the button holds a single label, so the lookup is unambiguous. The
        // font must match range_metrics, or the measured width would not fit.
        range->findChild<QLabel*>()->setFont(text_font(16));
        // The button's inner margins take 4 on the left and 4 on the right, which leaves 4 to
        // spare.
        range->setMinimumWidth(range_width + 12);
        // A picture is shown just for a rule with exactly one action; with none or several the
        // text stands alone.
        const AlertActionPtr single =
            rule.alert_actions.size() == 1 ? rule.alert_actions.front() : nullptr;
        auto* preview = action_preview_button(QString::fromStdString(alert_rule_actions_text(rule)),
                                              single, QStringLiteral("rule actions"), line);
        auto* enabled = new QCheckBox(QStringLiteral("On"), line);
        enabled->setFont(text_font(15));
        enabled->setObjectName(QStringLiteral("enabled"));
        enabled->setChecked(rule.enabled);
        auto* down = alert_icon_button(kAlertMoveDownGlyph, QStringLiteral("move down"), line);
        auto* up = alert_icon_button(kAlertMoveUpGlyph, QStringLiteral("move up"), line);
        auto* remove = alert_icon_button(kAlertDeleteGlyph, QStringLiteral("delete"), line);
        // With three rules, down works on the first two and up on the last two. Writing i + 1 on
        // the left avoids subtracting from an unsigned size.
        down->setEnabled(i + 1 < rules.size());
        up->setEnabled(i > 0);
        row->addWidget(range);
        row->addWidget(preview, 1);
        row->addWidget(enabled);
        row->addWidget(down);
        row->addWidget(up);
        row->addWidget(remove);
        column->addWidget(line);

        connect(range, &QPushButton::clicked, this, [this, i] { show_rule(i); });
        connect(preview, &QPushButton::clicked, this, [this, i] { show_rule(i); });
        // Switching a rule on or off changes neither order nor texts, so it is written in place
        // without a new page.
        connect(enabled, &QCheckBox::toggled, this, [this, i](bool on) {
            if (i < collection_.alert_rules.size()) collection_.alert_rules[i].enabled = on;
        });
        // After a move the positions held by the handlers no longer match the rules, so the page
        // is rebuilt; a refused move leaves it alone.
        connect(down, &QPushButton::clicked, this, [this, i] {
            if (list_editing_.move_rule(i, +1)) show_rules();
        });
        connect(up, &QPushButton::clicked, this, [this, i] {
            if (list_editing_.move_rule(i, -1)) show_rules();
        });
        connect(remove, &QPushButton::clicked, this, [this, i] {
            if (i >= collection_.alert_rules.size()) return;
            QPointer<AlertRulesView> self(this);
            confirmPopup(this, QStringLiteral("Delete"),
                         QString::fromStdString(
                             alert_rule_delete_text(collection_.alert_rules[i], range_.precision)),
                         [self, i](Popup* popup, bool yes) {
                             popup->dismiss();
                             // The answer comes later, when the view may be gone or showing
                             // another level. Removing a rule while one is being edited would
                             // shift the vector under rule_editing_, so the answer then counts for
                             // nothing.
                             if (!self || !yes || self->level_ != Level::rules) return;
                             self->list_editing_.remove_rule(i);
                             self->show_rules();
                         });
        });
    }
    if (list_editing_.can_add_rule()) {
        auto* add = alert_add_button(rules.empty(), QStringLiteral("Add new Rule"),
                                     QStringLiteral("add rule"), page);
        connect(add, &QPushButton::clicked, this, [this] { add_rule(); });
        column->addWidget(add);
    }
    column->addStretch(1);
    return page;
}

QWidget* AlertRulesView::build_rule_editor() {
    AlertRuleEditing& editing = *rule_editing_;
    // A reference into collection_, not a copy: the delay fields below write through it.
    AlertRule& rule = editing.rule();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 0, 4, 4);
    column->setSpacing(6);

    column->addWidget(alert_label(QStringLiteral("Active range:"), page));
    auto* range_row = new QHBoxLayout;
    auto* low = new SpinValueField(page);
    auto* high = new SpinValueField(page);
    low->setObjectName(QStringLiteral("low threshold"));
    high->setObjectName(QStringLiteral("high threshold"));
    for (auto* field : {low, high}) {
        field->set_bounds(range_.min_value, range_.max_value);
        field->set_precision(range_.precision);
        // The step comes from the channel's range, unlike the fixed step of one second for the
        // delays.
        field->set_step_value(range_.step());
        field->setMinimumWidth(kAlertFieldMinWidth);
        field->setMaximumWidth(kAlertFieldMaxWidth);
    }
    auto* chooser = new QComboBox(page);
    chooser->setObjectName(QStringLiteral("range type"));
    chooser->setFont(text_font(15));
    for (const auto& choice : alert_range_choices()) {
        chooser->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.range_type));
        // The stored type is selected before the change handler is connected, so opening the page
        // does not count as choosing a type. Without a match the combo box stays on its first
        // entry.
        if (rule.range_type == choice.range_type) chooser->setCurrentIndex(chooser->count() - 1);
    }
    // The fields grow up to their widest, then the room goes to the end of the row.
    range_row->addWidget(low, 1);
    range_row->addWidget(chooser);
    range_row->addWidget(high, 1);
    range_row->addStretch(0);
    column->addLayout(range_row);

    // The fields show what the editing keeps, hidden ones included.
    const auto sync = [this, low, high] {
        const QSignalBlocker a(low), b(high);
        low->set_value(rule_editing_->low_field());
        high->set_value(rule_editing_->high_field());
        low->setVisible(rule_editing_->low_shown());
        high->setVisible(rule_editing_->high_shown());
        refresh_title();
    };
    sync();
    // Both fields are read back after an edit to either one, so they show what the editing kept
    // rather than what was typed.
    connect(low, &SpinValueField::value_changed, this, [this, sync](double v) {
        rule_editing_->set_low(v);
        sync();
    });
    connect(high, &SpinValueField::value_changed, this, [this, sync](double v) {
        rule_editing_->set_high(v);
        sync();
    });
    connect(chooser, &QComboBox::currentIndexChanged, this, [this, chooser, sync] {
        // The item's data carries the stored type; its label is just for display.
        rule_editing_->choose_range_type(chooser->currentData().toString().toStdString());
        sync();
    });

    auto* delays = new QGridLayout;
    // Makes one line of label, field and unit. The label starts empty and is filled by
    // update_delay_labels() once the page is in place, which finds it by its object name, so
    // "activate" must become "activate label" exactly.
    const auto delay_row = [&](int row, const QString& name, double& seconds) {
        auto* label = alert_label(QString(), page);
        label->setObjectName(name + QStringLiteral(" label"));
        auto* field = new SpinValueField(page);
        field->setObjectName(name);
        field->set_bounds(0, kMaxDelaySeconds);
        field->set_precision(1);
        field->set_step_value(1);
        // Set after the bounds and precision, and before the handler is connected, so that filling
        // the field does not write back to the rule.
        field->set_value(seconds);
        field->setMinimumWidth(kAlertFieldMinWidth);
        field->setMaximumWidth(kAlertFieldMaxWidth);
        auto* unit = alert_label(QStringLiteral("sec."), page);
        unit->setObjectName(QStringLiteral("sec."));
        delays->addWidget(label, row, 0);
        delays->addWidget(field, row, 1);
        delays->addWidget(unit, row, 2);
        // Holds a reference to the delay inside the rule, so the page must be replaced before the
        // rules vector is changed. Negative values are stored as 0.
        connect(field, &SpinValueField::value_changed, this,
                [&seconds](double v) { seconds = std::max(0.0, v); });
    };
    delay_row(0, QStringLiteral("activate"), rule.activate_sec);
    delay_row(1, QStringLiteral("deactivate"), rule.deactivate_sec);
    delays->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 3);
    delays->setColumnStretch(1, 1);
    delays->setColumnStretch(3, 0);
    column->addLayout(delays);

    auto* heading = alert_label(QStringLiteral("Alerts"), page, 16);
    set_role(*heading, roles::SECTION_HEADING);
    column->addWidget(heading);
    for (std::size_t i = 0; i < rule.alert_actions.size(); ++i) {
        const AlertActionPtr& action = rule.alert_actions[i];
        auto* row = new QHBoxLayout;
        auto* preview = action_preview_button(QString::fromStdString(action->title()), action,
                                              QStringLiteral("action %1").arg(i), page);
        auto* remove = alert_icon_button(kAlertDeleteGlyph, QStringLiteral("delete action"), page);
        row->addWidget(preview, 1);
        row->addWidget(remove);
        column->addLayout(row);
        connect(preview, &QPushButton::clicked, this, [this, i] { show_action(i); });
        connect(remove, &QPushButton::clicked, this, [this, i] {
            // The rule is looked up afresh at the press and the index checked again, since neither
            // is sure to match what the page was built from.
            AlertRule* rule = current_rule();
            if (!rule || i >= rule->alert_actions.size()) return;
            QPointer<AlertRulesView> self(this);
            confirmPopup(this, QStringLiteral("Delete"),
                         QString::fromStdString(alert_action_delete_text(*rule->alert_actions[i])),
                         [self, i](Popup* popup, bool yes) {
                             popup->dismiss();
                             // Ignored unless a rule page is still showing, because rule_editing_
                             // is empty on the list level. Showing the rule again renumbers the
                             // rest: with three actions, removing the first turns "action 1" into
                             // "action 0".
                             if (!self || !yes || self->level_ != Level::rule) return;
                             self->rule_editing_->remove_action(i);
                             self->show_rule(self->rule_index_);
                         });
        });
    }
    if (editing.can_add_action()) {
        auto* add = alert_add_button(rule.alert_actions.empty(), QStringLiteral("Add new Action"),
                                     QStringLiteral("add action"), page);
        connect(add, &QPushButton::clicked, this, [this] { select_action(); });
        column->addWidget(add);
    }
    column->addStretch(1);
    return page;
}

// Called for each new page and whenever the width crosses the limit. The list and action pages
// have no such labels, so the lookups find nothing there and nothing changes.
void AlertRulesView::update_delay_labels() {
    if (!content_) return;
    // Fills the %1 in the texts: a narrow view reads "Active after (sec.):", a wide one "Active
    // after:" with the unit beside the field.
    const QString unit = narrow_ ? QStringLiteral(" (sec.)") : QString();
    for (const auto& [name, text] :
         {std::pair{QStringLiteral("activate label"), QStringLiteral("Active after%1:")},
          std::pair{QStringLiteral("deactivate label"), QStringLiteral("Deactive after%1:")}})
        if (auto* label = content_->findChild<QLabel*>(name)) label->setText(text.arg(unit));
    for (auto* label : content_->findChildren<QLabel*>(QStringLiteral("sec.")))
        label->setVisible(!narrow_);
}

Popup* AlertRulesView::select_action() {
    // Choosing an action makes sense just on the rule level; elsewhere no popup opens and the
    // result is null.
    if (level_ != Level::rule || !rule_editing_) return nullptr;
    const auto offered = rule_editing_->offered_actions();
    if (offered.empty())
        return okPopup(this, QStringLiteral("Select Action"),
                       QStringLiteral("No more actions available"));
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    EditorPopupOptions options;
    // Adds 56 of height per choice to a base of 120, so two offered actions give 232.
    options.size = QSize(420, 120 + 56 * static_cast<int>(offered.size()));
    // Pressing a choice is the answer, so no OK is needed. Left alone, the popup closes after ten
    // seconds without adding anything.
    options.hide_ok = true;
    options.auto_dismiss_time = kSelectActionDismissS;
    Popup* popup = editor_popup(
        this, QStringLiteral("Select Action"), list, [](Popup* p, bool) { p->dismiss(); }, options);
    QPointer<AlertRulesView> self(this);
    for (const auto& prototype : offered) {
        auto* choice = action_preview_button(QString::fromStdString(prototype->title()), prototype,
                                             QString::fromStdString(prototype->name()), list);
        choice->setFlat(false);
        column->addWidget(choice);
        // The popup is the connection's context, so the handler lives no longer than the popup.
        // The view is guarded separately, as it may go first.
        connect(choice, &QPushButton::clicked, popup, [self, popup, prototype] {
            popup->dismiss();
            if (!self || self->level_ != Level::rule) return;
            self->rule_editing_->add_action(prototype);
            // Opens the last action in the rule, taken to be the one just added, so its details
            // can be filled in at once.
            self->show_action(self->current_rule()->alert_actions.size() - 1);
        });
    }
    column->addStretch(1);
    return popup;
}

QWidget* AlertRulesView::color_row(const AlertActionPtr& action, QWidget* parent) {
    auto* block = new QPushButton(parent);
    block->setObjectName(QStringLiteral("colour block"));
    block->setFixedSize(80, 32);
    block->setCursor(Qt::PointingHandCursor);
    show_colour_on(*block, action->color_rgb);
    // The handler and the picker's answer both hold the action by shared pointer, so a chosen
    // colour is stored even if the page or the view has been replaced meanwhile; the block is
    // repainted just if it still exists.
    connect(block, &QPushButton::clicked, this, [this, block, action] {
        // The picker is a dialog of its own: the block may be gone when it answers.
        QPointer<QPushButton> shown(block);
        show_color_picker(this, QStringLiteral("Select Color"), rgba_of_alert(action->color_rgb),
                          [shown, action](bool ok, const Rgba& chosen) {
                              if (!ok) return;
                              // The alpha is fixed at 1.0 whatever the picker returns, so alert
                              // colours stay opaque.
                              action->color_rgb = {chosen.r, chosen.g, chosen.b, 1.0};
                              if (shown) show_colour_on(*shown, action->color_rgb);
                          });
    });
    return block;
}

QWidget* AlertRulesView::build_action_editor() {
    // Needs a valid rule and action index, which show_action() checks before it calls here.
    const AlertActionPtr action = current_rule()->alert_actions[action_index_];
    auto* page = new QWidget;
    auto* form = new QGridLayout(page);
    form->setContentsMargins(4, 8, 4, 4);
    form->setVerticalSpacing(12);
    form->setColumnStretch(1, 1);
    auto* popup = dynamic_cast<PopupAlertAction*>(action.get());
    // Any action that is not a popup gets just the colour to edit, the same split
    // AlertActionPreview makes when it paints.
    if (!popup) {
        form->addWidget(alert_label(QStringLiteral("Gauge Color"), page), 0, 0);
        form->addWidget(color_row(action, page), 0, 1, Qt::AlignLeft);
        form->setRowStretch(1, 1);
        return page;
    }
    auto* message = new TextValueField(page, MAX_POPUP_MESSAGE_CHARS);
    message->setObjectName(QStringLiteral("message"));
    set_role(*message, roles::TEXT_FIELD);
    message->setText(QString::fromStdString(popup->message));
    auto* shape = new QComboBox(page);
    shape->setObjectName(QStringLiteral("shape"));
    shape->setFont(text_font(15));
    for (const auto& choice : alert_shape_choices())
        shape->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.shape));
    // Selected before the handler below is connected, as is the message text, so building the page
    // does not write to the action.
    shape->setCurrentIndex(static_cast<int>(alert_shape_index(popup->shape)));
    form->addWidget(alert_label(QStringLiteral("Message"), page), 0, 0);
    form->addWidget(message, 0, 1);
    form->addWidget(alert_label(QStringLiteral("Shape"), page), 1, 0);
    form->addWidget(shape, 1, 1, Qt::AlignLeft);
    form->addWidget(alert_label(QStringLiteral("Color"), page), 2, 0);
    form->addWidget(color_row(action, page), 2, 1, Qt::AlignLeft);
    form->setRowStretch(3, 1);
    // The raw popup pointer is the same object as action; capturing both keeps that object alive
    // for as long as the handler exists. The title is refreshed because it is made from the action
    // being edited.
    connect(message, &QLineEdit::textChanged, this, [this, action, popup](const QString& typed) {
        popup->message = popup_message_from_typed(typed.toStdString());
        refresh_title();
    });
    // Stores the shape kept in the item's data, not the label shown. The title is left alone here.
    connect(shape, &QComboBox::currentIndexChanged, this, [shape, action, popup] {
        popup->shape = shape->currentData().toString().toStdString();
    });
    return page;
}

}  // namespace dravik::ui
