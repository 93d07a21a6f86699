#pragma once
// Colours for Lua in the script editor: keywords, the standard names the
// logger offers, numbers, strings and comments, with long strings and long
// comments ([[ ... ]], [==[ ... ]==]) across lines.
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace dravik::ui {

class LuaHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit LuaHighlighter(QTextDocument* document);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    // Colours a long bracket's body from `from` until its closing bracket of
    // `level` '=' signs; returns where it ended, or -1 when it runs on.
    int close_long_bracket(const QString& text, int from, int level, const QTextCharFormat& format);

    QTextCharFormat keyword_, builtin_, number_, string_, comment_;
};

}  // namespace dravik::ui
