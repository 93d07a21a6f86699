#pragma once
// The alert rule editor of one channel, in three levels: the rule list, one
// rule with its range, delays and actions, and one action. It edits its own
// collection; the host stores collection() when the user saves.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "live/alert_rule_editing.h"
#include "live/alert_rules.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dravik::ui {

class Popup;

// A square icon button of the alert screens (move, delete, edit, back).
QPushButton* alert_icon_button(char32_t glyph, const QString& name, QWidget* parent, int side = 36);

// The picture of an action: for a colour action a gauge tile in its colour,
// for a pop-up a small alert bar with its message.
class AlertActionPreview : public QWidget {
    Q_OBJECT
  public:
    explicit AlertActionPreview(AlertActionPtr action, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {64, 40}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AlertActionPtr action_;
};

class AlertRulesView : public QWidget {
    Q_OBJECT
  public:
    enum class Level { rules, rule, action };

    AlertRulesView(std::string channel, AlertRuleCollection collection, double min_value,
                   double max_value, int precision, QWidget* parent = nullptr);

    const AlertRuleCollection& collection() const { return collection_; }
    // "Alerts" on the rule list, else what is being edited.
    const QString& title() const { return title_; }
    Level level() const { return level_; }
    const AlertThresholdRange& range() const { return range_; }

    // The levels, as the buttons reach them.
    void show_rules();
    void show_rule(std::size_t index);
    void show_action(std::size_t index);
    // Adds a rule and opens it (as the add button does).
    void add_rule();
    // The "Select Action" dialog, or "No more actions available".
    Popup* select_action();

    // The current level's content, for tests to find its parts in.
    QWidget* content() const { return content_; }
    QPushButton* back_button() const { return back_; }

  Q_SIGNALS:
    void title_changed(const QString& title);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void set_content(QWidget* content);
    void refresh_title();
    QWidget* build_rule_list();
    QWidget* build_rule_editor();
    QWidget* build_action_editor();
    QWidget* color_row(const AlertActionPtr& action, QWidget* parent);
    AlertRule* current_rule();
    void update_delay_labels();

    std::string channel_;
    AlertRuleCollection collection_;
    AlertThresholdRange range_;
    AlertRuleListEditing list_editing_;
    std::optional<AlertRuleEditing> rule_editing_;
    Level level_ = Level::rules;
    std::size_t rule_index_ = 0, action_index_ = 0;
    QString title_;
    bool narrow_ = false;

    QPushButton* back_;
    QLabel* heading_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
};

}  // namespace dravik::ui
