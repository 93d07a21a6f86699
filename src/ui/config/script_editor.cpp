/*
 * Runs the scripting tab: a Lua editor above the device log, with a row of controls below. A
 * logger without script support gets no editor_ and no Run button, so code that touches the editor
 * tests for it. An edit is stored in the configuration at once, while the syntax and size check
 * waits for a pause. Log polling keeps one request out at a time; its state is log_request_out_,
 * unanswered_told_ and two timers, and poll_changed() resets them all. Log messages arrive on the
 * link's thread and are handed to the GUI thread before a widget is touched.
 */
#include "ui/config/script_editor.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "cloud/vantor_records.h"
#include "config/lua_syntax_check.h"
#include "config/script_editor_rules.h"
#include "core/logging.h"
#include "device/dvx_api.h"
#include "ui/config/config_rows.h"
#include "ui/config/lua_highlighter.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/presets/presets_button.h"

namespace dravik::ui {
namespace {

// The check waits for a pause in typing: a pasted script of megabytes is
// parsed once, not per key.
constexpr int SCRIPT_CHECK_DELAY_MS = 300;
constexpr int SCRIPT_FONT_PX = 16;
constexpr int DEVICE_LOG_FONT_PX = 14;

// The caption doubles as the object name, so changing a caption also changes the name the button
// is found by.
QPushButton* log_control_button(const char* text, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(text));
    return button;
}

}  // namespace

LuaScriptingView::LuaScriptingView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    const bool scripting = config().capabilities.has_script();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("script-log-splitter"));
    splitter_->setChildrenCollapsible(false);
    // The script page has to be added before the log: the stretch factors below address it as
    // index 0 and the log as index 1, sharing the height 3 to 2.
    if (scripting) splitter_->addWidget(build_script_page());

    log_ = new QPlainTextEdit(splitter_);
    log_->setObjectName(QStringLiteral("device-log"));
    log_->setReadOnly(true);
    log_->setFont(mono_font(DEVICE_LOG_FONT_PX));
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    set_role(*log_, roles::TEXT_FIELD);
    splitter_->addWidget(log_);
    if (scripting) {
        splitter_->setStretchFactor(0, 3);
        splitter_->setStretchFactor(1, 2);
    } else {
        // The log alone: nothing to drag.
        splitter_->setHandleWidth(0);
        splitter_->handle(0)->hide();
    }
    column->addWidget(splitter_, 1);
    // Built after the script page, because build_controls() looks at editor_ to decide whether
    // there is a Run button.
    column->addWidget(build_controls());

    if (kit.device) {
        // The dispatcher calls on the link's thread; the log is shown on the GUI thread.
        DvxApi* logger = kit.device;
        const auto show = posts_.wrap([this](const std::string& text) { show_device_log(text); });
        // This callback only checks the message and copies its text. A message without text is
        // dropped and does not count as an answer, so the timeout of the request keeps running.
        log_listener_ = kit.device->addListener(
            "logfile", [show, logger](const Message& message, MessageSource* source) {
                if (source != logger) return;  // the telemetry link shares the dispatcher
                const auto text = message.find("logfile");
                if (text == message.end() || !text->is_string()) {
                    log::warning("LuaScriptingView: ignored a logfile message without text");
                    return;
                }
                // The text is copied into the closure, which runs after this callback has returned
                // and must not refer to `message`.
                ui_clock().post([show, t = text->get<std::string>()] { show(t); });
            });
    }
}

QWidget* LuaScriptingView::build_script_page() {
    auto* page = new QWidget(splitter_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit(page);
    editor_->setObjectName(QStringLiteral("script"));
    editor_->setFont(mono_font(SCRIPT_FONT_PX));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Measured after setFont(), since the width comes from the editor's font: with a space 10
    // pixels wide, a tab stop is 40.
    editor_->setTabStopDistance(editor_->fontMetrics().horizontalAdvance(' ') * 4);
    set_role(*editor_, roles::TEXT_FIELD);
    highlighter_ = new LuaHighlighter(editor_->document());
    column->addWidget(editor_, 1);

    auto* status = new QHBoxLayout();
    syntax_ = plain_label(QString(), page);
    syntax_->setObjectName(QStringLiteral("syntax"));
    syntax_->setFont(text_font(16));
    size_ = plain_label(QString(), page);
    size_->setObjectName(QStringLiteral("size"));
    size_->setFont(text_font(16));
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size_->setWordWrap(false);
    status->addWidget(syntax_, 1);
    status->addWidget(size_);
    column->addLayout(status);

    // textChanged is sent for setPlainText() as well as for typing. refill() raises filling_ to
    // tell the two apart.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { text_changed(); });
    return page;
}

QWidget* LuaScriptingView::build_controls() {
    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 4, 0, 0);
    // The box's own text is its label: a press on either toggles it.
    poll_ = new QCheckBox(QStringLiteral("Poll Log"), controls);
    poll_->setObjectName(QStringLiteral("poll-log"));
    connect(poll_, &QCheckBox::toggled, this, [this] { poll_changed(); });
    row->addWidget(poll_);

    level_ = new QComboBox(controls);
    level_->setObjectName(QStringLiteral("log-level"));
    for (const LogfileLevel& l : LOGFILE_LEVELS) {
        // The level number travels as the item's data, so a pick reads it from the row and
        // level_picked() can find the row from a level. Rows may be reordered without harm.
        level_->addItem(QString::fromUtf8(l.label), l.level);
        // count() - 1 is the row just added.
        if (l.level == DEFAULT_LOGFILE_LEVEL) level_->setCurrentIndex(level_->count() - 1);
    }
    // activated is sent for a user's pick only. When a refused level is put back with
    // setCurrentIndex(), no second request goes out.
    connect(level_, &QComboBox::activated, this,
            [this](int index) { level_picked(level_->itemData(index).toInt()); });
    row->addWidget(level_);
    row->addStretch(1);

    auto* copy = log_control_button("COPY", controls);
    connect(copy, &QPushButton::clicked, this, [this] { copy_log(); });
    row->addWidget(copy);
    auto* clear = log_control_button("Clear", controls);
    connect(clear, &QPushButton::clicked, this, [this] { clear_log(); });
    row->addWidget(clear);
    if (editor_) {
        run_ = log_control_button("Run", controls);
        connect(run_, &QPushButton::clicked, this, [this] { run_script(); });
        row->addWidget(run_);
    }

    // Exporting takes the text from the editor where there is one, otherwise the script held in
    // the configuration. Importing goes through import_preset(), which reports its own errors.
    presets_ = editor_presets_button(
        kit_, VantorPreset::MAPPING_TYPE_SCRIPTING, QStringLiteral("Script"), this, controls,
        [this](const nlohmann::json& content) { return import_preset(content); },
        [this] {
            return script_preset_content(editor_ ? editor_->toPlainText().toStdString()
                                                 : config().scriptConfig.script);
        });
    row->addWidget(presets_);

    // What talks to the logger needs one.
    for (QWidget* w :
         {static_cast<QWidget*>(poll_), static_cast<QWidget*>(level_), static_cast<QWidget*>(run_)})
        if (w) w->setEnabled(kit_.device != nullptr);
    return controls;
}

// Brings the configuration's script into the editor. Equal text is not set again, because
// setPlainText() would throw away the cursor position and the undo history.
void LuaScriptingView::refill() {
    if (!editor_) return;
    const QString script = QString::fromStdString(config().scriptConfig.script);
    if (editor_->toPlainText() != script) {
        // setPlainText() sends textChanged before it returns, so the flag covers exactly this
        // change. Without it, loading a configuration would mark it as modified.
        filling_ = true;
        editor_->setPlainText(script);
        filling_ = false;
    }
    // Runs even when the text was the same, since the size limit comes from the configuration too
    // and may differ.
    check_now();
}

void LuaScriptingView::text_changed() {
    // The text came from the configuration, so there is nothing to store or mark.
    if (filling_) return;
    // Stored with each change and not after the delay, so the configuration never lags behind the
    // editor while a check is pending.
    config().scriptConfig.script = editor_->toPlainText().toStdString();
    config().mark_stale("scriptCfg");
    modified();
    // Each edit replaces the pending check and starts the wait anew: edits at 0, 200 and 400 ms
    // lead to one check at 700 ms.
    pending_check_ =
        ui_clock().schedule_once_scoped(SCRIPT_CHECK_DELAY_MS, [this] { check_now(); });
}

void LuaScriptingView::check_now() {
    // Drops a check still waiting, as this one covers the latest text. refill() can thus call in
    // directly without a second check following.
    pending_check_.reset();
    if (!editor_) return;
    const std::string& script = config().scriptConfig.script;
    const LuaSyntaxResult result = check_lua_syntax(script);
    syntax_->setText(QString::fromStdString(lua_syntax_text(result)));
    set_role(*syntax_, result.ok ? roles::SECONDARY_TEXT : roles::ERROR_TEXT);
    // The size is counted in UTF-8 bytes, not characters: an "é" in a comment counts as two.
    const ScriptSizeNotice size =
        script_size_notice(script.size(), config().capabilities.storage.script);
    size_->setText(QString::fromStdString(size.text));
    set_role(*size_, size.too_large ? roles::ERROR_TEXT : roles::SECONDARY_TEXT);
}

// ---------------------------------------------------------------- the device log

void LuaScriptingView::show_device_log(const std::string& text) {
    // Whatever the logger sends answers the request that is out.
    log_request_out_ = false;
    // After an answer, a later silence may be reported again.
    unanswered_told_ = false;
    answer_timeout_.reset();
    if (text.empty()) return;  // an answer with nothing new leaves the window as it is
    append_device_log(log_text_, text, LOGWINDOW_MAX_LENGTH_DESKTOP);
    // The window is refilled from log_text_, which sends the view back to the top. The scroll bar
    // is then moved to the end to keep the newest lines in sight.
    log_->setPlainText(QString::fromStdString(log_text_));
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

// The base class goes first. By now the widget counts as visible, so a box already ticked starts
// the polling.
void LuaScriptingView::showEvent(QShowEvent* event) {
    ConfigEditor::showEvent(event);
    poll_changed();
}

void LuaScriptingView::hideEvent(QHideEvent* event) {
    ConfigEditor::hideEvent(event);
    // Nobody sees the log: stop asking for it until the tab is shown again.
    poll_changed();
}

// Serves for starting and stopping alike: the old timers and flags are dropped first, and polling
// begins again only if the box is ticked and the tab is visible. A request still out from before
// is forgotten.
void LuaScriptingView::poll_changed() {
    poll_timer_.reset();
    answer_timeout_.reset();
    log_request_out_ = false;
    unanswered_told_ = false;
    if (!poll_->isChecked() || !isVisible()) return;
    // The first request goes out at once instead of after a full interval.
    poll_once();
    poll_timer_ =
        ui_clock().schedule_interval_scoped(LOGFILE_POLL_INTERVAL_MS, [this] { poll_once(); });
}

void LuaScriptingView::poll_once() {
    // Asked while the link is down, the request would wait for detection.
    if (!kit_.device || !kit_.device->connected() || log_request_out_) return;
    // Flag and timeout are set before asking, so an answer finds both in place to clear. While the
    // flag is up, further ticks of the poll timer ask nothing.
    log_request_out_ = true;
    answer_timeout_ =
        ui_clock().schedule_once_scoped(LOGFILE_ANSWER_TIMEOUT_MS, [this] { log_unanswered(); });
    kit_.device->getLogfile();
}

void LuaScriptingView::log_unanswered() {
    // Lowered even when nothing is reported, so the next tick asks again and polling outlives a
    // lost answer.
    log_request_out_ = false;
    // A link lost meanwhile is told by the connection status, not here.
    if (unanswered_told_ || !kit_.device || !kit_.device->connected()) return;
    // One notice per silence: three timeouts in a row give one warning and one notice. An answer
    // or poll_changed() lowers the flag.
    unanswered_told_ = true;
    log::warning("LuaScriptingView: the logger did not answer a log request");
    brief_notice(this, QStringLiteral("Error Polling Log:\n\nThe logger did not answer"));
}

void LuaScriptingView::level_picked(int level) {
    if (!kit_.device) return;
    // held_level_ changes only when the logger confirms. If it is 1 and a pick of 2 fails, the
    // picker goes back to the row for 1.
    const auto held = posts_.wrap([this, level] { held_level_ = level; });
    const auto failed = posts_.wrap([this](const std::string& error) {
        // The logger keeps the level it had: the picker shows that one again.
        level_->setCurrentIndex(level_->findData(held_level_));
        brief_notice(this, QStringLiteral("Error Setting Logfile Level:\n\n") +
                               QString::fromStdString(error));
    });
    kit_.device->setLogfileLevel(
        level, [held](const Message&) { held(); },
        [failed](const std::string& error) { failed(error); });
}

// The call carries no script text, so edits that exist only in the editor are not sent by it. The
// notice waits for the logger's reply and tells either success or its error.
void LuaScriptingView::run_script() {
    if (!kit_.device) return;
    const auto ran =
        posts_.wrap([this] { brief_notice(this, QStringLiteral("Script restarted")); });
    const auto failed = posts_.wrap([this](const std::string& error) {
        brief_notice(this,
                     QStringLiteral("Error Running Script:\n\n") + QString::fromStdString(error));
    });
    kit_.device->runScript([ran](const Message&) { ran(); },
                           [failed](const std::string& error) { failed(error); });
}

void LuaScriptingView::copy_log() {
    const QString text = log_->toPlainText();
    QString error;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        error = QStringLiteral("no clipboard");
    } else {
        clipboard->setText(text);
        // QClipboard::setText() returns nothing, so the text is read back and compared to learn
        // whether the copy worked.
        if (clipboard->text() != text)
            error = QStringLiteral("the clipboard did not take the text");
    }
    if (error.isEmpty()) {
        brief_notice(this, QStringLiteral("Log copied to clipboard"));
        return;
    }
    log::error("ApplicationLogView: Error copying Dravik log to clipboard: {}",
               error.toStdString());
    brief_notice(this, QStringLiteral("Unable to copy to clipboard\n") + error);
}

// Both must be emptied: log_text_ is what the window is refilled from, and the old lines would
// return with the next message if only the widget were cleared.
void LuaScriptingView::clear_log() {
    log_text_.clear();
    log_->clear();
}

// ---------------------------------------------------------------- presets

bool LuaScriptingView::import_preset(const nlohmann::json& content) {
    QString script;
    try {
        // Thrown so that a logger without scripting ends in the same log entry and popup as
        // unreadable preset content. In both cases the editor is untouched.
        if (!editor_) throw std::runtime_error("this logger does not run scripts");
        script = QString::fromStdString(script_from_preset(content));
    } catch (const std::exception& e) {
        log::error("LuaScriptingView: failed to import a script preset: {}", e.what());
        okPopup(this, QStringLiteral("Error"),
                QStringLiteral("There was an error loading the preset:\n\n") +
                    QString::fromStdString(e.what()));
        return false;
    }
    // Taken into the editor only: the logger gets it with the user's "Write".
    if (editor_->toPlainText().isEmpty()) {
        // With nothing to lose, the script goes in without a question.
        replace_script(script);
        return true;
    }
    // The answer comes after this function has returned, and the view may be gone by then.
    // QPointer turns null in that case, and the script is captured by value.
    QPointer<LuaScriptingView> self(this);
    confirmPopup(this, QStringLiteral("Confirm"), QStringLiteral("Overwrite existing script?"),
                 [self, script](Popup*, bool yes) {
                     if (yes && self) self->replace_script(script);
                 });
    // Means the preset was readable, not that it was applied: the question is still open here, and
    // a "no" leaves the script as it was.
    return true;
}

// filling_ is down here, so the textChanged signal runs through text_changed(), unlike the fill in
// refill(). Callers must have made sure that editor_ exists.
void LuaScriptingView::replace_script(const QString& script) {
    // Stored, marked and checked as any edit is.
    editor_->setPlainText(script);
}

}  // namespace dravik::ui
