/*
 * Lets text into a line edit only after a rule, chosen by the subclass, has said what may go in.
 * The key and input method handlers pass text to insert_text(), which describes the edit to
 * filter_insertion() and gives QLineEdit what comes back. Tab, Return and loss of focus end in
 * confirm(), where confirm_text() may rewrite the text before the signal goes out, so listeners
 * read the final text.
 */
#include "ui/foundation/value_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <limits>

#include "ui/foundation/theme.h"

namespace dravik::ui {

ValueField::ValueField(QWidget* parent) : QLineEdit(parent) {
    setFont(text_font(VALUE_FIELD_FONT_PX));
    // Drops and the context menu's paste would bypass the field's rule.
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QLineEdit::returnPressed, this, [this] { confirm(); });
}

std::optional<std::u32string> ValueField::filter_insertion(const input::Edit&,
                                                           const std::u32string& insertion) {
    return insertion;
}

// The rule sees the text as if the selection were already gone. With "12345" and "23" selected,
// pos is 1 and the Edit holds "145" with the cursor at 1. The widget itself is untouched until
// insert(), which replaces the selection on its own.
void ValueField::insert_text(const QString& text) {
    QString rest = this->text();
    int pos = cursorPosition();
    if (hasSelectedText()) {
        pos = selectionStart();
        rest.remove(pos, selectedText().size());
    }
    // Positions in code points, as the rules count characters.
    const std::u32string before = rest.left(pos).toStdU32String();
    const input::Edit edit{before + rest.mid(pos).toStdU32String(), before.size()};
    const auto kept = filter_insertion(edit, text.toStdU32String());
    // Nothing accepted leaves the text, selection included, as it was.
    if (!kept || kept->empty()) return;
    insert(QString::fromStdU32String(*kept));
}

// Emits even when the text has not changed, so Return followed by a loss of focus signals twice.
// Listeners must cope with repeats.
void ValueField::confirm() {
    confirm_text();
    Q_EMIT on_text_validate();
}

// Tab is caught here because QWidget::event() would use it to move the focus before
// keyPressEvent() saw it.
bool ValueField::event(QEvent* event) {
    // Tab never inserts and never leaves by the window's focus chain: it goes
    // to `next` (whose focus change confirms this field) or confirms here.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        // A target destroyed in the meantime reads as null through the QPointer, and Tab then
        // confirms here.
        if (next_) {
            const bool had_focus = hasFocus();
            next_->setFocus(Qt::TabFocusReason);
            if (!had_focus || hasFocus()) confirm();  // no focus change to confirm it
        } else {
            confirm();
        }
        return true;
    }
    return QLineEdit::event(event);
}

void ValueField::keyPressEvent(QKeyEvent* event) {
    // Taken before the base class, whose own paste would skip the rule. A read-only field swallows
    // the shortcut.
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly()) insert_text(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (printable && !isReadOnly()) {
        insert_text(typed);
        event->accept();
        return;
    }
    // Backspace, Delete, the arrows and Return end up here; QLineEdit turns Return into
    // returnPressed, which confirms.
    QLineEdit::keyPressEvent(event);
}

void ValueField::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && event->preeditString().isEmpty() &&
        event->replacementLength() == 0) {
        insert_text(event->commitString());
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void ValueField::focusOutEvent(QFocusEvent* event) {
    // The base class finishes its own focus handling before listeners run. Switching to another
    // window counts as losing the focus too.
    QLineEdit::focusOutEvent(event);
    confirm();
}

TextValueField::TextValueField(QWidget* parent, std::size_t max_len)
    : ValueField(parent), max_len_(max_len) {}

std::optional<std::u32string> TextValueField::filter_insertion(const input::Edit& edit,
                                                               const std::u32string& insertion) {
    return input::text_field_insert(edit, insertion, max_len_);
}

// A limit of 100 gives a maxLength of 101. Larger limits are capped because setMaxLength() takes
// an int.
BetterTextInput::BetterTextInput(QWidget* parent, std::size_t max_chars, input::CharFilter remove)
    : ValueField(parent), max_chars_(max_chars), remove_(std::move(remove)) {
    // The field's own cut-off must not come before the rule's whole refusal.
    setMaxLength(
        static_cast<int>(std::min<std::size_t>(max_chars_ + 1, std::numeric_limits<int>::max())));
}

std::optional<std::u32string> BetterTextInput::filter_insertion(const input::Edit& edit,
                                                                const std::u32string& insertion) {
    return input::long_text_insert(edit, insertion, max_chars_, remove_);
}

std::optional<std::u32string> IntegerValueField::filter_insertion(const input::Edit& edit,
                                                                  const std::u32string& insertion) {
    return input::integer_insert(edit, insertion);
}

void IntegerValueField::confirm_text() {
    const QString clamped = QString::fromStdString(
        input::confirm_integer_text(text().toStdString(), min_value, max_value));
    // setText() moves the cursor and clears the undo history, so text that is already right is
    // left alone.
    if (clamped != text()) setText(clamped);
}

std::optional<std::u32string> FloatValueField::filter_insertion(const input::Edit& edit,
                                                                const std::u32string& insertion) {
    return input::float_insert(edit, insertion);
}

void FloatValueField::confirm_text() {
    const QString clamped = QString::fromStdString(
        input::confirm_float_text(text().toStdString(), min_value, max_value));
    if (clamped != text()) setText(clamped);
}

}  // namespace dravik::ui
