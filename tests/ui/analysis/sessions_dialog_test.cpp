// The "Sessions" dialog as a user drives it: every stored session newest
// first with its age, an edit moving a session to the top, delete asked
// first and run on a worker, the import form (lap 1 selected when nothing
// was; a bad log refused with the form usable again) and the export with its
// overwrite question and a cancel half-way that leaves the chosen file alone.
#include "ui/analysis/sessions_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis_fixture.h"
#include "store/sqlite_db.h"
#include "ui/analysis/session_entry_list.h"
#include "ui/analysis/session_exporter.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/value_field.h"

namespace dravik {
namespace {

// The open dialog of that title (null when none).
ui::Popup* dialog_titled(QWidget& window, const QString& title) {
    // findChildren walks the whole widget tree, so dialogs nested in other widgets are found too.
    // Hidden popups are passed over: a dialog that was closed but still exists does not count as
    // open.
    for (auto* p : window.findChildren<ui::Popup*>())
        if (p->isVisible() && p->title_label()->text() == title) return p;
    return nullptr;
}

// The label has to equal the button's text exactly, upper case included; "SAVE" would not find
// "Save". Null when the popup has no such button.
QPushButton* button_of(ui::Popup* popup, const QString& label) {
    for (auto* b : popup->findChildren<QPushButton*>())
        if (b->text() == label) return b;
    return nullptr;
}

// Joins the visible labels, each ended by a newline, so a search for a phrase cannot match across
// the end of one label and the start of the next.
std::string label_texts(QWidget& root) {
    std::string all;
    for (auto* l : root.findChildren<QLabel*>())
        if (l->isVisible()) all += l->text().toStdString() + "\n";
    return all;
}

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// content check, not as an exception.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Presses the action's icon on the session's entry, as a finger would.
void press(ui::AddStreamView& sessions, std::int64_t id, int action) {
    // The entry's icons are not buttons that could be looked up: the list says where the action
    // lies and the click goes to its viewport at that point. A null point means the session has no
    // entry. The ASSERT leaves this helper but not the calling test.
    ui::SessionEntryList* list = sessions.session_entries();
    const QPoint at = list->action_point(id, action);
    ASSERT_FALSE(at.isNull()) << "session " << id << " is not listed";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

// create_session is given just a name, so the date is written straight into the database over a
// second connection, closed again on return. Call it before the dialog loads its list.
void set_date(const std::string& db, std::int64_t session, double date) {
    sql::Connection c(db);
    c.prepare("UPDATE session SET date = ? WHERE id = ?").bind(1, date).bind(2, session).run();
}

TEST(SessionsDialog, ListsNewestFirstWithTheirAgeAndAnEditMovesOneToTheTop) {
    test::ZoneGuard zone("Asia/Kolkata");  // +05:30: an age taken against UTC would be hours off
    test::AnalysisFixture f;
    // An empty "shown" means that the entry must not show an age at all.
    struct Age {
        const char* name;
        double seconds_ago;
        const char* shown;
    };
    // Ordered newest first, so the same table gives the expected order. Ages round down: 59 * 60 +
    // 30 = 3570 s is still "59 mins ago", and 121 minutes split into 2 hours and 1. Each value
    // sits well short of the next minute, because the time the test itself takes adds to the age.
    const Age ages[] = {{"now", 0, "Just now"},
                        {"a minute", 70, "1 min ago"},
                        {"almost an hour", 59 * 60 + 30, "59 mins ago"},
                        {"ninety", 90 * 60, "1 hour 30 mins ago"},
                        {"two hours", 121 * 60, "2 hours 1 min ago"},
                        {"last week", 7 * 86400, ""}};
    // Runs parallel to ages, so ids.back() is the oldest session. The newest date is created
    // first; a list sorted by latest creation would come out reversed and fail.
    std::vector<std::int64_t> ids;
    for (const Age& a : ages) {
        ids.push_back(f.store.create_session(a.name));
        set_date(f.store.db_path(), ids.back(), DataStore::local_now() - a.seconds_ago);
    }
    f.open();
    ui::Popup* popup = f.view->open_sessions_dialog();
    ASSERT_TRUE(popup);
    ui::AddStreamView* sessions = f.view->sessions_view();
    // Read before the event loop runs again: the entries arrive later, and the 150 ms that follow
    // let them in.
    EXPECT_EQ(sessions->list_message()->text().toStdString(), "Loading...");
    f.settle(150);
    std::vector<std::string> newest_first;
    for (const Age& a : ages) newest_first.push_back(a.name);
    EXPECT_EQ(sessions->listed_names(), newest_first);
    for (std::size_t i = 0; i < std::size(ages); ++i) {
        // These sessions were created without laps, hence the "0 laps" in front of every age.
        const std::string shown = sessions->session_entries()->details_of(ids[i]).toStdString();
        if (*ages[i].shown)
            EXPECT_EQ(shown, std::string("0 laps   ") + ages[i].shown) << ages[i].name;
        else
            EXPECT_EQ(shown.find("ago"), std::string::npos)
                << "a week-old session shows its date, not an age: " << shown;
    }
    test::save_picture(f.window, "analysis_sessions_dialog.png");

    // "Edit Session" on the oldest: a blank name is refused and the dialog stays.
    press(*sessions, ids.back(), ui::SessionEntryList::edit);
    ui::Popup* edit = dialog_titled(f.window, QStringLiteral("Edit Session"));
    ASSERT_TRUE(edit);
    auto* name = edit->findChild<ui::TextValueField*>(QStringLiteral("session name"));
    // Spaces alone must count as no name; an emptied field would not test the trimming.
    name->setText(QStringLiteral("   "));
    QTest::mouseClick(button_of(edit, QStringLiteral("SAVE")), Qt::LeftButton);
    // Long enough for an accepted dialog to go away, so one still visible afterwards was really
    // kept open. The store is checked as well, since the message alone would not prove that
    // nothing was saved.
    f.settle(600);
    ASSERT_TRUE(dialog_titled(f.window, QStringLiteral("Edit Session")));
    EXPECT_NE(label_texts(f.window).find("Session name required"), std::string::npos);
    EXPECT_EQ(f.store.get_session_by_id(ids.back())->name, "last week");
    test::save_picture(f.window, "analysis_edit_session_refused.png");
    // The refused dialog is still the same one, so the field and popup pointers from before remain
    // in use.
    name->setText(QStringLiteral("Club Race"));
    QTest::mouseClick(button_of(edit, QStringLiteral("SAVE")), Qt::LeftButton);
    f.settle(800);
    EXPECT_FALSE(dialog_titled(f.window, QStringLiteral("Edit Session")));
    EXPECT_EQ(f.store.get_session_by_id(ids.back())->name, "Club Race");
    // front() on an empty vector is undefined, so the list must be known to hold something first.
    // The renamed session was last, a week old, and has to be first now.
    ASSERT_FALSE(sessions->listed_names().empty());
    EXPECT_EQ(sessions->listed_names().front(), "Club Race");
}

TEST(SessionsDialog, DeleteAsksFirstAndAnOpenSessionLeavesTheList) {
    test::AnalysisFixture f;
    const std::int64_t id = f.import("Spa practice");
    f.open();
    f.view->add_session(id);
    f.settle(200);
    // Without a selected lap here, the zero counts after the delete would prove nothing.
    ASSERT_EQ(f.list().selected_count(), 1u);
    f.view->open_sessions_dialog();
    f.settle(150);
    ui::AddStreamView* sessions = f.view->sessions_view();
    press(*sessions, id, ui::SessionEntryList::remove);
    ui::Popup* ask = sessions->delete_dialog();
    ASSERT_TRUE(ask);
    EXPECT_NE(label_texts(*ask).find("Delete Spa practice? This cannot be undone."),
              std::string::npos);
    test::save_picture(f.window, "analysis_confirm_delete.png");
    // The cancelled question must leave both sides alone: the stored session and its entry in the
    // side panel.
    QTest::mouseClick(button_of(ask, QStringLiteral("CANCEL")), Qt::LeftButton);
    f.settle(600);
    EXPECT_TRUE(f.store.get_session_by_id(id).has_value());
    EXPECT_EQ(f.list().session_count(), 1u);

    press(*sessions, id, ui::SessionEntryList::remove);
    // Fetched again, since the earlier pointer belongs to the question that was cancelled.
    ask = sessions->delete_dialog();
    QTest::mouseClick(button_of(ask, QStringLiteral("DELETE")), Qt::LeftButton);
    // The delete runs on a worker; busy() turning false marks its end, and the short settle after
    // it lets the lists catch up.
    ASSERT_TRUE(f.wait([&] { return !sessions->busy(); }));
    f.settle(200);
    EXPECT_FALSE(f.store.get_session_by_id(id).has_value());
    EXPECT_EQ(f.list().session_count(), 0u);
    EXPECT_EQ(f.list().selected_count(), 0u);
    // Playback takes its laps from the selection, so the deleted session's lap must not linger as
    // the longest.
    EXPECT_FALSE(f.view->playback().longest_lap().has_value());
    EXPECT_TRUE(sessions->listed_names().empty());
    EXPECT_EQ(sessions->list_message()->text().toStdString(), ui::NO_SAVED_SESSIONS);
    // The preference is JSON keyed by session id as a quoted string, while lap numbers are bare.
    // The quoted 1 therefore matches the session's key and never lap 1.
    EXPECT_EQ(f.prefs.get_pref("analysis_preferences", "selected_sessions_laps", "").find("\"1\""),
              std::string::npos);
}

TEST(ImportForm, ALogBecomesASessionWithLapOneSelected) {
    test::AnalysisFixture f;
    // Keeps the dialog that opens by itself, which this test wants to see.
    f.close_sessions_dialog = false;
    f.open();
    // No session open: the dialog opened by itself.
    ASSERT_TRUE(f.view->sessions_dialog());
    f.view->open_sessions_dialog(true);
    ui::AddStreamView* form = f.view->sessions_view();
    ASSERT_TRUE(form->import_form_shown());
    // Both refusals, no file chosen and a file that does not exist, are read straight after the
    // click: they come without waiting for a worker.
    QTest::mouseClick(form->import_button(), Qt::LeftButton);
    EXPECT_EQ(form->status_line()->text().toStdString(), ui::SELECT_LOG_FILE);
    form->set_log_file(f.dir.file("gone.log"));
    QTest::mouseClick(form->import_button(), Qt::LeftButton);
    EXPECT_EQ(form->status_line()->text().toStdString(), ui::LOG_FILE_MISSING);

    const std::string log = f.dir.file("Sunday at Spa.log");
    { std::ofstream(log) << test::analysis_log(f.spa); }
    form->set_log_file(log);
    // The name is filled in from the file name without its extension.
    EXPECT_EQ(form->name_field()->text().toStdString(), "Sunday at Spa");
    form->notes_field()->setText(QStringLiteral("dry, 18 C"));
    test::save_picture(f.window, "analysis_import_form.png");
    QTest::mouseClick(form->import_button(), Qt::LeftButton);
    EXPECT_FALSE(form->import_button()->isEnabled()) << "the form waits for the import";
    // Watches the side panel and not the form, because a finished import closes the dialog the
    // form belongs to.
    ASSERT_TRUE(f.wait([&] { return f.list().session_count() == 1; }));
    f.settle(200);
    const auto sessions = f.store.get_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "Sunday at Spa");
    EXPECT_EQ(sessions[0].notes, "dry, 18 C");
    EXPECT_EQ(f.list().get_selected_laps(),
              std::vector<SourceRef>{SourceRef(1, sessions[0].session_id)});
    EXPECT_FALSE(f.view->sessions_dialog()) << "a finished import closes the dialog";
}

TEST(ImportForm, ABadLogIsRefusedAndTheFormIsUsableAgain) {
    test::AnalysisFixture f;
    f.open();
    const std::int64_t kept = f.import("Kept");
    f.view->open_sessions_dialog(true);
    ui::AddStreamView* form = f.view->sessions_view();
    const std::string bad = f.dir.file("broken.log");
    {
        // The header declares two channels, yet both rows carry three values, and the second row
        // is not numeric. The temporary stream closes at the end of the statement, so the file is
        // complete before the form reads it.
        std::ofstream(bad)
            << "\"Interval\"|\"ms\"|0|1|10,\"Speed\"|\"kph\"|0|300\n1,2,3\nnot,a,row\n";
    }
    form->set_log_file(bad);
    QTest::mouseClick(form->import_button(), Qt::LeftButton);
    ASSERT_TRUE(f.wait([&] { return !form->busy(); }));
    f.settle(100);
    ui::Popup* failed = dialog_titled(f.window, QStringLiteral("Import Failed"));
    ASSERT_TRUE(failed);
    EXPECT_NE(label_texts(*failed).find("There was a problem importing the datalog. Details:"),
              std::string::npos);
    // Checked while the failure message is still up: the button comes back with the end of the
    // import, not with the dismissal.
    EXPECT_TRUE(form->import_button()->isEnabled());
    test::save_picture(f.window, "analysis_import_failed.png");
    // Nothing half-imported: the database holds what it held.
    const auto sessions = f.store.get_sessions();
    // One session, and the one from before: a partly written import would appear as a second.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].session_id, kept);
    QTest::mouseClick(button_of(failed, QStringLiteral("DISMISS")), Qt::LeftButton);
    f.settle(800);
    EXPECT_FALSE(f.view->sessions_dialog());
}

TEST(ImportForm, AnotherLoggersFileImportsAndSaysWhatItLeftOut) {
    test::AnalysisFixture f;
    f.open();
    f.view->open_sessions_dialog(true);
    ui::AddStreamView* form = f.view->sessions_view();
    const std::string csv = f.dir.file("engine.csv");
    { std::ofstream(csv) << "time (s),rpm\n0,1000\n0.1,x\n0.2,1200\n"; }
    form->set_log_file(csv);
    QTest::mouseClick(form->import_button(), Qt::LeftButton);
    ASSERT_TRUE(f.wait([&] { return !form->busy(); }));
    f.settle(100);
    ui::Popup* said = dialog_titled(f.window, QStringLiteral("Imported"));
    ASSERT_TRUE(said);
    const std::string text = label_texts(*said);
    EXPECT_NE(text.find("1 line skipped: a value is not a number (first at line 3)"),
              std::string::npos)
        << text;
    // The file has no position columns, so the import succeeds without laps and has to say why.
    EXPECT_NE(text.find("laps need Latitude and Longitude"), std::string::npos) << text;
    test::save_picture(f.window, "analysis_import_foreign_notes.png");
    const auto sessions = f.store.get_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "engine");
    QTest::mouseClick(button_of(said, QStringLiteral("DISMISS")), Qt::LeftButton);
    f.settle(800);
    EXPECT_FALSE(f.view->sessions_dialog()) << "the import finishes as any other";
}

// A stored session of the given number of laps, plus a file already at the target path, so that an
// export to "club.log" has something to overwrite.
struct ExportFixture : test::AnalysisFixture {
    std::int64_t id = 0;
    std::string target;
    explicit ExportFixture(int laps) {
        id = import("Club Race", {.laps = laps});
        open();
        target = dir.file("club.log");
        { std::ofstream(target) << "the old log\n"; }
    }
    ui::SessionExporter& exporter() { return view->exporter(); }
    // Answers the overwrite question with OK. The export may already be under way when this
    // returns, as its last step lets the window run for 600 ms.
    void confirm_overwrite() {
        ui::Popup* ask = dialog_titled(window, QStringLiteral("Confirm"));
        ASSERT_TRUE(ask);
        EXPECT_NE(label_texts(*ask).find("File Exists - overwrite?"), std::string::npos);
        QTest::mouseClick(button_of(ask, QStringLiteral("OK")), Qt::LeftButton);
        settle(600);
    }
};

TEST(SessionExport, AnExistingFileIsReplacedOnlyAfterTheQuestion) {
    ExportFixture f(2);
    f.exporter().export_to(*f.store.get_session_by_id(f.id), f.dir.file("club"));  // ".log" added
    f.confirm_overwrite();
    ASSERT_TRUE(f.wait([&] { return !f.exporter().running(); }));
    f.settle(100);
    ui::ProgressPopup* progress = f.exporter().progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->title_label()->text().toStdString(), "Export complete");
    // The circuit outline gives 153 rows a lap, so two laps make 306 samples.
    EXPECT_NE(label_texts(*progress).find("306 samples exported to\n\nclub.log"), std::string::npos)
        << label_texts(*progress);
    EXPECT_EQ(progress->bar()->value(), 100);
    // rfind with position 0 can match only at the start, so 0 means the file begins with the log
    // header and the old text is gone.
    EXPECT_EQ(read_file(f.target).rfind("\"Interval\"", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.target + ".part"));
    EXPECT_EQ(f.prefs.get(prefs::kExportFileDir), f.dir.path());
    test::save_picture(f.window, "analysis_export_complete.png");
    QTest::mouseClick(button_of(progress, QStringLiteral("DISMISS")), Qt::LeftButton);
    f.settle(600);
    EXPECT_FALSE(f.exporter().progress());
}

TEST(SessionExport, TheFileNameChoosesCsvOrGpx) {
    ExportFixture f(2);
    const auto session = *f.store.get_session_by_id(f.id);
    // The upper-case extension shows that case does not matter. Neither file exists yet, so no
    // overwrite question has to be answered.
    for (const char* name : {"club.CSV", "club.gpx"}) {
        f.exporter().export_to(session, f.dir.file(name));
        ASSERT_TRUE(f.wait([&] { return !f.exporter().running(); }));
        f.settle(100);
        ASSERT_TRUE(f.exporter().progress());
        EXPECT_EQ(f.exporter().progress()->title_label()->text().toStdString(), "Export complete")
            << name;
        // Each progress popup is dismissed before the next export, so the title read in the next
        // round belongs to that export.
        QTest::mouseClick(button_of(f.exporter().progress(), QStringLiteral("DISMISS")),
                          Qt::LeftButton);
        f.settle(600);
    }
    EXPECT_EQ(read_file(f.dir.file("club.CSV")).rfind("Interval (ms),", 0), 0u);
    EXPECT_NE(read_file(f.dir.file("club.gpx")).find("<trkpt lat="), std::string::npos);
    // ".log" is added to a bare name such as "club", not to one whose extension already picks a
    // format.
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("club.CSV.log")));
}

TEST(SessionExport, CancelledHalfWayItSaysSoAndLeavesTheFileAsItWas) {
    ExportFixture f(40);  // long enough that the press lands before the end
    f.exporter().export_to(*f.store.get_session_by_id(f.id), f.target);
    f.confirm_overwrite();
    ui::ProgressPopup* progress = f.exporter().progress();
    ASSERT_TRUE(progress);
    QTest::mouseClick(button_of(progress, QStringLiteral("CANCEL")), Qt::LeftButton);
    ASSERT_TRUE(f.wait([&] { return !f.exporter().running(); }));
    f.settle(100);
    EXPECT_EQ(progress->title_label()->text().toStdString(), ui::EXPORT_CANCELLED_TITLE);
    const std::string text = label_texts(*progress);
    EXPECT_NE(text.find(" samples processed; nothing written to"), std::string::npos) << text;
    EXPECT_EQ(text.find("Export complete"), std::string::npos);
    // Takes the first number in the popup's text, the sample count; stol stops at the space behind
    // it.
    const long processed = std::stol(text.substr(text.find_first_of("0123456789")));
    EXPECT_GT(processed, 0);
    // 40 laps of 153 rows are 6120 samples. A count strictly between 0 and that proves the cancel
    // landed during the export, neither before it began nor after it ended.
    EXPECT_LT(processed, 40 * 153);
    // The target keeps its old content although overwriting had been confirmed, and no partial
    // file stays beside it.
    EXPECT_EQ(read_file(f.target), "the old log\n");
    EXPECT_FALSE(std::filesystem::exists(f.target + ".part"));
    test::save_picture(f.window, "analysis_export_cancelled.png");
}

}  // namespace
}  // namespace dravik
