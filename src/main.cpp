// The dravik GUI entry point: prepares the process, builds the application
// object and the window, and runs the event loop. `--view NAME` shows a view
// first (`--view config:TAB` a tab of the configuration screen, once the
// configuration is read); `--grab FILE.png` saves a picture of the window and
// exits.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImageWriter>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/crash_reporting.h"
#include "app/dravik_app.h"
#include "app/screen_table.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/version.h"
#include "ui/config/config_view.h"
#include "ui/foundation/screen.h"
#include "ui/foundation/theme.h"
#include "ui/shell/main_window.h"

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Saves the window once it has painted, `after_ms` later (and once `ready`
// says so, when set); then leaves the loop.
class WindowGrabber : public QObject {
  public:
    WindowGrabber(QWidget& window, QString file, int after_ms, int& exit_code)
        : window_(window), file_(std::move(file)), after_ms_(after_ms), exit_code_(exit_code) {
        window_.installEventFilter(this);
    }
    std::function<bool()> ready;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint && !scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(after_ms_, this, [this] { grab(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void grab() {
        if (ready && !ready()) {
            waited_ = true;
            QTimer::singleShot(100, this, [this] { grab(); });
            return;
        }
        if (waited_) {
            // What was waited for has just come: it is laid out and drawn first.
            waited_ = false;
            ready = {};
            QTimer::singleShot(200, this, [this] { grab(); });
            return;
        }
        QImageWriter writer(file_, "png");
        if (!writer.write(window_.grab().toImage())) {
            std::fprintf(stderr, "dravik: error: cannot write %s\n",
                         file_.toLocal8Bit().constData());
            exit_code_ = 1;
        }
        window_.close();  // stops the workers and leaves the loop
    }
    QWidget& window_;
    QString file_;
    int after_ms_;
    bool waited_ = false;
    int& exit_code_;
    bool scheduled_ = false;
};

constexpr int CONFIG_READ_TIMEOUT_MS = 30000;

// `--view config:TAB`: once the configuration is read, shows that tab of the
// configuration screen; a tab the logger's capabilities leave out exits 3, no
// configuration within 30 s exits 4.
class ConfigTabOpener {
  public:
    ConfigTabOpener(dravik::DravikApp& app, dravik::MainWindow& window, std::string tab,
                    int& exit_code)
        : app_(app), window_(window), tab_(std::move(tab)), exit_code_(exit_code) {
        listener_.opener = this;
        subscription_ = app_.add_config_listener(&listener_);
        timeout_ = app_.clock().schedule_once_scoped(CONFIG_READ_TIMEOUT_MS, [this] {
            if (shown_) return;
            fail("no configuration read", 4);
        });
    }
    // The tab's editor is built.
    bool editor_ready() const {
        auto* view = config_view();
        return shown_ && view && view->tab_editor(tab_);
    }

  private:
    struct Listener : dravik::ConfigListener {
        ConfigTabOpener* opener = nullptr;
        // After the screen itself has heard of it and built its tabs.
        void on_config_updated(dravik::DvxConfig&) override {
            opener->app_.clock().post([o = opener] { o->open(); });
        }
    };
    dravik::ui::ConfigView* config_view() const {
        return dynamic_cast<dravik::ui::ConfigView*>(app_.main_view("config"));
    }
    void open() {
        if (shown_) return;
        auto* view = config_view();
        if (!view) return;
        view->enter();
        if (!view->show_tab(tab_)) {
            fail("no tab \"" + tab_ + "\" for this logger", 3);
            return;
        }
        shown_ = true;
    }
    void fail(const std::string& message, int code) {
        std::fprintf(stderr, "dravik: error: %s\n", message.c_str());
        exit_code_ = code;
        window_.close();
    }

    dravik::DravikApp& app_;
    dravik::MainWindow& window_;
    std::string tab_;
    int& exit_code_;
    bool shown_ = false;
    Listener listener_;
    dravik::Subscription subscription_, timeout_;
};

// SIGTERM and SIGINT close the window as Exit does (pages saved, workers
// stopped): the handler only writes a byte, which the event loop reads.
int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(quit_pipe[1], &byte, 1);
}

void quit_on_signals(dravik::MainWindow& window) {
    if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        while (::read(quit_pipe[0], &byte, 1) > 0) {
        }
        dravik::log::info("DravikApp: quit signal received");
        window.shut_down();
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dravik;
    std::vector<std::string> raw(argv + 1, argv + argc);
    AppArgsResult args = parse_app_args(raw);
    if (!args.error.empty()) {
        std::fprintf(stderr, "dravik: error: %s\n%s", args.error.c_str(), app_args_usage().c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(app_args_usage().c_str(), stdout);
        return 0;
    }
    if (args.version) {
        std::printf("dravik %s\n", version_text().c_str());
        return 0;
    }
    const std::vector<std::string> views = built_screen_names();
    auto value = [&args](const char* name) -> std::optional<std::string> {
        const auto it = args.values.find(name);
        return it == args.values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto first_view = value("view");
    // "NAME:PART" opens a named part of the view (a dialog of the screen);
    // "config:CAN Bus" is the configuration screen at that tab, which the
    // logger's capabilities decide once the configuration is read.
    std::optional<std::string> sub_view, config_tab;
    if (first_view && first_view->find(':') != std::string::npos) {
        sub_view = first_view->substr(first_view->find(':') + 1);
        first_view = first_view->substr(0, first_view->find(':'));
    }
    if (first_view == "config" && sub_view) {
        config_tab = sub_view;
        sub_view.reset();
    }
    if (first_view && std::find(views.begin(), views.end(), *first_view) == views.end()) {
        std::fprintf(stderr, "dravik: error: unknown view %s (known: %s)\n", value("view")->c_str(),
                     joined(views).c_str());
        return 2;
    }
    if (sub_view) {
        std::vector<std::string> parts;
        for (const auto& part : screen_sub_views(*first_view))
            parts.push_back(*first_view + ":" + part);
        if (std::find(parts.begin(), parts.end(), *value("view")) == parts.end()) {
            std::fprintf(stderr, "dravik: error: unknown view %s (known: %s)\n",
                         value("view")->c_str(), joined(parts).c_str());
            return 2;
        }
    }
    const auto grab_file = value("grab");
    // parse_app_args has checked the pause: 0 to 3600 seconds.
    const int grab_after_ms = static_cast<int>(std::stod(value("grab-after").value_or("2")) * 1000);

    log::Options log_options;
    if (const char* level = std::getenv("DRAVIK_LOG_LEVEL"))
        log::parse_level(level, log_options.console_level);
    log::init(log_options);

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(paths::kAppName));
    QApplication::setApplicationVersion(QString::fromLatin1(app_version()));
    ui::apply_app_style(qapp);

    const std::string base_dir =
        paths::resource_base_dir(QCoreApplication::applicationDirPath().toStdString());
    init_crash_reporting(QDir::currentPath().toStdString(), app_version());

    QtClock clock;
    ui::set_ui_clock(&clock);
    ui::set_ui_resource_dir(base_dir);
    AppOptions options;
    options.base_dir = base_dir;
    options.data_dir = paths::get_default_data_dir();
    paths::ensure_dir(options.data_dir);
    log::set_file(join_path(options.data_dir, "dravik.log"));

    DravikApp app(ConnectionParams::production(), options, std::move(args), clock);
    MainWindow window(app);
    quit_on_signals(window);
    int exit_code = 0;
    std::unique_ptr<WindowGrabber> grabber;
    if (grab_file)
        grabber = std::make_unique<WindowGrabber>(window, QString::fromStdString(*grab_file),
                                                  grab_after_ms, exit_code);
    std::unique_ptr<ConfigTabOpener> tab_opener;
    if (config_tab) {
        tab_opener = std::make_unique<ConfigTabOpener>(app, window, *config_tab, exit_code);
        if (grabber) grabber->ready = [&tab_opener] { return tab_opener->editor_ready(); };
    }
    if (first_view) app.show_view(*first_view);
    if (sub_view)
        if (auto* screen = qobject_cast<ui::Screen*>(window.view_widget(*first_view)))
            screen->open_sub_view(*sub_view);
    window.show();
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app.stop_workers(); });
    clock.post([&app] { app.on_start(); });
    clock.schedule_once(1000, [&app] { app.post_launch(); });
    if (const char* ms = std::getenv("DRAVIK_QUIT_AFTER_MS")) {
        // For smoke tests: leave the loop by itself after the given time.
        clock.schedule_once(std::atoi(ms), [] { QApplication::quit(); });
    }
    const int loop = qapp.exec();
    return exit_code != 0 ? exit_code : loop;
}
