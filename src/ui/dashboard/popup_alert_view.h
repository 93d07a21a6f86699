#pragma once
// The dashboard's alert pop-up area: one screen per alert on show, centred at
// the bottom of the dashboard. It grows when an alert arrives, shrinks to a
// strip after a while so the gauges stay readable, and answers through the
// alerts' core model, which sends the replies.
#include <QWidget>
#include <map>
#include <memory>

#include "dash/alert_popups.h"
#include "dash/colors.h"
#include "ui/foundation/clock_tween.h"

class QPushButton;

namespace dravik::ui {

class AlertScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr int BLINK_MS = 400;
    // The message never gets smaller than this; what does not fit then is
    // wrapped and, at the very end, cut with an ellipsis.
    static constexpr int MIN_TEXT_PX = 16;
    static constexpr int MAX_TEXT_PX = 72;

    AlertScreen(const PopupAlert& alert, QWidget* parent = nullptr);
    ~AlertScreen() override;

    const std::string& key() const { return key_; }
    QString message() const { return message_; }
    bool blink_visible() const { return blink_on_; }
    QPushButton* button(const QString& label) const;
    // Where the message goes, and its font there.
    QRect text_box() const;
    QFont text_font_for_box() const;

    std::function<void(const std::string& answer)> on_answer;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int buttons_width() const;
    std::string key_;
    QString message_;
    Rgba colour_;
    std::optional<std::string> shape_;
    std::vector<QPushButton*> buttons_;
    bool blink_on_ = true;
    TimerId blink_timer_ = 0;
};

class PopupAlertView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int MIN_WIDTH = 600;
    static constexpr int PIXELS_PER_CHARACTER = 60;
    static constexpr double OPEN_SHARE = 0.8;  // of the container's height
    static constexpr double MINIMIZED_SHARE = 0.25;
    static constexpr int GROW_MS = 500;
    static constexpr int MINIMIZE_MS = 1000;

    // Shows the pop-ups of `popups`, inside `container` (its parent).
    PopupAlertView(AlertPopups& popups, QWidget* container);
    ~PopupAlertView() override;

    void set_minimize_time(double seconds) { minimize_s_ = seconds; }
    // Keeps the area at the bottom centre after the container resized.
    void place();
    double height_share() const { return share_.value(); }
    AlertScreen* screen(const std::string& key) const;
    std::size_t screen_count() const { return screens_.size(); }

  private:
    void add_screen(const PopupAlert& alert);
    void remove_screen(const std::string& key);

    AlertPopups& popups_;
    QWidget* container_;
    std::map<std::string, AlertScreen*> screens_;
    std::vector<AlertScreen*> order_;
    ClockTween share_;
    double minimize_s_ = 5;
    TimerId minimize_timer_ = 0;
};

}  // namespace dravik::ui
