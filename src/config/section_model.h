#pragma once
// Editing one section of the configuration without widgets: a copy of the
// section's JSON is edited, each change is checked against the field table,
// and applying writes the record back and marks stale only what changed. A
// value the logger sent that no change touched is never judged: what was
// read from a logger always writes back unchanged.
#include <optional>
#include <string>
#include <vector>

#include "config/config_check.h"
#include "config/config_fields.h"
#include "config/dvx_config.h"

namespace dravik {

// One row of a section's form: a heading (a channel, a list element, a
// nested object) or a value with its field.
struct SectionRow {
    std::string path;  // below the section: "0.sr", "ap.ssid"; "" for the section itself
    const ConfigField* field = nullptr;
    std::string title;  // the label, or the heading's text ("Analog 1")
    int depth = 0;      // nesting, for indenting
    bool heading = false;
};

class SectionModel {
  public:
    SectionModel(DvxConfig& config, std::string key);

    const std::string& key() const { return key_; }
    const Capabilities& capabilities() const { return config_.capabilities; }
    // The edited copy of the section's JSON.
    const ConfigJson& value() const { return value_; }
    // The member at `path` below the section, or null.
    const ConfigJson* at(const std::string& path) const;

    // Sets the member at `path` (which must exist) and checks the section
    // again. Returns the problems at or beside the changed member (empty when
    // the change is sound). The value is kept either way, so the form shows
    // what was typed; apply() refuses while a problem stands.
    std::vector<ConfigProblem> set(const std::string& path, const ConfigJson& value);
    // The problems the changes made so far leave, paths below the section.
    const std::vector<ConfigProblem>& problems() const { return problems_; }
    std::vector<ConfigProblem> problems_at(const std::string& path) const;

    // The value paths that differ from the record, in document order.
    std::vector<std::string> changed_paths() const;
    bool changed() const { return value_ != original_; }

    enum class Applied { nothing_changed, written, refused };
    // Writes the copy to the record and marks what changed stale (per channel
    // for per-channel sections). Refused, with nothing written, while a
    // problem stands; nothing marked when nothing changed.
    Applied apply();
    // Drops the changes and reads the record again.
    void reload();

    // The form's rows, in table order; rows whose field is not shown for the
    // current values and capabilities are left out.
    std::vector<SectionRow> rows() const;

  private:
    void check();
    // The object at `path` has a rule between its members.
    bool related(const std::string& path) const;

    DvxConfig& config_;
    std::string key_;
    ConfigJson original_, value_;
    std::vector<std::string> touched_;  // paths set since the last apply
    std::vector<ConfigProblem> problems_;
};

// The path's JSON pointer below a section ("0.sr" -> "/0/sr").
inline ConfigJson::json_pointer section_pointer(const std::string& path) {
    return config_pointer(path);
}

}  // namespace dravik
