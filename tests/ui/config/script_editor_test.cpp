// The "Scripting" tab over dravik-sim: the script, its syntax check and its
// size against the logger's script space; advisory, never blocking a write,
// and never losing the user's text.
#include "ui/config/script_editor.h"

#include <QPlainTextEdit>

#include "config_screen_fixture.h"

namespace dravik {
namespace {

using config_screen_test::ConfigScreen;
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

}  // namespace
}  // namespace dravik
