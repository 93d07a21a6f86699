#pragma once
// The dashboard preferences' "Alerts" tab: one line per channel with stored
// alert rules, each opening the rule editor on a copy of that channel's rules
// or deleting them, and (+) to choose a channel and give it rules.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/subscription.h"
#include "live/channel_meta.h"

class QVBoxLayout;

namespace dravik {
class DravikUserPrefs;
}

namespace dravik::ui {

class Popup;

// The list is built this long after it is shown, so the dialog opens at once.
inline constexpr int ALERT_RULES_LIST_BUILD_DELAY_MS = 500;
// Lines built at once; the others follow on the clock's next turn.
inline constexpr std::size_t ALERT_RULES_LIST_FIRST_LINES = 16;

class AlertRulesList : public QWidget {
    Q_OBJECT
  public:
    // `channel_metas`: the channels offered, with their ranges and precisions.
    AlertRulesList(DravikUserPrefs& prefs, std::vector<ChannelMeta> channel_metas,
                   QWidget* parent = nullptr);

    // Lists the stored channels again.
    void rebuild();
    bool built() const { return built_; }
    // "{channel} Alert Rules": the editor on a copy; OK stores it.
    Popup* edit(const std::string& channel);
    // "Delete Alert Rules for {channel}?"
    Popup* confirm_delete(const std::string& channel);
    // "Select Channel": OK edits the chosen channel's rules.
    Popup* select_channel();
    // Runs after rules were stored or deleted, even when the list itself has
    // gone meanwhile (its dialog closed while the editor was open).
    std::function<void()> on_changed;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* channel_line(const std::string& channel, std::size_t rule_count, int name_width,
                          QWidget* parent);

    DravikUserPrefs& prefs_;
    std::vector<ChannelMeta> metas_;
    QVBoxLayout* lines_;
    QWidget* content_ = nullptr;
    bool built_ = false;
    Subscription build_timer_;
    Subscription rest_timer_;
};

}  // namespace dravik::ui
