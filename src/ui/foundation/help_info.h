#pragma once
// Show-once help bubbles. The texts come from resource/help/help_text.json
// ({key: {"title", "text"}}), read on the first request. A bubble shows only
// while the preference help/<key> is true; "GOT IT" sets it false for good.
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/clock.h"

namespace dravik {
class UserPrefs;
}

namespace dravik::ui {

inline constexpr int HELP_POPUP_TIMEOUT_MS = 30010;

class HelpBubble;

class HelpInfo {
  public:
    HelpInfo(UserPrefs& prefs, std::string base_dir);

    // Shows the bubble for `key` centred on `widget`, its arrow at
    // `arrow_position` ("bottom_mid", "top_mid", "left_mid", "right_mid").
    // Null when nothing is shown (already acknowledged, unknown key, or a
    // failure, each logged).
    HelpBubble* help_popup(const std::string& key, QWidget* widget,
                           const std::string& arrow_position = "bottom_mid");

  private:
    const nlohmann::json* texts();
    UserPrefs& prefs_;
    std::string base_dir_;
    std::optional<nlohmann::json> texts_;
    bool read_failed_ = false;
};

class HelpBubble : public QWidget {
    Q_OBJECT
  public:
    HelpBubble(QWidget* window, const QString& title, const QString& text,
               const std::string& arrow_position, std::function<void()> on_got_it);
    ~HelpBubble() override;
    void close_bubble();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string arrow_;
    TimerId timeout_ = 0;
};

}  // namespace dravik::ui
