/*
 * Compares two configuration documents and reports each difference as a dotted path with both
 * values as text. A recursive walk collects the paths, and config_changes runs it over the
 * writable sections and looks up the values. The check after a write first trims the document read
 * back to what was sent, then uses the same comparison.
 */
#include "config/config_changes.h"

#include "config/config_fields.h"

namespace dravik {
namespace {

std::string child_of(const std::string& path, const std::string& key) {
    // At the top level the key stands alone, without a leading dot.
    return path.empty() ? key : path + "." + key;
}

std::string shown_at(const ConfigJson& document, const std::string& path) {
    const auto pointer = config_pointer(path);
    // Presence is tested before secrecy, so a secret that was added or removed shows "(none)" on
    // one side, while a changed one shows "(hidden)" on both.
    if (!document.contains(pointer)) return "(none)";
    if (is_secret_field(path)) return "(hidden)";
    return document.at(pointer).dump();
}

}  // namespace

void collect_changed_paths(const ConfigJson& before, const ConfigJson& after,
                           const std::string& path, std::vector<std::string>& out) {
    if (before == after) return;
    if (before.is_object() && after.is_object()) {
        for (auto it = after.begin(); it != after.end(); ++it) {
            auto old = before.find(it.key());
            // An added member is one path even when it holds a whole object; only members on both
            // sides are descended into. {"a":1} against {"a":2,"b":{"c":3}} gives "a" and "b".
            if (old == before.end())
                out.push_back(child_of(path, it.key()));
            else
                collect_changed_paths(*old, it.value(), child_of(path, it.key()), out);
        }
        // The first loop sees only keys of the new object, so removed ones need this second pass.
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!after.contains(it.key())) out.push_back(child_of(path, it.key()));
        return;
    }
    // Elements pair up by index only at equal length, giving paths such as "x.1". Otherwise the
    // array is reported whole below, as are differing plain values and mismatched types.
    if (before.is_array() && after.is_array() && before.size() == after.size()) {
        for (std::size_t i = 0; i < after.size(); ++i)
            collect_changed_paths(before[i], after[i], child_of(path, std::to_string(i)), out);
        return;
    }
    out.push_back(path);
}

std::vector<ConfigChange> config_changes(const ConfigJson& before, const ConfigJson& after) {
    std::vector<ConfigChange> out;
    for (const ConfigSectionInfo& section : config_sections()) {
        if (!section.writable) continue;
        // Null stands for a missing section: missing on both sides compares equal, missing on one
        // side is reported as the section's own path.
        const ConfigJson none;
        auto b = before.is_object() ? before.find(section.key) : before.end();
        auto a = after.is_object() ? after.find(section.key) : after.end();
        const ConfigJson& old_section = before.is_object() && b != before.end() ? *b : none;
        const ConfigJson& new_section = after.is_object() && a != after.end() ? *a : none;
        std::vector<std::string> paths;
        collect_changed_paths(old_section, new_section, section.key, paths);
        for (const std::string& path : paths)
            out.push_back({path, shown_at(before, path), shown_at(after, path)});
    }
    return out;
}

std::vector<std::string> written_differences(const ConfigJson& sent, const ConfigJson& back) {
    ConfigJson read = ConfigJson::object();
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        // A section the logger did not return becomes an empty object, so its sent members are
        // listed one by one. The document read back must be an object, or value throws.
        ConfigJson held = back.value(it.key(), ConfigJson::object());
        const ConfigSectionInfo* section = find_config_section(it.key());
        // With only channel "0" sent, the logger's other channels are dropped here and do not
        // count as differences. erase returns the next iterator, so the loop advances in its body.
        if (section && section->per_channel && held.is_object())
            for (auto ch = held.begin(); ch != held.end();)
                ch = it->contains(ch.key()) ? std::next(ch) : held.erase(ch);
        read[it.key()] = std::move(held);
    }
    std::vector<std::string> lines;
    // The sent document takes the "before" side, which is why before reads as written and after as
    // held. An empty result means no writable section differs.
    for (const ConfigChange& c : config_changes(sent, read))
        lines.push_back(c.path + ": wrote " + c.before + ", the logger holds " + c.after);
    return lines;
}

}  // namespace dravik
