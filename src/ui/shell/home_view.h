#pragma once
// The home page: three large buttons (Dashboard, Analysis, Setup) beside the
// application's emblem. Views not built yet are shown disabled.
#include <QWidget>
#include <functional>
#include <set>
#include <string>

class QPushButton;

namespace dravik::ui {

class HomeView : public QWidget {
    Q_OBJECT
  public:
    // `available`: the view names that can be opened now.
    HomeView(const std::set<std::string>& available, QWidget* parent = nullptr);
    std::function<void(const std::string&)> on_select_view;
    QPushButton* button(const std::string& view) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void place();
    QPushButton *dash_, *analysis_, *config_;
    QRect emblem_;
};

// The main menu drawer's items: (icon, caption, value).
struct MenuItem {
    char32_t icon;
    const char* caption;
    const char* value;
};
const std::vector<MenuItem>& main_menu_items();

class MainMenu : public QWidget {
    Q_OBJECT
  public:
    MainMenu(const std::set<std::string>& available, QWidget* parent = nullptr);
    std::function<void(const std::string&)> on_main_menu_item;
    QPushButton* item(const std::string& value) const;
};

}  // namespace dravik::ui
