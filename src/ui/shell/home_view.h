#pragma once
// The home page: large buttons for the screen table's home rows beside the
// application's emblem, the first one taking half the height. The main menu
// drawer lists the menu rows, then Exit. Rows not built yet are shown disabled.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/foundation/screen.h"

class QPushButton;

namespace dravik::ui {

class HomeView : public Screen {
    Q_OBJECT
  public:
    explicit HomeView(QWidget* parent = nullptr);
    std::function<void(const std::string&)> on_select_view;
    QPushButton* button(const std::string& view) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void place();
    std::vector<QPushButton*> buttons_;  // in the table's home order
    QRect emblem_;
};

class MainMenu : public QWidget {
    Q_OBJECT
  public:
    explicit MainMenu(QWidget* parent = nullptr);
    std::function<void(const std::string&)> on_main_menu_item;
    QPushButton* item(const std::string& value) const;
};

}  // namespace dravik::ui
