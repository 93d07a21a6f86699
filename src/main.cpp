// The dravik GUI entry point: prepares the process, builds the application
// object and the window, and runs the event loop.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "app/crash_reporting.h"
#include "app/dravik_app.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "core/paths.h"
#include "ui/shell/main_window.h"

int main(int argc, char** argv) {
    using namespace dravik;
    std::vector<std::string> raw(argv + 1, argv + argc);
    AppArgsResult args = parse_app_args(raw);
    if (!args.error.empty()) {
        std::fprintf(stderr, "dravik: error: %s\n%s", args.error.c_str(), app_args_usage().c_str());
        return 2;
    }

    log::Options log_options;
    if (const char* level = std::getenv("DRAVIK_LOG_LEVEL")) log::parse_level(level, log_options.console_level);
    log::init(log_options);

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(paths::kAppName));
    QApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));

    const std::string base_dir = paths::resource_base_dir(QCoreApplication::applicationDirPath().toStdString());
    init_crash_reporting(QDir::currentPath().toStdString(), kAppVersion);

    QtClock clock;
    AppOptions options;
    options.base_dir = base_dir;
    options.data_dir = paths::get_default_data_dir();
    paths::ensure_dir(options.data_dir);
    log::set_file(join_path(options.data_dir, "dravik.log"));

    DravikApp app(ConnectionParams::production(), options, std::move(args), clock);
    MainWindow window(app);
    window.show();
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app.stop_workers(); });
    clock.post([&app] { app.on_start(); });
    clock.schedule_once(1000, [&app] { app.post_launch(); });
    if (const char* ms = std::getenv("DRAVIK_QUIT_AFTER_MS")) {
        // For smoke tests: leave the loop by itself after the given time.
        clock.schedule_once(std::atoi(ms), [] { QApplication::quit(); });
    }
    return qapp.exec();
}
