#pragma once
// The configuration screen over the controller and a simulated logger on a
// pseudo-terminal, bound as the window's factory binds it, and the helpers
// its tests answer dialogs with.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dravik_app.h"
#include "gui_test_app.h"
#include "support/forked_sim.h"
#include "support/test_support.h"
#include "ui/config/config_view.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/shell/screen_factories.h"

namespace dravik::config_screen_test {

using test::advance_gui;

// The texts of the dialogs open over `root`.
inline std::string dialog_texts(QWidget& root) {
    std::string out;
    for (auto* popup : root.findChildren<ui::Popup*>())
        if (popup->isVisible())
            for (auto* label : popup->findChildren<QLabel*>())
                out += label->text().toStdString() + "|";
    return out;
}

// The controller over the link and port, its files in `dir`, on the GUI tests' clock.
inline std::unique_ptr<DravikApp> make_dravik_app(const test::TempDir& dir,
                                                  const std::string& conn_type,
                                                  const std::string& port) {
    AppArgsResult args;
    args.values = {{"conn_type", conn_type}, {"port", port}};
    AppOptions options;
    options.data_dir = dir.path() + "/data";
    options.base_dir = test::resource_base();
    options.user_files_dir = dir.path();
    return std::make_unique<DravikApp>(ConnectionParams::production(), options, args,
                                       test::gui_clock());
}

// Replaces a field's text as a user does: select all, delete, type.
inline void retype(QLineEdit* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// The write help bubble is placed for the size the window had when it came.
inline void close_help_bubbles(QWidget& root) {
    for (auto* bubble : root.window()->findChildren<ui::HelpBubble*>()) bubble->close_bubble();
    advance_gui(0);
}

inline void answer(QWidget& root, const QString& button) {
    for (auto* popup : root.findChildren<ui::Popup*>())
        if (popup->isVisible() && popup->button(button)) {
            QTest::mouseClick(popup->button(button), Qt::LeftButton);
            break;
        }
    advance_gui(600);
}

// Picks the entry labelled `label` of the picker named `name` below `root`,
// as a user's choice does (its activation signals included).
inline void pick(QWidget* root, const char* name, const QString& label) {
    auto* box = root->findChild<QComboBox*>(QString::fromUtf8(name));
    ASSERT_NE(box, nullptr) << name;
    const int index = box->findText(label);
    ASSERT_GE(index, 0) << name << ": " << label.toStdString();
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
    Q_EMIT box->textActivated(label);
}

// The controller over a simulated logger on a pseudo-terminal, with the
// screen bound to it as the window's factory binds it.
class ConfigScreen : public ::testing::Test {
  protected:
    void start(const std::vector<std::string>& sim_args) {
        test::gui_app();
        std::vector<std::string> args{"--pty", "--no-tcp", "--no-beacon", "--no-stdin"};
        args.insert(args.end(), sim_args.begin(), sim_args.end());
        sim = std::make_unique<test::ForkedSim>(args, dir.file("sim.log"));
        ASSERT_TRUE(sim->ready());
        make_app(sim->pty_path());
        app->start_device_comms();
        ASSERT_TRUE(run_until([&] { return app->dvx_config().loaded && updates > 0; }))
            << sim->log();
        view->enter();
    }
    void make_app(const std::string& port) {
        app = make_dravik_app(dir, "usb", port);
        view = std::make_unique<ui::ConfigView>(
            app->dvx_config(), app->prefs(), app->settings().base_dir,
            [this] { return !app->dvx_api().is_wireless_connection(); });
        // The editors' kit as the window's factory gives it, counting calibrations
        // and keeping the notices.
        ui::ConfigEditorKit kit = ui::config_editor_kit(*app);
        kit.calibrate_imu = [this](std::function<void()> win,
                                   std::function<void(const std::string&)> fail) {
            ++calibrations;
            app->calibrate_imu(std::move(win), std::move(fail));
        };
        kit.notice = [this](const std::string& text) { notices.push_back(text); };
        view->set_editor_kit(std::move(kit));
        view->on_read_config = [this] { app->on_read_config(); };
        view->on_write_config = [this] {
            ++writes;
            app->on_write_config();
        };
        listener.on_updated = [this](DvxConfig& c) {
            ++updates;
            view->on_config_updated(c);
        };
        listener.on_written = [this](DvxConfig& c) {
            ++written;
            view->on_config_written(c);
        };
        sub = app->add_config_listener(&listener);
        view->resize(1024, 520);
        view->show();
    }
    void TearDown() override {
        sub.reset();
        view.reset();
        if (app) app->stop_workers();
        app.reset();
    }
    bool run_until(const std::function<bool()>& pred, int timeout_ms = 30000) {
        return test::wait_for(
            [&] {
                advance_gui(10);
                return pred();
            },
            timeout_ms);
    }
    // Shows the tab and waits out the editor's deferral.
    QWidget* open_tab(const std::string& title) {
        EXPECT_TRUE(view->show_tab(title)) << title;
        advance_gui(249);
        EXPECT_EQ(view->tab_editor(title), nullptr) << "built 0.25 s later: " << title;
        advance_gui(1);
        return view->tab_editor(title);
    }
    // "Write", then a read of the same logger: each section as the logger
    // holds it must equal what was written.
    void write_and_read_back(const std::vector<std::string>& keys) {
        std::vector<ConfigJson> sent;
        for (const auto& k : keys) sent.push_back(app->dvx_config().section_json(k));
        const int w = written, u = updates;
        view->write();
        ASSERT_TRUE(run_until([&] { return written > w; })) << sim->log();
        EXPECT_FALSE(view->write_stale());
        view->read();
        ASSERT_TRUE(run_until([&] { return updates > u; })) << sim->log();
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(app->dvx_config().section_json(keys[i]), sent[i])
                << keys[i] << " as read back";
    }
    // The screen's picture at the three window sizes, then back to the test's size.
    void pictures_at_sizes(const std::string& name) {
        for (const auto& [w, h] : {std::pair{800, 480}, {1024, 576}, {1280, 800}}) {
            view->resize(w, h);
            advance_gui(0);
            test::save_picture(*view,
                               name + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
        }
        view->resize(1024, 520);
        advance_gui(0);
    }
    bool write_enabled() {
        ui::IconButton* w = view->bar_button("Write");
        EXPECT_EQ(w->isEnabled(), w->pulsing()) << "enabled and pulsing exactly while stale";
        return w->isEnabled();
    }

    struct Listener : ConfigListener {
        std::function<void(DvxConfig&)> on_updated, on_written;
        void on_config_updated(DvxConfig& c) override { on_updated(c); }
        void on_config_written(DvxConfig& c) override { on_written(c); }
    };

    test::TempDir dir;
    std::unique_ptr<test::ForkedSim> sim;
    std::unique_ptr<DravikApp> app;
    std::unique_ptr<ui::ConfigView> view;
    Listener listener;
    Subscription sub;
    int updates = 0, written = 0, writes = 0, calibrations = 0;
    std::vector<std::string> notices;
};

}  // namespace dravik::config_screen_test
