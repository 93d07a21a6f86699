/*
 * Turns the rows a SectionModel lists into a form whose editors are filled from the model and send
 * edits back to it. An edit runs through change, which sets it in the model, then after_change,
 * which applies the model and either refreshes the problem labels or, when the rows differ,
 * rebuilds the page. A custom row sets the model itself and joins at after_change. A row's path
 * ties together its editor, its problem label and its value. While a page is built or torn down
 * filling_ is on, so signals from the widgets do not pass for edits.
 */
#include "ui/foundation/config_section_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <cmath>

#include "core/number_format.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {
namespace {

// Texts longer than this are edited in a box of several lines (a script).
constexpr std::size_t LONG_TEXT_LENGTH = 200;
constexpr int FIELD_WIDTH = 220;

// One registry shared by all forms. As a local static it is made on first use, so a registration
// during static initialisation elsewhere finds it ready.
std::map<std::string, CustomRowBuilder>& custom_rows() {
    static std::map<std::string, CustomRowBuilder> rows;
    return rows;
}

// A string loses its JSON quotes, true becomes 1, and an array, object or null shows as JSON text.
QString shown_value(const ConfigJson& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number()) return QString::fromStdString(format_number(v.get<double>()));
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    return QString::fromStdString(v.dump());
}

bool truth(const ConfigJson& v) {
    return v.is_boolean() ? v.get<bool>() : v.is_number() && v.get<double>() != 0;
}

// A flag keeps the type the record gave it (true/false or 1/0).
ConfigJson flag_like(const ConfigJson& current, bool on) {
    return current.is_boolean() ? ConfigJson(on) : ConfigJson(on ? 1 : 0);
}

// A picker over `choices`; a current value none of them names is offered as
// it is, so showing a value never changes it.
QComboBox* choice_box(const std::vector<FieldChoice>& choices, const ConfigJson& current,
                      QWidget* parent) {
    auto* box = new QComboBox(parent);
    int selected = -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The item's data is the value as JSON text, which keeps its type: the string "1" and the
        // number 1 stay distinct when the handler in build_editor parses the data back.
        box->addItem(QString::fromStdString(choices[i].label),
                     QString::fromStdString(choices[i].value.dump()));
        if (selected < 0 && same_config_value(choices[i].value, current))
            selected = static_cast<int>(i);
    }
    if (selected < 0) {
        box->addItem(shown_value(current), QString::fromStdString(current.dump()));
        selected = box->count() - 1;
    }
    box->setCurrentIndex(selected);
    return box;
}

}  // namespace

void ConfigSectionForm::register_custom_row(const std::string& pattern, CustomRowBuilder builder) {
    if (builder)
        custom_rows()[pattern] = std::move(builder);
    else
        custom_rows().erase(pattern);
}

ConfigSectionForm::ConfigSectionForm(DvxConfig& config, const std::string& section_key,
                                     QWidget* parent)
    : QScrollArea(parent), model_(std::make_unique<SectionModel>(config, section_key)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    build();
}

ConfigSectionForm::~ConfigSectionForm() {
    // The fields confirm when they lose the focus on going: while the model is still here.
    filling_ = true;
    // takeWidget() hands the page over, so it is deleted here. Left to the base class, it would go
    // only after model_ had been destroyed.
    delete takeWidget();
}

void ConfigSectionForm::refill() {
    model_->reload();
    build();
}

QWidget* ConfigSectionForm::editor(const std::string& path) const {
    auto it = editors_.find(path);
    return it == editors_.end() ? nullptr : it->second;
}

QString ConfigSectionForm::problem(const std::string& path) const {
    auto it = problem_labels_.find(path);
    // isHidden() asks only whether the label itself was hidden, so a problem is reported even
    // while the form is not on screen.
    return it == problem_labels_.end() || it->second->isHidden() ? QString() : it->second->text();
}

void ConfigSectionForm::build() {
    filling_ = true;
    editors_.clear();
    problem_labels_.clear();
    shown_paths_.clear();
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(3, 1);
    // Counts grid lines, not rows: a heading takes one, a value two, the second for its problem. A
    // heading on 0 followed by two values puts the editors on 1 and 3 and the problems on 2 and 4.
    int line = 0;
    for (const SectionRow& row : model_->rows()) {
        shown_paths_.push_back(row.path);
        const int indent = 16 * row.depth;
        if (row.heading) {
            QLabel* heading = plain_label(QString::fromStdString(row.title), page);
            heading->setFont(text_font(row.depth == 0 ? 17 : 15, false));
            set_role(*heading, roles::SECTION_HEADING);
            heading->setContentsMargins(indent, row.depth == 0 ? 8 : 4, 0, 0);
            grid->addWidget(heading, line++, 0, 1, 4);
            continue;
        }
        QLabel* label = plain_label(QString::fromStdString(row.title), page);
        label->setContentsMargins(indent, 0, 0, 0);
        grid->addWidget(label, line, 0, Qt::AlignRight | Qt::AlignVCenter);
        QWidget* editor = build_editor(row, page);
        editor->setObjectName(QString::fromStdString(row.path));
        editors_[row.path] = editor;
        grid->addWidget(editor, line, 1);
        if (!row.field->unit.empty())
            grid->addWidget(plain_label(QString::fromStdString(row.field->unit), page), line, 2);
        ++line;
        QLabel* problem = plain_label(QString(), page);
        set_role(*problem, roles::ERROR_TEXT);
        problem->setWordWrap(true);
        problem->hide();
        problem_labels_[row.path] = problem;
        grid->addWidget(problem, line++, 1, 1, 3);
    }
    grid->setRowStretch(line, 1);
    setWidget(page);  // the old page goes
    show_problems();
    filling_ = false;
}

// Picks the editor in a fixed order: a custom row first, then a list for rates and for fields with
// choices, then by kind, with text and secrets left for the end. Handlers are connected after the
// first value is filled in, so filling does not look like an edit.
QWidget* ConfigSectionForm::build_editor(const SectionRow& row, QWidget* parent) {
    const ConfigField& f = *row.field;
    const std::string path = row.path;
    // A copy from the time of building; the path must exist in the model, as the pointer is not
    // tested. The handlers that keep the copy use only its type, so its value may go out of date.
    const ConfigJson current = *model_->at(path);
    const Capabilities& caps = model_->capabilities();

    if (f.kind == FieldKind::custom) {
        // Looked up by the table's pattern, not the row's own path, so one builder serves the rows
        // that the pattern covers.
        const auto builder = custom_rows().find(f.path);
        if (builder != custom_rows().end())
            return builder->second(*model_, row, parent, [this] { after_change(); });
        // Shown as it is until an editor of its own is registered.
        QLabel* summary = plain_label(QString::fromStdString(current.dump()), parent);
        summary->setWordWrap(true);
        set_role(*summary, roles::SECONDARY_TEXT);
        return summary;
    }
    if (f.kind == FieldKind::rate || !f.choices.empty()) {
        const auto choices =
            f.kind == FieldKind::rate ? rate_choices(static_cast<int>(f.upper(caps))) : f.choices;
        QComboBox* box = choice_box(choices, current, parent);
        box->setMinimumWidth(FIELD_WIDTH);
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, path, current](int) {
            ConfigJson picked =
                ConfigJson::parse(box->currentData().toString().toStdString(), nullptr, false);
            // When the record holds 0 and the choice picked is true, 1 is written, so the value
            // stays a number.
            if (picked.is_boolean() && current.is_number())
                picked = flag_like(current, truth(picked));
            change(path, picked);
        });
        return box;
    }
    switch (f.kind) {
        case FieldKind::flag: {
            auto* check = new QCheckBox(parent);
            check->setChecked(truth(current));
            connect(check, &QCheckBox::toggled, this,
                    [this, path, current](bool on) { change(path, flag_like(current, on)); });
            return check;
        }
        case FieldKind::whole: {
            auto* field = new IntegerValueField(parent);
            field->setText(shown_value(current));
            field->setFixedWidth(FIELD_WIDTH);
            connect(field, &ValueField::on_text_validate, this, [this, field, path] {
                bool ok = false;
                const long long v = field->text().toLongLong(&ok);
                if (ok) change(path, v);
            });
            return field;
        }
        case FieldKind::real: {
            auto* field = new FloatValueField(parent);
            field->setText(shown_value(current));
            field->setFixedWidth(FIELD_WIDTH);
            connect(field, &ValueField::on_text_validate, this, [this, field, path] {
                bool ok = false;
                const double v = field->text().toDouble(&ok);
                if (ok && std::isfinite(v)) change(path, v);  // not a number: nothing changes
            });
            return field;
        }
        case FieldKind::point: {
            auto* box = new QWidget(parent);
            auto* layout = new QHBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            std::vector<FloatValueField*> parts;
            for (std::size_t i = 0; i < 2; ++i) {
                auto* field = new FloatValueField(box);
                field->setFixedWidth(FIELD_WIDTH / 2 - 4);
                if (current.is_array() && current.size() > i)
                    field->setText(shown_value(current[i]));
                layout->addWidget(field);
                parts.push_back(field);
            }
            // Either field confirms the pair, and both are read again. With 1.5 in the first and
            // the second empty, nothing is set; once the second holds 2, [1.5, 2] is.
            for (FloatValueField* field : parts)
                connect(field, &ValueField::on_text_validate, this, [this, parts, path] {
                    ConfigJson point = ConfigJson::array();
                    for (FloatValueField* part : parts) {
                        bool ok = false;
                        const double v = part->text().toDouble(&ok);
                        if (!ok) return;
                        point.push_back(v);
                    }
                    change(path, point);
                });
            return box;
        }
        default:
            break;
    }
    // Text and secrets.
    const std::size_t limit = f.length_limit(caps);
    // The large box is for a text whose path has no dot and whose stated limit is above 200; a
    // nested text, or one without a limit, gets a single line.
    if (limit > LONG_TEXT_LENGTH && f.kind == FieldKind::text &&
        path.find('.') == std::string::npos && limit != std::numeric_limits<std::size_t>::max()) {
        auto* box = new QPlainTextEdit(parent);
        box->setPlainText(shown_value(current));
        box->setMinimumHeight(160);
        connect(box, &QPlainTextEdit::textChanged, this,
                [this, box, path] { change(path, box->toPlainText().toStdString()); });
        return box;
    }
    // One character more than allowed can be typed, so the field shows why it is too long.
    auto* field = new TextValueField(parent, limit == std::numeric_limits<std::size_t>::max()
                                                 ? input::DEFAULT_TEXT_MAX_LEN
                                                 : limit + 1);
    field->setText(shown_value(current));
    field->setFixedWidth(FIELD_WIDTH);
    if (f.kind == FieldKind::secret) field->setEchoMode(QLineEdit::Password);
    connect(field, &ValueField::on_text_validate, this,
            [this, field, path] { change(path, field->text().toStdString()); });
    return field;
}

void ConfigSectionForm::change(const std::string& path, const ConfigJson& value) {
    if (filling_) return;
    const ConfigJson* now = model_->at(path);
    // An unchanged value is dropped only while no problem stands. Otherwise it goes through, so
    // the model is applied and the labels refreshed even when the value confirmed is the one
    // already held.
    if (now && *now == value && model_->problems().empty()) return;
    model_->set(path, value);
    after_change();
}

void ConfigSectionForm::after_change() {
    const bool written = model_->apply() == SectionModel::Applied::written;
    // A change may show or hide rows (an analog channel's mode picks its panel).
    std::vector<std::string> paths;
    for (const SectionRow& row : model_->rows()) paths.push_back(row.path);
    if (paths != shown_paths_) {
        // Queued because the editor whose signal is being handled sits on the page that build()
        // deletes. The call is tied to this form and is dropped if the form goes first.
        QMetaObject::invokeMethod(
            this, [this] { build(); }, Qt::QueuedConnection);
    } else {
        show_problems();
    }
    // Comes last, and only when the apply wrote something. After a change of rows it runs before
    // the queued rebuild, so editor() still gives widgets of the old page.
    if (written && on_modified) on_modified();
}

void ConfigSectionForm::show_problems() {
    // Several problems of one row share its label, one to a line; a row without problems has its
    // label hidden again.
    for (auto& [path, label] : problem_labels_) {
        QString text;
        for (const ConfigProblem& p : model_->problems_at(path))
            text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(p.message);
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
}

}  // namespace dravik::ui
