#pragma once
// What the alert editor's screen tests share: preferences in a fresh folder,
// channel descriptions, a stored collection, and finding and pressing the
// editor's parts and dialogs.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/dravik_user_prefs.h"
#include "gui_test_app.h"
#include "live/alert_rules.h"
#include "live/channel_meta.h"
#include "support/test_support.h"
#include "ui/alerts/alert_rules_view.h"
#include "ui/foundation/popup.h"

namespace dravik::test {

struct AlertPrefsFixture {
    bool app = (gui_app(), true);
    TempDir dir;
    DravikUserPrefs prefs{dir.path(), dir.path()};
    AlertPrefsFixture() { prefs.load(); }
};

inline ChannelMeta channel_meta(const char* name, double min, double max, int precision = 0) {
    ChannelMeta m(name);
    m.min = min;
    m.max = max;
    m.precision = precision;
    return m;
}

// ">= 7000" with a colour and a pop-up action, then "- 8000..9000" without actions.
inline AlertRuleCollection two_rules(const std::string& channel) {
    AlertRuleCollection c(channel);
    AlertRule up;
    up.range_type = ">=";
    up.low_threshold = 7000;
    up.high_threshold = std::nullopt;
    up.alert_actions.push_back(std::make_shared<ColorAlertAction>());
    auto popup = std::make_shared<PopupAlertAction>();
    popup->message = "Shift";
    up.alert_actions.push_back(popup);
    AlertRule range;
    range.range_type = "-";
    range.low_threshold = 8000;
    range.high_threshold = 9000;
    c.append(up);
    c.append(range);
    return c;
}

// A press as the user makes it, and what it caused.
inline void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    advance_gui(0);
}

// A part of the editor's current level.
template <class T>
T* part(ui::AlertRulesView* view, const char* name) {
    return view->content() ? view->content()->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}

// What a line's button says: the text beside its preview, or its own.
inline QString shown_text(QWidget* button) {
    if (!button) return {};
    if (auto* label = button->findChild<QLabel*>(QStringLiteral("preview text")))
        return label->text();
    auto* push = qobject_cast<QPushButton*>(button);
    return push ? push->text() : QString();
}

// The open dialog with that title, the last one opened when there are several.
inline ui::Popup* shown_popup(QWidget& window, const QString& title) {
    ui::Popup* found = nullptr;
    for (auto* popup : window.findChildren<ui::Popup*>())
        if (popup->isVisible() && popup->title_label()->text() == title) found = popup;
    return found;
}

// A message dialog's text.
inline QString popup_text(ui::Popup& popup) {
    for (auto* label : popup.card()->findChildren<QLabel*>())
        if (label != popup.title_label() && !label->text().isEmpty()) return label->text();
    return {};
}

}  // namespace dravik::test
