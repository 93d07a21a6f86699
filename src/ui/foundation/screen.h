#pragma once
// The base of every main view: the widget the window stacks and the
// controller's view of it (app/app_view.h). The window tells a screen when it
// is shown (enter), when another one replaces it (leave) and when the
// application quits (flush: write what is pending while the workers still run).
#include <QWidget>
#include <string>

#include "app/app_view.h"

namespace dravik::ui {

class Screen : public QWidget, public AppView {
    Q_OBJECT
  public:
    explicit Screen(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual void enter() {}
    virtual void leave() {}
    virtual void flush() {}
    // Opens a named part of the screen (`dravik --view NAME:PART`); the
    // screen table lists the names it takes.
    virtual void open_sub_view(const std::string&) {}
};

}  // namespace dravik::ui
