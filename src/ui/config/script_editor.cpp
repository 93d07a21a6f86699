#include "ui/config/script_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "config/lua_syntax_check.h"
#include "ui/config/lua_highlighter.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {
namespace {

// The check waits for a pause in typing: a pasted script of megabytes is
// parsed once, not per key.
constexpr int SCRIPT_CHECK_DELAY_MS = 300;
constexpr int SCRIPT_FONT_PX = 16;

}  // namespace

LuaScriptingView::LuaScriptingView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("script"));
    editor_->setFont(mono_font(SCRIPT_FONT_PX));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setTabStopDistance(editor_->fontMetrics().horizontalAdvance(' ') * 4);
    set_role(*editor_, roles::TEXT_FIELD);
    highlighter_ = new LuaHighlighter(editor_->document());
    column->addWidget(editor_, 1);

    auto* status = new QHBoxLayout();
    syntax_ = plain_label(QString(), this);
    syntax_->setObjectName(QStringLiteral("syntax"));
    syntax_->setFont(text_font(16));
    size_ = plain_label(QString(), this);
    size_->setObjectName(QStringLiteral("size"));
    size_->setFont(text_font(16));
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size_->setWordWrap(false);
    status->addWidget(syntax_, 1);
    status->addWidget(size_);
    column->addLayout(status);

    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { text_changed(); });
}

void LuaScriptingView::refill() {
    const QString script = QString::fromStdString(config().scriptConfig.script);
    if (editor_->toPlainText() != script) {
        filling_ = true;
        editor_->setPlainText(script);
        filling_ = false;
    }
    check_now();
}

void LuaScriptingView::text_changed() {
    if (filling_) return;
    config().scriptConfig.script = editor_->toPlainText().toStdString();
    config().mark_stale("scriptCfg");
    modified();
    pending_check_ =
        ui_clock().schedule_once_scoped(SCRIPT_CHECK_DELAY_MS, [this] { check_now(); });
}

void LuaScriptingView::check_now() {
    pending_check_.reset();
    const std::string& script = config().scriptConfig.script;
    const LuaSyntaxResult result = check_lua_syntax(script);
    syntax_->setText(QString::fromStdString(lua_syntax_text(result)));
    set_role(*syntax_, result.ok ? roles::SECONDARY_TEXT : roles::ERROR_TEXT);
    const ScriptSizeNotice size =
        script_size_notice(script.size(), config().capabilities.storage.script);
    size_->setText(QString::fromStdString(size.text));
    set_role(*size_, size.too_large ? roles::ERROR_TEXT : roles::SECONDARY_TEXT);
}

}  // namespace dravik::ui
