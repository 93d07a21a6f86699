// The CAN tabs against dravik-sim: the bus settings, the CAN channel list
// with its popup (working on a copy), a CAN database import, the OBD-II list
// with its presets, each written and read back from the logger.
#include "ui/config/can_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include "config/can_channel_editing.h"
#include "config_screen_fixture.h"
#include "test_paths.h"
#include "ui/config/can_channel_popup.h"

namespace dravik {
namespace {

using config_screen_test::answer;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using config_screen_test::pick;
using test::advance_gui;

// Drives the CAN Bus, CAN Mapping and OBDII tabs as a user would, then checks the configuration
// both in the application and after a trip to the simulated logger and back. Each test starts its
// own logger, opens a tab and edits through named fields, popups or imported files. Popups are
// reached through the fixture class below, which finds the visible one and switches its tabs.
// Changes must be confirmed in the popup or dialog before the configuration is checked, and the
// written state confirmed before it is read.
std::string fixture(const std::string& name) {
    return std::string(DRAVIK_FIXTURES_DIR) + "/dbc/" + name;
}

// Adds popup access to the shared screen fixture. The lookup runs afresh on each call, so no
// pointer to a popup is kept after it has been answered.
class CanTabs : public ConfigScreen {
  protected:
    // Takes the first popup that is visible, passing over hidden ones; null means none is open,
    // which popup_tab() hands on as null.
    ui::CANChannelConfigView* popup_view() {
        for (auto* v : view->findChildren<ui::CANChannelConfigView*>())
            if (v->isVisible()) return v;
        return nullptr;
    }
    // Opens the popup's tab and gives its content.
    QWidget* popup_tab(const QString& title) {
        ui::CANChannelConfigView* v = popup_view();
        if (!v) return nullptr;
        for (int i = 0; i < v->tabs()->count(); ++i)
            if (v->tabs()->tabText(i) == title) v->tabs()->setCurrentIndex(i);
        advance_gui(0);  // laid out, so that clicks land on the fields
        return v->tab_content(title);
    }
    static void type_into(QWidget* page, const char* name, const QString& text) {
        config_screen_test::retype(page->findChild<QLineEdit*>(QString::fromUtf8(name)), text);
    }
};

TEST_F(CanTabs, BusRatesAndTerminationAreWrittenAndReadBack) {
    start({});
    QWidget* editor = open_tab("CAN Bus");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(write_enabled()) << "filling marks nothing";
    auto* rate = editor->findChild<QComboBox*>(QStringLiteral("baud-2"));
    ASSERT_NE(rate, nullptr);
    // findText gives -1 for a text that is absent, so with a filled list this holds only when 1M
    // Baud is the last entry.
    EXPECT_EQ(rate->findText(QStringLiteral("1M Baud")), rate->count() - 1);
    pick(editor, "baud-2", QStringLiteral("125K Baud"));
    auto* term = editor->findChild<QCheckBox*>(QStringLiteral("termination-1"));
    ASSERT_NE(term, nullptr) << "this logger has termination switches";
    QTest::mouseClick(term, Qt::LeftButton);
    const bool term_on = term->isChecked();  // the read back builds the rows again
    EXPECT_TRUE(write_enabled());
    write_and_read_back({"canCfg"});
    const ConfigJson back = app->dvx_config().section_json("canCfg");
    // The field names count buses from 1 and the JSON arrays from 0: "baud-2" is stored at index
    // 1, "termination-1" at index 0.
    EXPECT_EQ(back["baud"][1], 125000);
    EXPECT_EQ(back["term"][0], term_on ? 1 : 0);
    test::save_picture(*view, "config_can_bus.png");
}

// Starts the simulator as another model, so the tab has to build itself from that model's
// capabilities: one rate box for each CAN channel and no termination boxes.
TEST_F(CanTabs, ALoggerWithoutTerminationShowsNoSwitches) {
    start({"--model", "DVQ_MK1"});
    ASSERT_FALSE(app->dvx_config().capabilities.has_can_term());
    QWidget* editor = open_tab("CAN Bus");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChildren<QCheckBox*>().size(), 1u) << "only the interface switch";
    EXPECT_EQ(editor->findChildren<QComboBox*>().size(),
              static_cast<std::size_t>(app->dvx_config().capabilities.channels.can));
}

TEST_F(CanTabs, AChannelAddedInThePopupIsWrittenAndAnEditCancelledChangesNothing) {
    start({});
    auto* editor = dynamic_cast<ui::CANChannelsView*>(open_tab("CAN Mapping"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->table()->isHidden()) << "an empty list shows its hint";
    QTest::mouseClick(editor->add_button(), Qt::LeftButton);
    // Gives the popup time to appear, since popup_view() finds only a visible one.
    advance_gui(60);
    ASSERT_NE(popup_view(), nullptr);
    EXPECT_NE(dialog_texts(*view).find("Add CAN Channel Mapping"), std::string::npos);
    QWidget* ids = popup_tab(QStringLiteral("CAN ID Match"));
    ASSERT_NE(ids, nullptr);
    type_into(ids, "can-id", QStringLiteral("1234"));
    QWidget* raw = popup_tab(QStringLiteral("Raw Value Mapping"));
    ASSERT_NE(raw, nullptr);
    pick(raw, "offset", QStringLiteral("2"));
    pick(raw, "length", QStringLiteral("2"));
    // Bit mode offers 64 offsets; the stored offset stays until another is picked.
    raw->findChild<QCheckBox*>(QStringLiteral("bit-mode"))->click();
    EXPECT_EQ(raw->findChild<QComboBox*>(QStringLiteral("offset"))->count(), 64);
    EXPECT_EQ(raw->findChild<QComboBox*>(QStringLiteral("offset"))->currentText(), "2");
    raw->findChild<QCheckBox*>(QStringLiteral("bit-mode"))->click();
    QWidget* formula = popup_tab(QStringLiteral("Formula"));
    ASSERT_NE(formula, nullptr);
    type_into(formula, "multiplier", QStringLiteral("0.1"));
    type_into(formula, "divider", QStringLiteral("0"));
    type_into(formula, "adder", QStringLiteral("-40"));
    test::save_picture(*view, "config_can_channel_popup.png");
    answer(*view, "OK");
    ASSERT_EQ(app->dvx_config().can_channels.channels.size(), 1u);
    // This reference points into the current list, so it is used only before the read back; later
    // checks go through the JSON or look the channel up again.
    const CANMapping& m = app->dvx_config().can_channels.channels[0]->mapping;
    EXPECT_EQ(m.can_id, 1234);
    EXPECT_EQ(m.divider, 1.0) << "a divider of 0 is stored as 1.0";
    ASSERT_EQ(editor->table()->rowCount(), 1);
    EXPECT_EQ(editor->table()->item(0, 2)->text(), "1234");
    // Offset 2 with length 2 is shown as "2(2)", which also proves that switching bit mode on and
    // off left the offset alone.
    EXPECT_EQ(editor->table()->item(0, 3)->text(), "2(2)");
    // The formula runs left to right: a raw 500 gives 500 × 0.1 ÷ 1.0 - 40 = 10. The negative
    // adder is shown as a subtraction, not as "+ -40.0".
    EXPECT_EQ(editor->table()->item(0, 4)->text(), "\u00d7 0.1 \u00f7 1.0 - 40.0");
    EXPECT_TRUE(write_enabled());
    write_and_read_back({"canChanCfg"});
    const ConfigJson back = app->dvx_config().section_json("canChanCfg");
    EXPECT_EQ(back["chans"][0]["id"], 1234);

    // Cancelling an edit leaves the listed channel as it was.
    editor = dynamic_cast<ui::CANChannelsView*>(view->tab_editor("CAN Mapping"));
    ASSERT_NE(editor, nullptr);
    editor->edit(0);
    advance_gui(60);
    EXPECT_NE(dialog_texts(*view).find("Edit CAN Channel Mapping"), std::string::npos);
    type_into(popup_tab(QStringLiteral("CAN ID Match")), "can-id", QStringLiteral("99"));
    answer(*view, "CANCEL");
    EXPECT_EQ(app->dvx_config().can_channels.channels[0]->mapping.can_id, 1234);
    // The read back had cleared the earlier marks, so an enabled button here could only come from
    // the cancelled edit.
    EXPECT_FALSE(write_enabled());

    // remove() only asks; the channel leaves the list once the question is answered with OK.
    editor->remove(0);
    EXPECT_NE(dialog_texts(*view).find("Delete CAN Channel?"), std::string::npos);
    answer(*view, "OK");
    EXPECT_TRUE(app->dvx_config().can_channels.channels.empty());
    EXPECT_TRUE(write_enabled());
}

TEST_F(CanTabs, ADatabaseImportAsksToOverwriteAndABadFileChangesNothing) {
    start({});
    auto* editor = dynamic_cast<ui::CANChannelsView*>(open_tab("CAN Mapping"));
    ASSERT_NE(editor, nullptr);
    editor->import_dbc(fixture("cantools/motohawk.dbc"));
    // No question is answered before this count: the list was empty, so the first import goes
    // straight in. The second one finds channels and has to ask.
    const std::size_t first = app->dvx_config().can_channels.channels.size();
    ASSERT_GT(first, 0u);
    EXPECT_EQ(editor->table()->rowCount(), static_cast<int>(first));
    EXPECT_TRUE(write_enabled());
    test::save_picture(*view, "config_can_mapping_imported.png");

    editor->import_dbc(fixture("cantools/abs.dbc"));
    EXPECT_NE(dialog_texts(*view).find("Overwrite or append existing channels?"),
              std::string::npos);
    answer(*view, "OVERWRITE");
    const auto& chans = app->dvx_config().can_channels.channels;
    ASSERT_FALSE(chans.empty());
    // The name and count are copied out because chans refers to the live list, which the next
    // imports may change.
    const std::string abs_first = chans[0]->name;
    const std::size_t abs_count = chans.size();

    editor->import_dbc(fixture("cantools/bad_message_length.dbc"));
    const std::string shown = dialog_texts(*view);
    // Either outcome is accepted. A refusal must give its hint, while a file that was read is
    // appended, which keeps the existing channels in front. The closing checks hold both ways.
    if (shown.find("Error Importing DBC") != std::string::npos) {
        EXPECT_NE(shown.find("Ensure you have selected a valid DBC file."), std::string::npos);
        answer(*view, "DISMISS");
    } else {
        answer(*view, "APPEND");  // the reader took it: nothing to refuse here
    }
    // The whole list is dumped as text, so a change to any stored channel field would show, not
    // just a change in the count.
    const std::string missing_before = app->dvx_config().can_channels.inner().dump();
    editor->import_dbc(fixture("no_such_file.dbc"));
    EXPECT_NE(dialog_texts(*view).find("Ensure you have selected a valid DBC file."),
              std::string::npos);
    EXPECT_EQ(app->dvx_config().can_channels.inner().dump(), missing_before);
    test::save_picture(*view, "config_can_mapping_bad_file.png");
    answer(*view, "DISMISS");
    // At least, not exactly, since the append branch above may have added channels.
    EXPECT_GE(app->dvx_config().can_channels.channels.size(), abs_count);
    EXPECT_EQ(app->dvx_config().can_channels.channels[0]->name, abs_first);
}

// The limit is not applied on import: the two extra channels stay listed with a notice, and only
// the round trip through the logger drops them.
TEST_F(CanTabs, AnImportPastTheLimitIsKeptNoticedAndWrittenUpToTheLimit) {
    start({});
    const int limit = app->dvx_config().capabilities.channels.can_channel;
    ASSERT_GT(limit, 0);
    auto* editor = dynamic_cast<ui::CANChannelsView*>(open_tab("CAN Mapping"));
    ASSERT_NE(editor, nullptr);
    ConfigJson chans = ConfigJson::array();
    // IDs rise by one from 100, so the ID of the last channel read back tells where the list was
    // cut.
    for (int i = 0; i < limit + 2; ++i)
        chans.push_back({{"nm", "C" + std::to_string(i)}, {"id", 100 + i}, {"sr", 1}});
    editor->import_channels(ConfigJson{{"chans", chans}});
    EXPECT_EQ(app->dvx_config().can_channels.channels.size(), static_cast<std::size_t>(limit + 2));
    EXPECT_FALSE(editor->add_button()->isEnabled()) << "the list is full";
    EXPECT_TRUE(editor->limit_notice()->isVisible());
    // The expected text comes from the same function the application offers for it, so the model's
    // limit need not be spelled out here.
    EXPECT_EQ(
        editor->limit_notice()->text().toStdString(),
        channel_limit_notice(static_cast<std::size_t>(limit + 2), static_cast<std::size_t>(limit)));
    test::save_picture(*view, "config_can_mapping_over_limit.png");
    const int written_before = written, updates_before = updates;
    view->write();
    ASSERT_TRUE(run_until([&] { return written > written_before; })) << sim->log();
    view->read();
    ASSERT_TRUE(run_until([&] { return updates > updates_before; }));
    EXPECT_EQ(app->dvx_config().can_channels.channels.size(), static_cast<std::size_t>(limit))
        << "the logger holds the first ones";
    // With a limit of 10, IDs 100 to 111 are imported and 100 to 109 come back, so the last is 100
    // + 10 - 1 = 109.
    EXPECT_EQ(app->dvx_config().can_channels.channels.back()->mapping.can_id, 100 + limit - 1);
}

TEST_F(CanTabs, AnObd2PresetFillsTheChannelAndIsWrittenAndReadBack) {
    start({});
    auto* editor = dynamic_cast<ui::OBD2ChannelsView*>(open_tab("OBDII"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->presets_error().isEmpty()) << editor->presets_error().toStdString();
    // Counted first because the logger's configuration may already hold PIDs; the new one is then
    // expected at the end.
    const std::size_t before = app->dvx_config().obd2Config.pids.size();
    QTest::mouseClick(editor->add_button(), Qt::LeftButton);
    advance_gui(60);
    EXPECT_NE(dialog_texts(*view).find("Add OBDII channel"), std::string::npos);
    QWidget* channel = popup_tab(QStringLiteral("Channel"));
    ASSERT_NE(channel, nullptr);
    pick(channel, "channel-name", QStringLiteral("Coolant"));
    QWidget* pid = popup_tab(QStringLiteral("OBDII PID"));
    ASSERT_NE(pid, nullptr);
    // Nothing was typed here: picking Coolant on the other tab filled in the PID.
    EXPECT_EQ(pid->findChild<QLineEdit*>(QStringLiteral("pid"))->text(), "5");
    // A PID past 32 bits is refused: the value before the last key stays.
    auto* pid_field = pid->findChild<QLineEdit*>(QStringLiteral("pid"));
    pid_field->selectAll();
    // This is 2^32, one more than 32 bits can hold. The first nine digits fit, and the final 6 is
    // the key that gets refused.
    QTest::keyClicks(pid_field, "4294967296");
    EXPECT_EQ(pid_field->text().toStdString(), "429496729");
    // Puts the preset's PID back, as the saved channel is checked for 5 below.
    pid_field->selectAll();
    QTest::keyClicks(pid_field, "5");
    pid->findChild<QCheckBox*>(QStringLiteral("29 bit mode"))->click();
    test::save_picture(*view, "config_obd2_popup.png");
    answer(*view, "OK");
    ASSERT_EQ(app->dvx_config().obd2Config.pids.size(), before + 1);
    const auto& added = *app->dvx_config().obd2Config.pids.back();
    EXPECT_EQ(added.name, "Coolant");
    EXPECT_EQ(added.pid, 5);
    // 417001744 is 0x18DAF110, far above 2047, the largest 11-bit CAN ID, so it shows that the 29
    // bit switch reached the stored mapping.
    EXPECT_EQ(added.mapping.can_id, 417001744);
    write_and_read_back({"obd2Cfg"});
    const ConfigJson back = app->dvx_config().section_json("obd2Cfg");
    EXPECT_EQ(back["pids"].back()["id"], 417001744);
}

}  // namespace
}  // namespace dravik
