#pragma once
// The one QApplication of the GUI tests, styled as the application is, with
// the foundation's delays on a manual clock the tests move.
#include <QApplication>
#include <QWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/clock.h"

namespace dravik::test {

QApplication& gui_app();
// The clock the foundation's delays run on in these tests.
ManualClock& gui_clock();
// Moves the manual clock and lets Qt handle what that caused (deleteLater, paints).
void advance_gui(std::int64_t ms);
// What is wrong with the widget's visible children: one outside it, a label
// whose text needs more room than it has (Qt cuts it off). Not held to the
// widget's edges: content scrolled in a viewport, and the widgets in
// `may_reach_out` with their children (a picture says why). Empty when
// nothing is wrong.
std::vector<std::string> layout_faults(QWidget& root,
                                       std::initializer_list<const QWidget*> may_reach_out = {});
// Saves a picture of the widget under build/pictures/ and returns its path;
// the test fails for each of the picture's layout faults.
std::string save_picture(QWidget& widget, const std::string& name,
                         std::initializer_list<const QWidget*> may_reach_out = {});

}  // namespace dravik::test
