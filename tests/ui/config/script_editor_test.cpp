// The "Scripting" tab over dravik-sim: the script, its syntax check and its
// size against the logger's script space; advisory, never blocking a write,
// and never losing the user's text. Below it the logger's own log: polled,
// its level set, the script restarted, copied, cleared; script presets taken
// into the editor only. A logger without scripting shows the log alone.
#include "ui/config/script_editor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <algorithm>
#include <atomic>

#include "cloud_screen_helpers.h"
#include "config/script_editor_rules.h"
#include "config_screen_fixture.h"
#include "library/preset_manager.h"
#include "ui/presets/preset_widgets.h"
#include "ui/presets/presets_button.h"

namespace dravik {
namespace {

using config_screen_test::answer;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using config_screen_test::pick;
using test::advance_gui;

class ScriptTab : public ConfigScreen {
  protected:
    ui::LuaScriptingView* open_script() {
        auto* tab = dynamic_cast<ui::LuaScriptingView*>(open_tab("Scripting"));
        EXPECT_NE(tab, nullptr);
        return tab;
    }
    // Typed as a user types: a pause, then the check.
    static void type(ui::LuaScriptingView& tab, const QString& text) {
        tab.editor()->selectAll();
        QTest::keyClick(tab.editor(), Qt::Key_Delete);
        const QStringList lines = text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(tab.editor(), Qt::Key_Return);
            QTest::keyClicks(tab.editor(), lines[i]);
        }
        advance_gui(299);
    }
    static QString syntax(ui::LuaScriptingView& tab) { return tab.syntax_line()->text(); }

    // The GUI clock moved on by `ms` while the link runs in real time.
    void run_gui(int ms) {
        int ran = 0;
        run_until([&] { return (ran += 10) >= ms; });
    }
    std::size_t sim_log_count(const std::string& needle) const {
        const std::string text = sim->log();
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }
    // A press on the box's label, not on its mark.
    static void press_poll_label(ui::LuaScriptingView& tab) {
        QCheckBox* box = tab.poll_box();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    }
    bool notice_shown(const std::string& text) {
        return dialog_texts(*view).find(text) != std::string::npos;
    }
};

TEST_F(ScriptTab, TheCheckIsShownAndNeverBlocksTheWrite) {
    start({});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->editor()->toPlainText().toStdString(), app->dvx_config().scriptConfig.script);
    EXPECT_EQ(syntax(*tab), "Syntax OK");
    EXPECT_FALSE(write_enabled()) << "showing the script marks nothing";
    test::save_picture(*view, "script_editor.png");

    type(*tab, "function onTick()\n  x = 7 // 2\nend\nfunction f(\n");
    const QString before_check = syntax(*tab);
    advance_gui(1);
    EXPECT_EQ(before_check, "Syntax OK") << "checked after a pause in typing";
    EXPECT_EQ(syntax(*tab).left(8), "Line 5: ") << syntax(*tab).toStdString();
    EXPECT_TRUE(write_enabled()) << "an error is advice, not a refusal";
    test::save_picture(*view, "script_editor_error.png");

    // The logger's script space is 20,480 characters on this model.
    tab->editor()->setPlainText(QString("-- lap\n").repeated(3000));
    advance_gui(300);
    EXPECT_EQ(syntax(*tab), "Syntax OK");
    EXPECT_EQ(tab->size_line()->text().toStdString(),
              "21,000 of 20,480 characters: too large for the logger");
    test::save_picture(*view, "script_editor_too_large.png");

    type(*tab, "-- a valid script\nfunction onTick()\n  setTickRate(10)\nend\n");
    advance_gui(1);
    EXPECT_EQ(tab->size_line()->text().toStdString(), "58 of 20,480 characters");
    const ConfigJson sent = app->dvx_config().section_json("scriptCfg");
    QTest::mouseClick(view->bar_button("Write"), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return written == 1; })) << sim->log();
    app->dvx_config().scriptConfig.script.clear();  // forget it here
    view->read();
    ASSERT_TRUE(run_until([&] { return updates == 2; }));
    EXPECT_EQ(app->dvx_config().section_json("scriptCfg"), sent);
    EXPECT_EQ(tab->editor()->toPlainText(),
              "-- a valid script\nfunction onTick()\n  setTickRate(10)\nend\n");
    EXPECT_FALSE(write_enabled());
}

TEST_F(ScriptTab, AnUnsavedScriptSurvivesLeavingTheTabAndAFailedWrite) {
    start({"--fault", "ignore setScriptCfg"});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    const QString mine = "function onTick()\n  -- mine\nend\n";
    type(*tab, mine);
    view->show_tab("Setup");
    advance_gui(300);
    ASSERT_TRUE(view->show_tab("Scripting"));
    advance_gui(300);
    EXPECT_EQ(view->tab_editor("Scripting"), tab) << "the same editor, not a new one";
    EXPECT_EQ(tab->editor()->toPlainText(), mine);

    std::string box;
    auto boxes = app->on_message_box.subscribe_scoped(
        [&](const std::string& title, const std::string&) { box = title; });
    QTest::mouseClick(view->bar_button("Write"), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return !box.empty(); })) << sim->log();
    EXPECT_EQ(box, "Error Writing");
    advance_gui(300);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(tab->editor()->toPlainText(), mine);
    EXPECT_EQ(app->dvx_config().scriptConfig.script, mine.toStdString());
    EXPECT_TRUE(view->write_stale()) << "still to be written";
}

// The logger's log lines, as it sends them (with CR LF), reach the window
// without CR; of more than 12,000 characters the last 10,000 stay.
TEST_F(ScriptTab, TheLogWindowKeepsTheLast10000CharactersOfTheLoggersLog) {
    start({"--control-port", "0"});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(tab->poll_box(), Qt::LeftButton);
    // The first answer holds the log so far (the logger's start).
    ASSERT_TRUE(run_until([&] { return tab->log_window()->toPlainText().contains("started"); }))
        << sim->log();
    // Each line in before the next, so they come in this order.
    for (char c : {'W', 'X', 'Y', 'Z'}) {
        ASSERT_TRUE(sim->control("log 6 " + std::string(3000, c)));
        const QString line(3000, QChar(c));
        ASSERT_TRUE(run_until([&] { return tab->log_window()->toPlainText().contains(line); }))
            << sim->log();
    }
    const QString z_line(3000, 'Z');
    const QString shown = tab->log_window()->toPlainText();
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(LOGWINDOW_MAX_LENGTH_DESKTOP));
    EXPECT_FALSE(shown.contains('\r'));
    EXPECT_TRUE(shown.endsWith(z_line + "\n"));
    EXPECT_EQ(shown.count('X'), 3000);
    EXPECT_EQ(shown.count('Y'), 3000);
    const auto cut = shown.count('W');
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, 3000) << "the oldest line is cut at the front";
    QScrollBar* bar = tab->log_window()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "scrolled to the newest line";
    pictures_at_sizes("script_editor_log");
}

// "Poll Log" asks once a second, only while checked and while the tab is
// shown; its label toggles it too.
TEST_F(ScriptTab, PollLogAsksEverySecondWhileCheckedAndShown) {
    start({"--log-level", "debug"});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    const std::string request = "Sim: Rx: {\"getLogfile\"";
    run_gui(2000);
    EXPECT_EQ(sim_log_count(request), 0u) << "nothing asked before Poll Log";

    press_poll_label(*tab);
    ASSERT_TRUE(tab->poll_box()->isChecked()) << "the label toggles the box";
    ASSERT_TRUE(run_until([&] { return sim_log_count(request) >= 3; })) << sim->log();

    press_poll_label(*tab);
    ASSERT_FALSE(tab->poll_box()->isChecked());
    run_gui(500);  // a request already on its way
    const std::size_t stopped = sim_log_count(request);
    run_gui(3000);
    EXPECT_EQ(sim_log_count(request), stopped) << "unchecked: no more requests";

    // Checked but not shown: nobody sees the log, nothing is asked.
    QTest::mouseClick(tab->poll_box(), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return sim_log_count(request) > stopped; }));
    view->show_tab("Setup");
    run_gui(500);
    const std::size_t hidden = sim_log_count(request);
    run_gui(3000);
    EXPECT_EQ(sim_log_count(request), hidden) << "hidden: no requests";
    ASSERT_TRUE(view->show_tab("Scripting"));
    ASSERT_TRUE(run_until([&] { return sim_log_count(request) > hidden; }))
        << "shown again: polling goes on";
}

// A logger that never answers: one request at a time, and the user is told.
TEST_F(ScriptTab, ASilentLoggerIsToldAndAskedOnlyOnceAtATime) {
    start({"--fault", "ignore getLogfile"});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    const std::string ignored = "ignoring getLogfile (fault)";
    QTest::mouseClick(tab->poll_box(), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return sim_log_count(ignored) >= 1; })) << sim->log();
    ASSERT_TRUE(run_until([&] { return notice_shown("Error Polling Log:"); }, 10000))
        << dialog_texts(*view);
    test::save_picture(*view, "script_editor_log_unanswered.png");
    // Nine seconds at one request a second would be nine; unanswered ones
    // are waited for three seconds each.
    run_gui(9000);
    EXPECT_LE(sim_log_count(ignored), 4u) << sim->log();
    EXPECT_GE(sim_log_count(ignored), 2u) << "it keeps asking";
    EXPECT_TRUE(tab->log_window()->toPlainText().isEmpty());
}

// The picked level is what the logger holds (its answer says so, and lines
// above it stop coming); a logger that does not answer is told.
TEST_F(ScriptTab, APickedLevelReachesTheLoggerAndAFailureIsTold) {
    start({"--control-port", "0"});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->level_picker()->currentText(), "Info");
    QStringList labels;
    for (int i = 0; i < tab->level_picker()->count(); ++i)
        labels << tab->level_picker()->itemText(i);
    EXPECT_EQ(labels, (QStringList{"Error", "Info", "Debug", "Trace"}));

    std::atomic<int> held{-1};
    Subscription answers = app->dvx_api().addListener(
        "logfileLevel",
        [&](const Message& m, MessageSource*) { held = m.at("logfileLevel").value("level", -2); });
    pick(tab, "log-level", "Debug");
    ASSERT_TRUE(run_until([&] { return held == 7; })) << sim->log();
    ASSERT_TRUE(sim->control("log 7 a debug line"));
    ASSERT_TRUE(
        run_until([&] { return tab->log_window()->toPlainText().contains("a debug line"); }));

    pick(tab, "log-level", "Error");
    ASSERT_TRUE(run_until([&] { return held == 3; })) << sim->log();
    ASSERT_TRUE(sim->control("log 6 an info line\nlog 3 an error line"));
    ASSERT_TRUE(
        run_until([&] { return tab->log_window()->toPlainText().contains("an error line"); }));
    EXPECT_FALSE(tab->log_window()->toPlainText().contains("an info line"));
    EXPECT_EQ(dialog_texts(*view), "") << "no notice on success";

    // One connection, so the fault is on before the line comes back.
    ASSERT_TRUE(sim->control("ignore setLogfileLevel\nlog 3 levels ignored from now"));
    ASSERT_TRUE(run_until(
        [&] { return tab->log_window()->toPlainText().contains("levels ignored from now"); }));
    pick(tab, "log-level", "Trace");
    ASSERT_TRUE(run_until([&] { return notice_shown("Error Setting Logfile Level:\n\n"); }))
        << sim->log();
    test::save_picture(*view, "script_editor_level_failed.png");
    EXPECT_EQ(held, 3);
    EXPECT_EQ(tab->level_picker()->currentText(), "Error") << "what the logger still holds";
}

// "Run" restarts the script; "COPY" puts the log on the clipboard; "Clear"
// empties the window.
TEST_F(ScriptTab, RunRestartsTheScriptCopyAndClearTakeTheLog) {
    start({});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(tab->poll_box(), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return !tab->log_window()->toPlainText().isEmpty(); }));
    const std::string before = app->dvx_config().scriptConfig.script;

    QTest::mouseClick(tab->run_button(), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return notice_shown("Script restarted"); })) << sim->log();
    ASSERT_TRUE(run_until([&] {
        return tab->log_window()->toPlainText().contains("script restarted");
    })) << "the logger logs its restart";
    EXPECT_EQ(app->dvx_config().scriptConfig.script, before);
    EXPECT_FALSE(write_enabled()) << "running marks nothing";
    advance_gui(ui::BRIEF_NOTICE_SECONDS * 1000);
    EXPECT_EQ(dialog_texts(*view), "") << "the notice closes by itself";

    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(view->findChild<QPushButton*>("COPY"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, tab->log_window()->toPlainText());
    EXPECT_TRUE(copied.contains("script restarted"));
    EXPECT_TRUE(notice_shown("Log copied to clipboard"));
    test::save_picture(*view, "script_editor_log_copied.png");
    advance_gui(ui::BRIEF_NOTICE_SECONDS * 1000);

    QTest::mouseClick(tab->poll_box(), Qt::LeftButton);  // off: nothing more comes
    QTest::mouseClick(view->findChild<QPushButton*>("Clear"), Qt::LeftButton);
    EXPECT_TRUE(tab->log_window()->toPlainText().isEmpty());
}

// Without scripting the tab is "Logs": the log and its controls only.
TEST_F(ScriptTab, ALoggerWithoutScriptingShowsTheLogsTabWithTheLogAlone) {
    start({"--model", "DVQ_MK1"});
    const auto titles = view->tab_titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Logs"), 1);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Scripting"), 0);
    auto* tab = dynamic_cast<ui::LuaScriptingView*>(open_tab("Logs"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->editor(), nullptr);
    EXPECT_EQ(tab->syntax_line(), nullptr);
    EXPECT_EQ(tab->size_line(), nullptr);
    EXPECT_EQ(tab->run_button(), nullptr);
    EXPECT_EQ(tab->findChild<QPushButton*>("Run"), nullptr);
    EXPECT_EQ(tab->splitter()->count(), 1);
    EXPECT_EQ(tab->splitter()->handleWidth(), 0);
    QStringList shown;
    for (auto* b : tab->findChildren<QAbstractButton*>())
        if (b->isVisible()) shown << b->text();
    EXPECT_EQ(shown, (QStringList{"Poll Log", "COPY", "Clear", "PRESETS"}));
    EXPECT_TRUE(tab->log_window()->isVisible());
    EXPECT_TRUE(tab->level_picker()->isVisible());

    QTest::mouseClick(tab->poll_box(), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return tab->log_window()->toPlainText().contains("started"); }))
        << sim->log();
    EXPECT_FALSE(write_enabled());

    // The telemetry link shares the dispatcher: only the logger's own log shows.
    struct OtherLink : MessageSource {
    } telemetry;
    ApiDispatcher::get_instance().dispatch_msg(Message{{"logfile", "from elsewhere\n"}},
                                               &telemetry);
    ApiDispatcher::get_instance().dispatch_msg(Message{{"logfile", "from the logger\r\n"}},
                                               &app->dvx_api());
    advance_gui(0);
    EXPECT_FALSE(tab->log_window()->toPlainText().contains("from elsewhere"));
    EXPECT_TRUE(tab->log_window()->toPlainText().endsWith("from the logger\n"));
    pictures_at_sizes("logs_tab");
}

ui::PresetEntry* preset_entry_named(QWidget& in, const QString& name) {
    for (auto* e : in.findChildren<ui::PresetEntry*>())
        if (e->accessibleName() == name && e->isVisible()) return e;
    return nullptr;
}

// A script preset only fills the editor (asking before it overwrites); the
// logger gets it with "Write", and a malformed one is refused with the reason.
TEST_F(ScriptTab, AScriptPresetFillsTheEditorOnlyAndAMalformedOneIsRefused) {
    start({"--log-level", "debug"});
    const std::string preset_script = "-- from a preset\nfunction onTick()\nend\n";
    auto add = [&](std::int64_t id, const std::string& name, nlohmann::json mapping) {
        Preset p;
        p.mapping_id = id;
        p.name = name;
        p.mapping_type = VantorPreset::MAPPING_TYPE_SCRIPTING;
        p.mapping = std::move(mapping);
        app->preset_manager().add_preset(p);
    };
    add(51, "Tick script", script_preset_content(preset_script));
    add(52, "Broken script", {{"scriptCfg", {{"data", 5}}}});
    ui::LuaScriptingView* tab = open_script();
    ASSERT_NE(tab, nullptr);
    // A logger holding no script yet.
    app->dvx_config().scriptConfig.script.clear();
    tab->refill();
    ASSERT_TRUE(tab->editor()->toPlainText().isEmpty());
    ASSERT_FALSE(write_enabled());

    auto import = [&](const QString& name) {
        tab->presets()->choices()->actions()[0]->trigger();
        advance_gui(ui::ANSWER_DELAY_MS);
        ui::Popup* window = test::popup_with(*view, "Import");
        ASSERT_NE(window, nullptr);
        ui::PresetEntry* entry = preset_entry_named(*window, name);
        ASSERT_NE(entry, nullptr) << name.toStdString();
        QTest::mouseClick(entry, Qt::LeftButton);
        advance_gui(ui::ANSWER_DELAY_MS);
    };
    import("Tick script");
    EXPECT_EQ(tab->editor()->toPlainText().toStdString(), preset_script) << "asked nothing";
    EXPECT_EQ(app->dvx_config().scriptConfig.script, preset_script);
    EXPECT_TRUE(app->dvx_config().scriptConfig.stale);
    EXPECT_TRUE(write_enabled());
    EXPECT_EQ(dialog_texts(*view), "");

    // Into a script of the user's own: asked first; "CANCEL" keeps it.
    type(*tab, "-- mine");
    import("Tick script");
    EXPECT_TRUE(notice_shown("Overwrite existing script?")) << dialog_texts(*view);
    EXPECT_TRUE(test::popup_with(*view, "Confirm"));
    test::save_picture(*view, "script_editor_preset_overwrite.png");
    answer(*view, "CANCEL");
    EXPECT_EQ(tab->editor()->toPlainText(), "-- mine");
    import("Tick script");
    answer(*view, "OK");
    EXPECT_EQ(tab->editor()->toPlainText().toStdString(), preset_script);

    import("Broken script");
    EXPECT_TRUE(test::popup_with(*view, "Error")) << dialog_texts(*view);
    EXPECT_TRUE(
        notice_shown("There was an error loading the preset:\n\nscriptCfg.data is not text"))
        << dialog_texts(*view);
    test::save_picture(*view, "script_editor_preset_malformed.png");
    EXPECT_EQ(tab->editor()->toPlainText().toStdString(), preset_script) << "unchanged";

    // Nothing of it went to the logger: no write, no restart.
    run_gui(500);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(sim_log_count("runScript"), 0u);
    EXPECT_EQ(sim_log_count("setScriptCfg"), 0u);

    // Saving stores the editor's text as a script preset.
    tab->presets()->choices()->actions()[1]->trigger();
    advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_TRUE(test::popup_with(*view, "Save Script"));
}

}  // namespace
}  // namespace dravik
