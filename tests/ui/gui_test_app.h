#pragma once
// The one QApplication of the GUI tests, styled as the application is, with
// the foundation's delays on a manual clock the tests move.
#include <QApplication>
#include <QWidget>
#include <string>

#include "core/clock.h"

namespace dravik::test {

QApplication& gui_app();
// The clock the foundation's delays run on in these tests.
ManualClock& gui_clock();
// Moves the manual clock and lets Qt handle what that caused (deleteLater, paints).
void advance_gui(std::int64_t ms);
// Saves a picture of the widget under build/pictures/ and returns its path.
std::string save_picture(QWidget& widget, const std::string& name);

}  // namespace dravik::test
