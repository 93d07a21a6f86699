/*
 * Colours Lua source one block at a time with a small left-to-right scanner. Each branch of
 * highlightBlock() recognises one kind of token, formats it and moves the position past it. Long
 * brackets can span lines, so the block state carries an open one into the next block.
 */
#include "ui/config/lua_highlighter.h"

#include <QColor>
#include <QSet>

namespace dravik::ui {
namespace {

// A block's state: -1 nothing open; otherwise an open long bracket, encoded
// as its '=' count * 2 + 1 for a comment, * 2 for a string.
constexpr int LUA_NO_OPEN_BRACKET = -1;

const QSet<QString>& lua_keywords() {
    static const QSet<QString> words = {"and",   "break", "do",       "else", "elseif", "end",
                                        "false", "for",   "function", "goto", "if",     "in",
                                        "local", "nil",   "not",      "or",   "repeat", "return",
                                        "then",  "true",  "until",    "while"};
    return words;
}

const QSet<QString>& lua_builtins() {
    static const QSet<QString> words = {
        "print",  "pairs", "ipairs", "tostring", "tonumber",     "type",         "math",
        "string", "table", "pcall",  "select",   "setmetatable", "getmetatable", "onTick"};
    return words;
}

// The '=' count of a long bracket "[==[" opening at `at`, or -1.
int long_bracket_level(const QString& text, int at) {
    if (at >= text.size() || text[at] != '[') return -1;
    int i = at + 1;
    while (i < text.size() && text[i] == '=') ++i;
    // For "[==[" at 0, i stops at 3 and the level is 3 - 0 - 1 = 2. "[=x" has no second bracket
    // and gives -1.
    return i < text.size() && text[i] == '[' ? i - at - 1 : -1;
}

bool lua_word_char(QChar c) { return c.isLetterOrNumber() || c == '_'; }

}  // namespace

LuaHighlighter::LuaHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    keyword_.setForeground(QColor(0x56, 0x9c, 0xd6));
    keyword_.setFontWeight(QFont::Bold);
    builtin_.setForeground(QColor(0x4e, 0xc9, 0xb0));
    number_.setForeground(QColor(0xb5, 0xce, 0xa8));
    string_.setForeground(QColor(0xce, 0x91, 0x78));
    comment_.setForeground(QColor(0x6a, 0x99, 0x55));
}

// Formats up to and including the closing bracket and returns the position after it, or formats
// the rest of the line and returns -1. The '=' counts must match: level 1 is closed by "]=]" and
// not by "]]".
int LuaHighlighter::close_long_bracket(const QString& text, int from, int level,
                                       const QTextCharFormat& format) {
    const QString closing = "]" + QString(level, '=') + "]";
    const int end = text.indexOf(closing, from);
    if (end < 0) {
        setFormat(from, text.size() - from, format);
        return -1;
    }
    setFormat(from, end + closing.size() - from, format);
    return end + closing.size();
}

void LuaHighlighter::highlightBlock(const QString& text) {
    setCurrentBlockState(LUA_NO_OPEN_BRACKET);
    int i = 0;
    if (const int open = previousBlockState(); open >= 0) {
        // An open level 2 comment has state 5: 5 % 2 = 1 marks a comment, 5 / 2 = 2 is the level.
        // A level 2 string has state 4.
        const bool comment = open % 2 == 1;
        i = close_long_bracket(text, 0, open / 2, comment ? comment_ : string_);
        if (i < 0) {
            // Still open at the end of this line, so the same state is passed on.
            setCurrentBlockState(open);
            return;
        }
    }
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const int level = long_bracket_level(text, i + 2);
            if (level < 0) {
                setFormat(i, text.size() - i, comment_);
                return;
            }
            setFormat(i, 2, comment_);
            i = close_long_bracket(text, i + 2, level, comment_);
            if (i < 0) {
                setCurrentBlockState(level * 2 + 1);
                return;
            }
        } else if (const int level = long_bracket_level(text, i); level >= 0) {
            i = close_long_bracket(text, i, level, string_);
            if (i < 0) {
                setCurrentBlockState(level * 2);
                return;
            }
        } else if (c == '"' || c == '\'') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. The skip can pass the end of the line, hence the limit in the next step. An
            // unclosed quote colours only the rest of its line.
            int j = i + 1;
            while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
            j = std::min<int>(j + 1, static_cast<int>(text.size()));
            setFormat(i, j - i, string_);
            i = j;
        } else if (c.isDigit()) {
            // Letters are taken in too, so "0x1F" is one number.
            int j = i;
            while (j < text.size() && (text[j].isLetterOrNumber() || text[j] == '.')) ++j;
            setFormat(i, j - i, number_);
            i = j;
        } else if (lua_word_char(c)) {
            // Takes the whole word before the lookup: "ending" is not coloured for its "end", nor
            // the digit in "x1" as a number.
            int j = i;
            while (j < text.size() && lua_word_char(text[j])) ++j;
            const QString word = text.mid(i, j - i);
            if (lua_keywords().contains(word))
                setFormat(i, j - i, keyword_);
            else if (lua_builtins().contains(word))
                setFormat(i, j - i, builtin_);
            i = j;
        } else {
            ++i;
        }
    }
}

}  // namespace dravik::ui
