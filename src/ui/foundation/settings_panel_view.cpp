/*
 * Builds a form of editors from a panel description and keeps the text behind each one in values_.
 * The constructor picks each keyed item's starting text, build_editor turns it into a widget, and
 * the widget's signals bring later edits back as text to store. That function alone decides
 * whether an edit is a change, updates values_ and calls on_changed. Thresholds and ranges take
 * the same path as one JSON text, which build_pair takes apart for its fields and puts together
 * again on each save.
 */
#include "ui/foundation/settings_panel_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// The numbers of a thresholds or range text; a member that is missing or
// not a number shows empty.
nlohmann::json read_object(const std::string& text) {
    // Broken text must not keep the panel from opening, so a parse exception ends in the empty
    // object below. So does valid JSON of another type: "5" and "[1,2]" both parse but have no
    // members to look up.
    try {
        auto value = read_json(text);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
    return nlohmann::json::object();
}

QString number_text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return {};
    // Ten significant digits hide binary rounding, so 0.1 shows as 0.1. QString::number writes a
    // decimal point whatever the system language, which is the form put_number reads back.
    return QString::number(it->get<double>(), 'g', 10);
}

// Empty text is no number: the member is left out.
void put_number(nlohmann::json& object, const char* key, const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v)) {
        // Whole values go in as integers, so "70" is written as 70 and not 70.0. The 1e15 limit
        // keeps the cast well inside long long and in the range where a double holds whole numbers
        // exactly.
        if (v == std::floor(v) && std::fabs(v) < 1e15)
            object[key] = static_cast<long long>(v);
        else
            object[key] = v;
    } else {
        object.erase(key);
    }
}

QLineEdit* number_field(const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    auto* validator = new QDoubleValidator(field);
    validator->setLocale(QLocale::c());
    field->setValidator(validator);
    field->setMaximumWidth(120);
    return field;
}

}  // namespace

SettingsPanelView::SettingsPanelView(const SettingsPanel& panel, const nlohmann::json& values,
                                     QWidget* parent)
    : QScrollArea(parent), panel_(panel) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(8);
    const nlohmann::json defaults = panel_.defaults();
    for (const auto& item : panel_.items) {
        // A heading has no value: it takes a whole row and gets no entry in values_ or editors_.
        if (item.kind == SettingKind::heading) {
            QLabel* heading = plain_label(QString::fromStdString(item.label), page);
            heading->setFont(text_font(17, false));
            set_role(*heading, roles::SECTION_HEADING);
            form->addRow(heading);
            continue;
        }
        std::string value = defaults.value(item.key, std::string());
        if (values.is_object() && values.contains(item.key)) {
            const auto& stored = values[item.key];
            // A stored value that is not a string becomes its JSON text: 5 gives "5", true gives
            // "true", and an object gives the text that build_pair parses.
            value = stored.is_string() ? stored.get<std::string>() : stored.dump();
        }
        // Recorded before the editor exists, so store has a text to compare the first edit with.
        values_[item.key] = value;
        QWidget* editor = build_editor(item, value);
        editor->setObjectName(QString::fromStdString(item.key));
        editors_[item.key] = editor;
        // addRow also moves the editor, created as a child of this scroll area, onto the page that
        // scrolls.
        form->addRow(plain_label(QString::fromStdString(item.label), page), editor);
    }
    setWidget(page);
}

QWidget* SettingsPanelView::editor(const std::string& key) const {
    const auto it = editors_.find(key);
    return it == editors_.end() ? nullptr : it->second;
}

void SettingsPanelView::store(const std::string& key, const std::string& value) {
    // Editors may signal without a real change, for example when editing finishes on the same
    // number, or twice for one change. This comparison keeps those from reaching on_changed.
    if (values_.value(key, std::string()) == value) return;
    // Stored before the callback runs, so a callback that reads values() sees the new text.
    values_[key] = value;
    if (on_changed) on_changed(key, value);
}

// Each case puts the starting text into its widget before connecting signals, so building a row
// reports nothing. The lambdas hold their own copy of the key and do not depend on the item
// reference.
QWidget* SettingsPanelView::build_editor(const SettingItem& item, const std::string& value) {
    const std::string key = item.key;
    switch (item.kind) {
        case SettingKind::choice: {
            auto* box = new QComboBox(this);
            for (const auto& c : item.choices) box->addItem(QString::fromStdString(c));
            // A stored value outside the choices is shown, not replaced, until the user picks.
            if (box->findText(QString::fromStdString(value)) < 0)
                box->addItem(QString::fromStdString(value));
            box->setCurrentText(QString::fromStdString(value));
            connect(box, &QComboBox::currentTextChanged, this,
                    [this, key](const QString& text) { store(key, text.toStdString()); });
            return box;
        }
        case SettingKind::toggle: {
            auto* check = new QCheckBox(this);
            check->setChecked(value == "1" || value == "true");
            connect(check, &QCheckBox::toggled, this,
                    [this, key](bool on) { store(key, on ? "1" : "0"); });
            return check;
        }
        case SettingKind::number: {
            auto* spin = new QSpinBox(this);
            const double lo = item.min.value_or(std::numeric_limits<int>::min());
            const double hi = item.max.value_or(std::numeric_limits<int>::max());
            // Limits beyond int are pulled in before the cast, since converting an out-of-range
            // double to int is undefined. A maximum of 1e10 becomes 2147483647.
            spin->setRange(static_cast<int>(std::max<double>(lo, std::numeric_limits<int>::min())),
                           static_cast<int>(std::min<double>(hi, std::numeric_limits<int>::max())));
            bool ok = false;
            const int current = QString::fromStdString(value).toInt(&ok);
            spin->setValue(ok ? current : spin->minimum());
            spin->setMaximumWidth(140);
            connect(spin, &QSpinBox::editingFinished, this,
                    [this, key, spin] { store(key, std::to_string(spin->value())); });
            // While the box has focus, typing 120 passes through 1 and 12; those steps are skipped
            // here and editingFinished stores the 120. Without focus no such signal would follow,
            // so the value is stored at once.
            connect(spin, &QSpinBox::valueChanged, this, [this, key, spin] {
                if (!spin->hasFocus())
                    store(key, std::to_string(spin->value()));  // arrows and wheel
            });
            return spin;
        }
        case SettingKind::thresholds:
        case SettingKind::range:
            return build_pair(item, value);
        case SettingKind::text:
        case SettingKind::heading:
            break;
    }
    auto* field = new QLineEdit(QString::fromStdString(value), this);
    field->setMaxLength(100);
    connect(field, &QLineEdit::editingFinished, this,
            [this, key, field] { store(key, field->text().toStdString()); });
    return field;
}

// Two numbers (warn and alert, or min and max) and, for thresholds, the
// "inverted" switch; stored together as JSON text.
QWidget* SettingsPanelView::build_pair(const SettingItem& item, const std::string& value) {
    const bool thresholds = item.kind == SettingKind::thresholds;
    const char* first_key = thresholds ? "warn" : "min_value";
    const char* second_key = thresholds ? "alert" : "max_value";
    const nlohmann::json current = read_object(value);
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* first = number_field(number_text(current, first_key), box);
    auto* second = number_field(number_text(current, second_key), box);
    row->addWidget(plain_label(thresholds ? QStringLiteral("Warn") : QStringLiteral("Min"), box));
    row->addWidget(first);
    row->addWidget(plain_label(thresholds ? QStringLiteral("Alert") : QStringLiteral("Max"), box));
    row->addWidget(second);
    QCheckBox* inverted = nullptr;
    if (thresholds) {
        inverted = new QCheckBox(QStringLiteral("Low is bad"), box);
        inverted->setChecked(current.value("inverted", false) == true);
        row->addWidget(inverted);
    }
    row->addStretch(1);
    const std::string key = item.key;
    // Every save starts from a copy of the object first read, so members without a field here
    // survive. With {"warn":70,"alert":90,"unit":"C"} and alert edited to 95, the text becomes
    // {"alert":95,"inverted":false,"unit":"C","warn":70}. The two keys are captured as pointers to
    // string literals, which last as long as the program.
    const auto save = [this, key, first, second, inverted, first_key, second_key, current] {
        nlohmann::json object = current;
        put_number(object, first_key, first->text());
        put_number(object, second_key, second->text());
        if (inverted) object["inverted"] = inverted->isChecked();
        store(key, object.dump());
    };
    connect(first, &QLineEdit::editingFinished, this, save);
    connect(second, &QLineEdit::editingFinished, this, save);
    if (inverted) connect(inverted, &QCheckBox::toggled, this, save);
    return box;
}

}  // namespace dravik::ui
