/*
 * Runs widget tests without real waiting: one lazily created application is tied to a manual
 * clock, and time passes for the interface when a test calls advance_gui. A test creates the
 * application first, changes its widgets, advances the clock and then saves a picture. Saving
 * renders the widget and walks its visible children, turning each layout fault into a test
 * failure. The application and the clock are shared by all tests in the process, so clock time
 * carries on from one test to the next.
 */
#include "gui_test_app.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <optional>

#include "support/test_support.h"
#include "ui/foundation/theme.h"

namespace dravik::test {

// The first call builds the application and later calls return the same one. QApplication keeps
// referring to argc and argv, so these are static too. It is never deleted, which keeps it out of
// the destruction of statics at exit.
QApplication& gui_app() {
    static int argc = 1;
    static char name[] = "dravik-gui-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        ui::apply_app_style(*a);
        // Set before the first widget can exist, so no delay starts on another clock.
        ui::set_ui_clock(&gui_clock());
        ui::set_ui_resource_dir(resource_base());
        return a;
    }();
    return *app;
}

ManualClock& gui_clock() {
    static ManualClock clock;
    return clock;
}

void advance_gui(std::int64_t ms) {
    // The order matters: the clock first runs the callbacks that are due, which may call
    // deleteLater or ask for a repaint. Deferred deletes are sent explicitly, because
    // processEvents alone does not handle them when no event loop is running. The remaining
    // events, such as paints, come last.
    gui_clock().advance(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

namespace {

// Builds the name a fault is reported under: class, object name if set, and for a label the first
// 40 characters of its text.
std::string describe(const QWidget& w) {
    std::string out = w.metaObject()->className();
    if (!w.objectName().isEmpty()) out += " \"" + w.objectName().toStdString() + "\"";
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        out += " with text \"" + label->text().left(40).toStdString() + "\"";
    return out;
}

std::string size_text(QSize s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

// The room the label's text takes with its font, format and word wrap, when
// it may be as wide as `width`.
QSize text_room(const QLabel& label, int width) {
    const QString text = label.text();
    // Decides as QLabel does: with AutoText, text that looks like markup is laid out as rich text
    // and has to be measured that way.
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(label.font());
        doc.setHtml(text);
        if (label.wordWrap()) doc.setTextWidth(width);
        // Rounded up, so that a fraction of a pixel too much still counts as not fitting.
        return QSize(static_cast<int>(std::ceil(doc.idealWidth())),
                     static_cast<int>(std::ceil(doc.size().height())));
    }
    const QFontMetrics metrics(label.font());
    // Without word wrap the width offered is 1 << 20 pixels, in effect unlimited, so the result is
    // the full length of the line.
    const int flags = label.wordWrap() ? Qt::TextWordWrap : 0;
    return metrics
        .boundingRect(QRect(0, 0, label.wordWrap() ? width : 1 << 20, 1 << 20),
                      flags | Qt::TextExpandTabs, text)
        .size();
}

// A label's text needs more room than the label gives it: Qt cuts it off.
// A label that elides on purpose sets its elided text, which fits.
std::optional<std::string> clipped_text(const QLabel& label) {
    if (label.text().isEmpty()) return std::nullopt;  // a picture, or nothing yet
    const int m = label.margin();
    int indent = label.indent();
    // A negative indent means automatic in QLabel: half the width of an "x" if the label has a
    // frame, otherwise none.
    if (indent < 0)
        indent = label.frameWidth() > 0 ? label.fontMetrics().horizontalAdvance('x') / 2 : 0;
    QRect room = label.contentsRect().adjusted(m, m, -m, -m);
    // The indent counts only on an edge the text is aligned to. A left-aligned label 100 px wide
    // with margin 10 and indent 4 keeps 100 - 20 - 4 = 76 px.
    if (label.alignment() & (Qt::AlignLeft | Qt::AlignRight)) room.setWidth(room.width() - indent);
    if (label.alignment() & (Qt::AlignTop | Qt::AlignBottom))
        room.setHeight(room.height() - indent);
    const QSize needed = text_room(label, room.width());
    if (needed.width() <= room.width() && needed.height() <= room.height()) return std::nullopt;
    return "its text needs " + size_text(needed) + " but has " + size_text(room.size());
}

// Whether the widget is scrolled content or one of `may_reach_out` (or inside one).
bool may_reach_outside(const QWidget& w, const QWidget& root,
                       std::initializer_list<const QWidget*> may_reach_out) {
    // Climbs from the widget towards the root and stops before it, so a child inherits the
    // exemption of any ancestor.
    for (const QWidget* p = &w; p && p != &root; p = p->parentWidget()) {
        if (std::find(may_reach_out.begin(), may_reach_out.end(), p) != may_reach_out.end())
            return true;
        // Only the viewport exempts its content. The scroll area itself, and its scroll bars, are
        // still held to the window.
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            area && area->viewport() == p)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> layout_faults(QWidget& root,
                                       std::initializer_list<const QWidget*> may_reach_out) {
    std::vector<std::string> faults;
    root.ensurePolished();
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // Hidden widgets are not seen; a window of its own (a menu) is not in this one.
        if (!w->isVisibleTo(&root) || w->isWindow()) continue;
        w->ensurePolished();
        const QRect where(w->mapTo(&root, QPoint(0, 0)), w->size());
        if (!root.rect().contains(where) && !may_reach_outside(*w, root, may_reach_out))
            faults.push_back(describe(*w) + " at " + std::to_string(where.x()) + "," +
                             std::to_string(where.y()) + " " + size_text(where.size()) +
                             " is not inside the " + size_text(root.size()) + " window");
        // Checked apart from the position, so one label can add two faults.
        if (const auto* label = qobject_cast<const QLabel*>(w))
            if (auto why = clipped_text(*label)) faults.push_back(describe(*w) + ": " + *why);
    }
    return faults;
}

std::string save_picture(QWidget& widget, const std::string& name,
                         std::initializer_list<const QWidget*> may_reach_out) {
    const std::string path = picture_path(name);
    // Grabbed before the check, so the faults describe the layout that was pictured. ADD_FAILURE
    // does not stop the test, so every fault is reported.
    widget.grab().save(QString::fromStdString(path));
    for (const std::string& fault : layout_faults(widget, may_reach_out))
        ADD_FAILURE() << name << ": " << fault;
    return path;
}

}  // namespace dravik::test
