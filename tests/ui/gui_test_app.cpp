#include "gui_test_app.h"

#include <QCoreApplication>
#include <QEvent>

#include "support/test_support.h"
#include "ui/foundation/theme.h"

namespace dravik::test {

QApplication& gui_app() {
    static int argc = 1;
    static char name[] = "dravik-gui-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        ui::apply_app_style(*a);
        ui::set_ui_clock(&gui_clock());
        ui::set_ui_resource_dir(resource_base());
        return a;
    }();
    return *app;
}

ManualClock& gui_clock() {
    static ManualClock clock;
    return clock;
}

void advance_gui(std::int64_t ms) {
    gui_clock().advance(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

std::string save_picture(QWidget& widget, const std::string& name) {
    const std::string path = picture_path(name);
    widget.grab().save(QString::fromStdString(path));
    return path;
}

}  // namespace dravik::test
