// The firmware update view, as the configuration's "Firmware" tab and as the
// `firmware` screen, flashing dravik-sim's bootloader over its pty.
#include "ui/config/firmware_update_view.h"

#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <filesystem>

#include "app/firmware_update_job.h"
#include "config_screen_fixture.h"
#include "core/pref_keys.h"
#include "support/flash_dump.h"
#include "test_paths.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/shell/main_window.h"

namespace dravik {
namespace {

using config_screen_test::answer;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using test::advance_gui;

// A name may carry its subfolder, so "daplink/kl26z_daplink_bl.hex" resolves to that file below
// the fixtures' ihex folder.
std::string ihex_fixture(const std::string& name) {
    return std::string(DRAVIK_FIXTURES_DIR) + "/ihex/" + name;
}

// Adds to the configuration screen a simulated logger that can be flashed and the steps a user
// takes to flash it. A test calls start_flashable() first, puts a file in place with image(), then
// runs pick_and_flash() and run_update(); the temporary folder holds both the image and the
// simulator's flash dump.
class FirmwareTab : public ConfigScreen {
  protected:
    // `extra` goes after the flashing options, and start() puts its own pseudo-terminal options in
    // front of both.
    void start_flashable(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--restart-ms", "500", "--flash-dump", dump()};
        args.insert(args.end(), extra.begin(), extra.end());
        start(args);
        // The job belongs to the app that start() has just built, so its timings and ports are set
        // anew after each start and before an update begins.
        FirmwareUpdateJob& job = app->firmware_job();
        job.timing.reset_settle_ms = 300;
        job.timing.search_pause_ms = 200;
        job.timing.restart_wait_ms = 100;
        // Answers can be slow on a loaded machine (sanitizer builds); nothing here waits it out.
        job.timing.exchange_timeout_ms = 2000;
        job.search_ports = {sim->pty_path()};
        // The file dialog is to open where image() puts its copies; otherwise pick_and_flash()
        // could not select a file by its bare name.
        app->prefs().set_pref(prefs::kFirmwareDir.section, prefs::kFirmwareDir.option, dir.path());
        auto* tab = dynamic_cast<ui::FirmwareTabEditor*>(open_tab("Firmware"));
        ASSERT_NE(tab, nullptr);
        fw = tab->view();
    }
    std::string dump() const { return dir.file("flash.txt"); }
    // A fixture image under a name the simulated DVX MK3 accepts.
    std::string image(const std::string& name,
                      const std::string& source = "daplink/kl26z_daplink_bl.hex") {
        const std::string path = dir.file(name);
        // Overwriting matters because loops reuse a name in one folder: DVX_MK3_any.ihex is copied
        // twice in the name checks, and copy_file without the option throws when the target
        // exists.
        std::filesystem::copy_file(ihex_fixture(source), path,
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    // "Update Firmware", confirmed, and the file picked in the dialog.
    void pick_and_flash(const std::string& name) {
        QTest::mouseClick(fw->button("Update Firmware"), Qt::LeftButton);
        EXPECT_NE(dialog_texts(*view).find("Please ensure your configuration is saved"),
                  std::string::npos);
        answer(*view, "OK");
        auto* browser = view->findChild<ui::FileBrowser*>();
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(browser->select_name(name));
        // findChildren also returns hidden popups, so the visibility test keeps the click off a
        // dialog that has already closed.
        for (auto* popup : view->findChildren<ui::Popup*>())
            if (popup->isVisible() && popup->button("SELECT"))
                QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
        advance_gui(600);
    }
    // The three buttons must switch together: the sum is 0 or 3, and a mix such as 2 fails the
    // expectation and counts as disabled.
    bool buttons_enabled() const {
        int on = 0;
        for (const char* text : {"Reboot", "Factory Reset", "Update Firmware"})
            on += fw->button(QString::fromUtf8(text))->isEnabled();
        EXPECT_TRUE(on == 0 || on == 3) << on;
        return on == 3;
    }
    // Runs the GUI until the worker has ended, noting every percentage shown.
    std::vector<int> run_update() {
        std::vector<int> shown;
        EXPECT_TRUE(run_until(
            [&] {
                // Only changes are kept, so polls showing 0, 0, 4, 4, 9 give 0, 4, 9. The view is
                // sampled once per poll, so a value replaced between two polls is not in the list.
                if (shown.empty() || shown.back() != fw->progress())
                    shown.push_back(fw->progress());
                if (app->firmware_job().running()) EXPECT_FALSE(buttons_enabled());
                // The worker's end alone is not enough: the view learns of it on the GUI side, so
                // the wait goes on until the status is neither empty nor "Progress", which leaves
                // a final text to check.
                return !app->firmware_job().running() && fw->status_text() != "" &&
                       fw->status_text() != "Progress";
            },
            60000))
            << sim->log();
        advance_gui(10);
        return shown;
    }

    // Null until start_flashable() sets it. It points into the tab's editor, so it must not be
    // used after TearDown() until the next start has replaced it.
    ui::FirmwareUpdateView* fw = nullptr;
};

TEST_F(FirmwareTab, UpdateShowsProgressThenCompleteAndTheLoggerComesBack) {
    start_flashable();
    const std::string file = image("DVX_MK3_2.12.2.ihex");
    test::save_picture(*view, "firmware_tab_ready.png");
    pick_and_flash("DVX_MK3_2.12.2.ihex");
    // Waiting for the first percentage puts the checks that follow in the middle of the flash,
    // where the status, the bar and the disabled buttons can be seen together.
    ASSERT_TRUE(run_until([&] { return fw->progress() > 0; }, 30000)) << sim->log();
    EXPECT_EQ(fw->status_text(), "Progress");
    EXPECT_LT(fw->progress(), 100);
    EXPECT_EQ(fw->percent_text(), QStringLiteral("%1%").arg(fw->progress()));
    EXPECT_FALSE(buttons_enabled());
    test::save_picture(*view, "firmware_tab_progress.png");
    const std::vector<int> shown = run_update();
    EXPECT_EQ(fw->status_text(), "Complete");
    EXPECT_EQ(fw->progress(), 100);
    EXPECT_EQ(fw->percent_text(), "100%");
    // Progress moved through the flash, never backwards.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_TRUE(buttons_enabled());
    EXPECT_EQ(dialog_texts(*view).find("Failed"), std::string::npos) << dialog_texts(*view);
    // The simulator's record of its flash must equal the dump computed from the image file, which
    // proves the content arrived and not just that the bar reached 100.
    EXPECT_EQ(test::read_text(dump()), test::flash_dump_of(file));
    test::save_picture(*view, "firmware_tab_complete.png");
    // The link is handed back: the new firmware answers.
    ASSERT_TRUE(run_until([&] {
        // The version is tested for presence before its bugfix is read. The 2 is the last part of
        // 2.12.2 in the file's name, so a link that is up without a version does not end the wait.
        const auto v = app->dvx_api().connected_version();
        return app->dvx_api().connected() && v && v->bugfix == 2;
    })) << sim->log();
    EXPECT_EQ(app->prefs().get_pref(prefs::kFirmwareDir.section, prefs::kFirmwareDir.option,
                                    std::string()),
              dir.path());
}

TEST_F(FirmwareTab, LoaderFaultEndsFailedWithThePopupAndARerunRecovers) {
    struct Case {
        const char* name;
        std::vector<std::string> sim_args;
        // Null when the fault is already set by the simulator's arguments, as in the "verify"
        // case; the other case needs a control port to receive its command.
        const char* mid_flash;  // a control command sent once the flash is under way
        const char* message;
        bool stopped_midway;  // the bar stays where the flash stopped
    };
    for (const Case& c : std::vector<Case>{
             {"flash_error",
              {"--control-port", "0"},
              "loader flash-error 5",
              "Error flasing device, got error:5",
              true},
             {"verify", {"--fault", "loader refuse-verify on"}, nullptr, "", false},
         }) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh logger and app, so the last case's are taken down by hand. On
        // the first pass the pointers are still null and the call does nothing; the framework
        // calls it once more at the end.
        TearDown();
        // start() waits for `updates > 0`, so a count left by the case before would meet that half
        // of its condition before the new logger had been read.
        updates = 0;
        start_flashable(c.sim_args);
        image("DVX_MK3_2.12.2.ihex");
        // Sent from the worker at the first block's progress, before the next
        // block goes out: the fault strikes mid-flash however fast the flash is.
        std::atomic<bool> sent{false};
        Subscription hook;
        if (c.mid_flash)
            hook = app->firmware_job().on_change.subscribe_scoped(
                [&, command = std::string(c.mid_flash)](const FirmwareJobState& s) {
                    // The exchange lets the command go out once, although progress is reported
                    // again for later blocks.
                    if (s.percent > 0 && !sent.exchange(true)) sim->control(command);
                });
        pick_and_flash("DVX_MK3_2.12.2.ihex");
        run_update();
        // The callback refers to locals of this pass, so it is dropped once the job has ended and
        // before a rerun reports progress again.
        hook.reset();
        EXPECT_EQ(sent.load(), c.mid_flash != nullptr);
        EXPECT_EQ(fw->status_text(), "Failed");
        if (c.stopped_midway) {
            EXPECT_GT(fw->progress(), 0);
            EXPECT_LT(fw->progress(), 100);
        }
        EXPECT_EQ(fw->percent_text(), QStringLiteral("%1%").arg(fw->progress()));
        // The popup follows the job's end on the GUI clock.
        EXPECT_TRUE(run_until([&] { return !dialog_texts(*view).empty(); }, 5000));
        const std::string shown = dialog_texts(*view);
        // dialog_texts() joins the labels with "|", so the title and the message are matched as
        // neighbours. For "verify" the message is empty and only the fixed beginning is compared.
        EXPECT_NE(shown.find(std::string("Error Loading|Failed to Load Firmware:\n\n") + c.message),
                  std::string::npos)
            << shown;
        EXPECT_TRUE(buttons_enabled());
        test::save_picture(*view, std::string("firmware_tab_failed_") + c.name + ".png");
        answer(*view, "DISMISS");
        EXPECT_EQ(dialog_texts(*view), "");
        // Only the flash that broke off midway goes on to the rerun.
        if (!c.stopped_midway) continue;
        // Reconnection is back on: a second update finds the bootloader still
        // waiting, and once flashed the logger comes back by itself.
        pick_and_flash("DVX_MK3_2.12.2.ihex");
        run_update();
        EXPECT_EQ(fw->status_text(), "Complete");
        EXPECT_TRUE(run_until([&] { return app->dvx_api().connected(); })) << sim->log();
    }
}

TEST_F(FirmwareTab, FileNamesAreCheckedAgainstTheModelBeforeTheLoggerIsTouched) {
    start_flashable();
    // Every accepted name here holds a broken image: it is refused by the
    // image check, before the reset, so the logger keeps running.
    const std::string broken = "fhunleth-intel_hex/test-badchecksum.hex";
    struct Case {
        const char* model;  // the friendly name of the configuration received; null: none
        const char* file;
        const char* shown;
    };
    // The first two rows pin down the naming: "Logger/Pro MK3" accepts LoggerPro_MK3_2.18.ihex,
    // without the slash and with an underscore for the space, but refuses the lower-case name
    // without a version. A model of just " / " must be treated like no model at all.
    for (const Case& c : std::vector<Case>{
             {"Logger/Pro MK3", "LoggerPro_MK3_2.18.ihex", "Failed to Load Firmware:\n\n"},
             {"Logger/Pro MK3", "loggerpro_mk3.ihex", "Incompatible firmware selected."},
             {"DVX MK3", "DVX_MK2_2.12.2.ihex", "Incompatible firmware selected."},
             {"DVX MK3", "DVX_MK3_bad.ihex", "line 4: Failed to validate iHexRow:"},
             {nullptr, "DVX_MK3_any.ihex", "Could not detect current firmware version"},
             {" / ", "DVX_MK3_any.ihex", "Could not detect current firmware version"},
         }) {
        SCOPED_TRACE(c.file);
        // A new view for each row starts without a version, so the rows with a null model really
        // have none. As a child of the screen, its popups are found by dialog_texts(*view).
        ui::FirmwareUpdateView probe(&app->dvx_api(), &app->prefs(), &app->firmware_job(),
                                     view.get());
        probe.resize(view->size());
        probe.show();
        if (c.model) {
            VersionConfig version;
            version.friendlyName = c.model;
            probe.set_version(version);
        }
        // The path is handed over directly, past the confirmation and the file dialog, so only the
        // checks on name and image are exercised.
        probe.update_from(image(c.file, broken));
        advance_gui(10);
        EXPECT_NE(dialog_texts(*view).find(c.shown), std::string::npos) << dialog_texts(*view);
        EXPECT_FALSE(app->firmware_job().running());
        if (!c.model) test::save_picture(*view, "firmware_tab_unknown_model.png");
        // A popup left open would still be found in the next row and could satisfy its expectation
        // with the old text.
        for (auto* popup : view->findChildren<ui::Popup*>()) popup->dismiss();
        advance_gui(600);
    }
    // Nothing reached the logger.
    EXPECT_FALSE(std::filesystem::exists(dump()));
    EXPECT_TRUE(app->dvx_api().connected());
    // The missing dump shows that nothing was flashed, and the log shows that not even a reset was
    // asked for.
    EXPECT_EQ(sim->log().find("reset requested"), std::string::npos);
}

// The screen over a logger that never answered, and over a wireless link.
class FirmwareScreenTest : public ::testing::Test {
  protected:
    // Returns without waiting for a connection, since neither test has a logger that answers.
    void make(const std::string& conn_type, const std::string& port) {
        test::gui_app();
        app = config_screen_test::make_dravik_app(dir, conn_type, port);
        app->start_device_comms();
        screen = std::make_unique<ui::FirmwareScreen>(&app->dvx_api(), &app->prefs(),
                                                      &app->firmware_job());
        screen->resize(1024, 520);
        screen->show();
        screen->enter();
        advance_gui(10);
    }
    void TearDown() override {
        // The screen holds plain pointers to the app's link, preferences and job, so it goes
        // first; the app itself is destroyed with the fixture.
        screen.reset();
        if (app) app->stop_workers();
    }
    // Declared first and so destroyed last, after the app whose files lie in it.
    test::TempDir dir;
    std::unique_ptr<DravikApp> app;
    std::unique_ptr<ui::FirmwareScreen> screen;
};

TEST_F(FirmwareScreenTest, DisconnectedButtonsSayNotConnected) {
    make("usb", dir.file("no-such-port"));
    for (const char* text : {"Reboot", "Factory Reset"}) {
        SCOPED_TRACE(text);
        QTest::mouseClick(screen->view()->button(QString::fromUtf8(text)), Qt::LeftButton);
        advance_gui(10);
        EXPECT_NE(dialog_texts(*screen).find("Not connected"), std::string::npos)
            << dialog_texts(*screen);
        if (std::string(text) == "Reboot")
            test::save_picture(*screen, "firmware_not_connected.png");
        // The first button's notice must be gone before the second is clicked, or the old "Not
        // connected" would pass for the new one.
        advance_gui(2600);  // a notice goes by itself
        EXPECT_EQ(dialog_texts(*screen), "");
    }
    EXPECT_FALSE(screen->view()->advisory_shown());
    EXPECT_EQ(screen->view()->status_text(), "");
}

TEST_F(FirmwareScreenTest, WirelessLinkShowsOnlyTheAdvisory) {
    make("wifi", "127.0.0.1");
    // Everything below depends on the link counting as wireless, which follows from the connection
    // type with no logger answering.
    ASSERT_TRUE(app->dvx_api().is_wireless_connection());
    ui::FirmwareUpdateView* fw = screen->view();
    EXPECT_TRUE(fw->advisory_shown());
    // isVisible() is also false when a parent is hidden, so these two buttons being visible gives
    // the hidden ones below their meaning.
    EXPECT_TRUE(fw->button("Reboot")->isVisible());
    EXPECT_TRUE(fw->button("Factory Reset")->isVisible());
    EXPECT_FALSE(fw->button("Update Firmware")->isVisible());
    EXPECT_FALSE(fw->findChild<QProgressBar*>()->isVisible());
    test::save_picture(*screen, "firmware_wireless.png");
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

TEST_F(FirmwareTab, ClosingTheWindowDuringAFlashAsksAndQuittingStopsBetweenBlocks) {
    start_flashable();
    MainWindow window(*app);
    window.resize(1024, 576);
    window.show();
    const std::string file = image("DVX_MK3_2.12.2.ihex");
    // The worker waits after its first block until the user has answered, so
    // the flash is under way however fast it is.
    std::atomic<bool> answered{false}, waiting{false};
    Subscription hold =
        app->firmware_job().on_change.subscribe_scoped([&](const FirmwareJobState& s) {
            // Reports at 0 percent pass without setting the flag; the first one above 0 sets it
            // and is held, and later ones return at once. The 10 s limit frees the worker even if
            // the test ends early.
            if (s.percent <= 0 || waiting.exchange(true)) return;
            test::wait_for([&] { return answered.load(); }, 10000);
        });
    // The job is started directly, without the view's dialogs, so the window's question is the
    // only popup the test has to answer.
    ASSERT_TRUE(app->firmware_job().start(FirmwareLinkControl::for_api(app->dvx_api()), {},
                                          FirmwareUpdateFlow::check_image(file), {}));
    ASSERT_TRUE(run_until([&] { return waiting.load(); }, 30000)) << sim->log();
    window.close();
    advance_gui(10);
    EXPECT_TRUE(window.isVisible()) << "asked first";
    EXPECT_NE(dialog_texts(window).find("A firmware update is running."), std::string::npos)
        << dialog_texts(window);
    test::save_picture(window, "firmware_quit_during_flash.png");
    answer(window, "CANCEL");
    EXPECT_TRUE(app->firmware_job().running()) << "cancel keeps flashing";

    window.close();
    advance_gui(10);
    // The worker sits in the callback until this is set, so it is released before OK; quitting
    // stops the workers and would otherwise meet one still held.
    answered = true;
    answer(window, "OK");
    EXPECT_TRUE(app->workers_stopped());
    // A copy taken after the workers have stopped, so the checks below all read the same final
    // state.
    const FirmwareJobState stopped = app->firmware_job().state();
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(stopped.status, "Failed");
    // Above 0 and below 100 together show that the flash had begun and was cut short, and "Failed"
    // that it was not reported as complete.
    EXPECT_GT(stopped.percent, 0);
    EXPECT_LT(stopped.percent, 100) << "stopped between blocks, not at the end";
}

}  // namespace
}  // namespace dravik
