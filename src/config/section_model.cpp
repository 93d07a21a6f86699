/*
 * Edits a copy of one configuration section and hands it to the record once no problem stands.
 * set() changes the copy, notes the path in touched_ and runs check(), which keeps only the
 * problems those paths can have caused. apply() takes the list of changes, passes the copy to the
 * record, marks the changed parts stale and reloads. rows() walks the same copy beside the field
 * table to lay out the form. Paths are dotted and start below the section.
 */
#include "config/section_model.h"

#include <algorithm>
#include <stdexcept>

#include "config/config_changes.h"

namespace dravik {
namespace {

std::string child_path(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// "0.sr" gives "0"; a path without a dot gives "", the section itself.
std::string parent_of(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? "" : path.substr(0, dot);
}

// `a` is `b` or lies inside it.
bool within(const std::string& a, const std::string& b) {
    // The test for a dot after the prefix keeps "10.sr" from counting as inside "1".
    return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '.');
}

// The limit of five digits keeps std::stoi on an accepted string within an int: the largest is
// 99999.
bool is_index(const std::string& s) {
    return !s.empty() && s.size() < 6 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

SectionModel::SectionModel(DvxConfig& config, std::string key)
    : config_(config), key_(std::move(key)) {
    // Unknown and read-only sections are turned away here; apply() relies on that when it uses its
    // own lookup without a null test.
    const ConfigSectionInfo* info = find_config_section(key_);
    if (!info || !info->writable)
        throw std::invalid_argument(key_ + " is no configuration section an editor changes");
    reload();
}

// Both copies come from the same read, so changed() is false afterwards. The touched paths and
// problems belong to the dropped copy and go with it.
void SectionModel::reload() {
    original_ = config_.section_json(key_);
    value_ = original_;
    touched_.clear();
    problems_.clear();
}

// The pointer leads into value_, so don't hold it across set(), reload() or apply().
const ConfigJson* SectionModel::at(const std::string& path) const {
    const auto pointer = section_pointer(path);
    return value_.contains(pointer) ? &value_.at(pointer) : nullptr;
}

std::vector<ConfigProblem> SectionModel::set(const std::string& path, const ConfigJson& value) {
    const auto pointer = section_pointer(path);
    // The member must exist because operator[] with a JSON pointer would otherwise create it. The
    // empty path is refused, so the section can't be replaced as a whole.
    if (path.empty() || !value_.contains(pointer))
        throw std::invalid_argument(key_ + "." + path + " is no member of the section");
    value_[pointer] = value;
    // Each path is kept once. It stays even if the value is set back, so the member is still
    // judged until reload() or apply() clears the list.
    if (std::find(touched_.begin(), touched_.end(), path) == touched_.end())
        touched_.push_back(path);
    check();
    return problems_at(path);
}

void SectionModel::check() {
    problems_.clear();
    const ConfigCheckResult result = check_config_document(
        ConfigJson{{"dvxCfg", {{key_, value_}}}}, config_.capabilities, ConfigCheckMode::File);
    // Problem paths start at the document's root: for a section "x", "dvxCfg.x.0.sr" loses the
    // prefix and its dot and becomes "0.sr".
    const std::string prefix = "dvxCfg." + key_;
    for (const ConfigProblem& p : result.problems) {
        std::string path = p.path == prefix ? "" : p.path.substr(prefix.size() + 1);
        // Only what a change reached is judged: the member itself, what holds
        // it or lies in it, and its siblings under a rule between members.
        const bool reached = std::any_of(touched_.begin(), touched_.end(), [&](const auto& t) {
            // With "0.sr" touched, problems at "0.sr" and "0" pass; one at "0.nm" passes only if
            // the object "0" has a rule between its members.
            return within(path, t) || within(t, path) ||
                   (parent_of(t) == parent_of(path) && related(parent_of(path)));
        });
        if (reached) problems_.push_back({std::move(path), p.message});
    }
}

bool SectionModel::related(const std::string& path) const {
    const ConfigField* f = find_config_field(path.empty() ? key_ : key_ + "." + path);
    return f && f->relation;
}

std::vector<ConfigProblem> SectionModel::problems_at(const std::string& path) const {
    std::vector<ConfigProblem> out;
    for (const auto& p : problems_)
        if (within(p.path, path)) out.push_back(p);
    return out;
}

std::vector<std::string> SectionModel::changed_paths() const {
    std::vector<std::string> out;
    collect_changed_paths(original_, value_, "", out);
    return out;
}

SectionModel::Applied SectionModel::apply() {
    if (!problems_.empty()) return Applied::refused;
    if (!changed()) {
        // Edits that were set back by hand end here; their values are again those that were read,
        // so they need no more judging.
        touched_.clear();
        return Applied::nothing_changed;
    }
    // Has to be taken before reload(), which makes both copies equal and the list empty.
    const std::vector<std::string> changes = changed_paths();
    try {
        config_.fromJson(ConfigJson{{"dvxCfg", {{key_, value_}}}});
    } catch (const std::exception& e) {
        // An error from the record becomes a problem of the whole section. It makes further
        // apply() calls refuse until set() checks again or reload() clears it.
        problems_.push_back({"", e.what()});
        return Applied::refused;
    }
    const ConfigSectionInfo* info = find_config_section(key_);
    if (info->per_channel) {
        for (const std::string& path : changes) {
            // "0.sr" marks channel 0, and a path without a dot is taken whole. Paths that don't
            // start with an index mark no channel.
            const std::string channel = path.substr(0, path.find('.'));
            if (is_index(channel)) config_.mark_stale(key_, std::stoi(channel));
        }
    } else {
        config_.mark_stale(key_);
    }
    reload();
    return Applied::written;
}

std::vector<SectionRow> SectionModel::rows() const {
    std::vector<SectionRow> out;
    const Capabilities& caps = config_.capabilities;
    // Walks the copy beside the table: `pattern` is the table's path of `value`.
    auto walk = [&](auto& self, const ConfigJson& value, const std::string& pattern,
                    const std::string& path, int depth) -> void {
        for (const ConfigField* f : child_fields(pattern)) {
            // `pattern` starts as the section's key, so the extra 1 skips the dot: "x.sr" below
            // "x" gives "sr".
            const std::string member = f->path.substr(pattern.size() + 1);
            // The rule gets the object that holds the member, so a row can depend on its siblings'
            // values.
            auto shown = [&](const ConfigJson& parent) {
                return !f->shown || f->shown(parent, caps);
            };
            // A wildcard in the table stands for the elements present in the copy: one row or
            // heading for each, with `path` taking the real index while `pattern` keeps the
            // wildcard.
            if (member == "*" || member == "#") {
                if (!value.is_object() && !value.is_array()) continue;
                // The container's label wins over the element's, with "Item" as the last resort.
                // Titles count from 1, so index 0 below "Analog" reads "Analog 1".
                const ConfigField* container = find_config_field(pattern);
                const std::string base = container && !container->label.empty()
                                             ? container->label
                                             : (f->label.empty() ? "Item" : f->label);
                std::size_t n = 0;
                for (auto it = value.begin(); it != value.end(); ++it, ++n) {
                    const std::string index = value.is_object() ? it.key() : std::to_string(n);
                    if (!is_index(index)) continue;  // the check warns of it; nothing to edit
                    const std::string child = child_path(path, index);
                    const std::string title = base + " " + std::to_string(std::stoi(index) + 1);
                    if (f->is_leaf() && f->kind != FieldKind::custom) {
                        out.push_back({child, f, title, depth, false});
                    } else {
                        out.push_back({child, f, title, depth, true});
                        self(self, it.value(), f->path, child, depth + 1);
                    }
                }
                continue;
            }
            auto it = value.find(member);
            if (it == value.end() || !shown(value)) continue;
            const std::string child = child_path(path, member);
            // A custom field gets a single row even if it has members; the walk doesn't go into
            // it.
            if (f->is_leaf() || f->kind == FieldKind::custom) {
                out.push_back({child, f, f->label, depth, false});
            } else if (f->kind == FieldKind::list && !child_fields(f->path).empty() &&
                       child_fields(f->path).front()->is_leaf()) {
                // A list of values: one row per element, no heading of its own.
                self(self, *it, f->path, child, depth);
            } else {
                out.push_back({child, f, f->label, depth, true});
                self(self, *it, f->path, child, depth + 1);
            }
        }
    };
    walk(walk, value_, key_, "", 0);
    return out;
}

}  // namespace dravik
