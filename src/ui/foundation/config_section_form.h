#pragma once
// The form of one configuration section, built from the field table: a row
// per value with the foundation's field for its kind, the problem a change
// leaves shown under its field. Every sound change is applied at once (the
// record changes, what changed is marked stale, on_modified is raised); a
// change with a problem leaves the record as it was. A row the table cannot
// describe as a field (a scaling map, a track) takes a registered custom row.
#include <QScrollArea>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/section_model.h"

class QGridLayout;
class QLabel;

namespace dravik::ui {

// Builds the editor of a custom row. `changed` must be called after each
// change made through `model.set`.
using CustomRowBuilder = std::function<QWidget*(SectionModel& model, const SectionRow& row,
                                                QWidget* parent, std::function<void()> changed)>;

class ConfigSectionForm : public QScrollArea {
    Q_OBJECT
  public:
    ConfigSectionForm(DvxConfig& config, const std::string& section_key, QWidget* parent = nullptr);
    ~ConfigSectionForm() override;

    // Rows whose table path (with "*" and "#") is `pattern` are built by
    // `builder`; an empty builder removes the registration.
    static void register_custom_row(const std::string& pattern, CustomRowBuilder builder);

    SectionModel& model() { return *model_; }
    // Fills the form from the record again (after a read); marks nothing.
    void refill();
    // The editor of a value row (by its path below the section), or null.
    QWidget* editor(const std::string& path) const;
    // The problem shown under a row ("" when none).
    QString problem(const std::string& path) const;

    std::function<void()> on_modified;

  private:
    void build();
    QWidget* build_editor(const SectionRow& row, QWidget* parent);
    // Sets one value, applies it when sound and shows the problems.
    void change(const std::string& path, const ConfigJson& value);
    void after_change();
    void show_problems();

    std::unique_ptr<SectionModel> model_;
    std::vector<std::string> shown_paths_;
    std::map<std::string, QWidget*> editors_;
    std::map<std::string, QLabel*> problem_labels_;
    bool filling_ = false;
};

}  // namespace dravik::ui
