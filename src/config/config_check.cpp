/*
 * Turns the field table into nested checking closures and runs them over a copy of a configuration
 * document. The table's dotted patterns are grown once into a static tree; for each call node_rule
 * walks that tree and builds a Rule per node, bound to one Checker that gathers problems, warnings
 * and the document. A Rule looks at a value in place and returns false when it is unusable, and
 * the container above it then removes the value in Device mode. The closures hold the Checker's
 * address, so it must neither move nor end before they do.
 */
#include "config/config_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "config/config_fields.h"
#include "core/number_format.h"

namespace dravik {
namespace {

std::string join_path(const std::string& path, const std::string& key) { return path + "." + key; }

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which gives one per
// character: "é" is stored as 0xC3 0xA9 and only 0xC3 counts, so its length is 1.
std::size_t utf8_length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string shown(double v) { return format_number(v); }

// A value as a message shows it: secrets masked, long values cut.
std::string describe(const ConfigJson& v, const std::string& path) {
    // The field table's patterns start below dvxCfg, so the prefix has to come off before the
    // secret lookup; with it still on, no row would match and a password would land in the
    // message.
    const std::string prefix = "dvxCfg.";
    if (path.rfind(prefix, 0) == 0 && is_secret_field(std::string_view(path).substr(prefix.size())))
        return "(hidden)";
    std::string text = v.dump();
    // 37 bytes plus the three dots make 40, so a shortened text is no longer than one that just
    // fits.
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

bool digits_only(char c) { return c >= '0' && c <= '9'; }

// A rule checks one value at `path`. It returns false when the value cannot
// be used at all (wrong type), so the caller drops it in Device mode.
using Rule = std::function<bool(ConfigJson& value, const std::string& path)>;

struct Field {
    std::string key;
    Rule rule;
};

// Collects the findings of one check and makes the rules that produce them. Every factory below
// returns a closure that captures `this`. The capabilities are held by reference, so the caller's
// object must live as long as the Checker does.
class Checker {
  public:
    Checker(const Capabilities& caps, ConfigCheckMode mode) : caps_(caps), mode_(mode) {}

    ConfigCheckResult result;

    bool strict() const { return mode_ == ConfigCheckMode::File; }
    const Capabilities& caps() const { return caps_; }

    // A value of the wrong type: always a problem; dropped in Device mode.
    bool wrong_type(const std::string& path, const std::string& message) {
        result.problems.push_back({path, message});
        return false;
    }
    // A usable value outside what the logger accepts: a problem for files only.
    void out_of_range(const std::string& path, const std::string& message) {
        if (strict()) result.problems.push_back({path, message});
    }

    // ---- leaves

    // A whole number from lo to hi, held in an int unless hi needs more.
    Rule whole(long long lo, long long hi) {
        // The upper bound also picks the hard limit: 0 to 4294967295 does not fit an int and gets
        // kLongLimit, while 0 to 2000 gets kIntLimit. A value past the hard limit is unusable in
        // both modes; one merely above `hi` is a problem for files only.
        return whole_rule(
            lo, hi, hi > std::numeric_limits<int>::max() ? kLongLimit : kIntLimit,
            "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    // Any whole number the model's int (or long long) field holds, from `lo` on.
    Rule whole_int(long long lo = std::numeric_limits<int>::min()) {
        return whole_from(lo, kIntLimit);
    }
    Rule whole_long(long long lo = std::numeric_limits<long long>::min()) {
        return whole_from(lo, kLongLimit);
    }

    Rule real(double lo = -std::numeric_limits<double>::max(),
              double hi = std::numeric_limits<double>::max()) {
        return [this, lo, hi](ConfigJson& v, const std::string& path) {
            // One real bound is enough to name a range in the message; with neither, the text says
            // only that a number is expected.
            const bool bounded =
                lo > -std::numeric_limits<double>::max() || hi < std::numeric_limits<double>::max();
            const std::string wanted =
                bounded ? "expected a number from " + shown(lo) + " to " + shown(hi)
                        : "expected a number";
            double d;
            try {
                d = JsonNumber::from_json(v).value();
            } catch (const std::invalid_argument&) {
                return wrong_type(path, wanted + ", got " + describe(v, path));
            }
            // NaN compares false with both bounds, so without the isfinite test it would pass as
            // in range. An out-of-range number still returns true: it is usable, and Device mode
            // keeps it.
            if (!std::isfinite(d) || d < lo || d > hi)
                out_of_range(path, wanted + ", got " + describe(v, path));
            return true;
        };
    }

    // Text of at most max_length characters; `allowed` (when set) must accept every byte.
    Rule text(std::size_t max_length = std::numeric_limits<std::size_t>::max(),
              std::function<bool(char)> allowed = {}, const char* allowed_text = "") {
        return [this, max_length, allowed, allowed_text](ConfigJson& v, const std::string& path) {
            if (!v.is_string()) {
                // The model keeps a number or a flag as its text form; anything else is unusable.
                if (v.is_object() || v.is_array()) return wrong_type(path, "expected text");
                // A scalar of another type is a problem in both modes, yet the rule returns true,
                // so Device mode reports it and leaves it in the document. Only the wording
                // differs.
                if (strict())
                    result.problems.push_back({path, "expected text, got " + describe(v, path)});
                else
                    result.problems.push_back(
                        {path, "expected text, kept " + describe(v, path) + " as text"});
                return true;
            }
            const std::string& s = v.get_ref<const std::string&>();
            // The length counts characters while `allowed` sees single bytes, so a two-byte letter
            // uses one place of the length but is tested twice. Length comes first, and a text
            // that is too long gets no second message about its characters.
            const std::size_t length = utf8_length(s);
            if (length > max_length)
                out_of_range(path, "at most " + std::to_string(max_length) +
                                       " characters allowed, got " + std::to_string(length));
            else if (allowed && !std::all_of(s.begin(), s.end(), allowed))
                out_of_range(path, std::string("only ") + allowed_text + " allowed");
            return true;
        };
    }

    // true/false or 1/0.
    Rule flag() {
        return [this](ConfigJson& v, const std::string& path) {
            if (v.is_boolean()) return true;
            if (v.is_number()) {
                const double d = v.get<double>();
                // A number such as 2 is reported for a file, but it still reads as a truth value,
                // so it is not dropped in Device mode.
                if (d != 0 && d != 1)
                    out_of_range(path, "expected true, false, 1 or 0, got " + describe(v, path));
                return true;
            }
            // In a file, text such as "true" is refused here. In Device mode only objects and
            // lists are unusable as a flag.
            if (strict() || v.is_object() || v.is_array())
                return wrong_type(path, "expected true, false, 1 or 0, got " + describe(v, path));
            return true;  // the model reads other scalars as truth values
        };
    }

    // One of the offered sample rates, not above the logger's limit.
    Rule rate(int limit) {
        return [this, limit](ConfigJson& v, const std::string& path) {
            std::string allowed;
            for (int r : CONFIG_SAMPLE_RATES)
                if (r <= limit) allowed += (allowed.empty() ? "" : ", ") + std::to_string(r);
            const std::string wanted = "expected a sample rate of " + allowed +
                                       " (the logger's limit is " + std::to_string(limit) + ")";
            double d;
            try {
                d = JsonNumber::from_json(v).value();
            } catch (const std::invalid_argument&) {
                return wrong_type(path, wanted + ", got " + describe(v, path));
            }
            // Written as a negated <= so that NaN, for which every comparison is false, is refused
            // along with numbers too large for an int.
            if (!(std::fabs(d) <= std::numeric_limits<int>::max()))
                return wrong_type(path, wanted + ", got " + describe(v, path));
            // The int rate is compared with the double as it stands, so a fractional rate such as
            // 50.5 equals none of them and is reported rather than rounded.
            const bool offered =
                std::any_of(std::begin(CONFIG_SAMPLE_RATES), std::end(CONFIG_SAMPLE_RATES),
                            [d, limit](int r) { return r == d && r <= limit; });
            if (!offered) out_of_range(path, wanted + ", got " + describe(v, path));
            return true;
        };
    }

    // [latitude, longitude] in decimal degrees; a shorter list sets only what it holds.
    Rule point() {
        return [this](ConfigJson& v, const std::string& path) {
            if (!v.is_array() || v.size() > 2)
                return wrong_type(path, "expected [latitude, longitude], got " + describe(v, path));
            // An empty list passes, because it sets neither coordinate.
            bool ok = v.size() < 1 || real(-90, 90)(v[0], join_path(path, "0"));
            // The longitude rule stands left of `&& ok` so that it runs even when the latitude has
            // failed; a point with two bad members then yields two problems.
            ok = (v.size() < 2 || real(-180, 180)(v[1], join_path(path, "1"))) && ok;
            // In Device mode one unusable coordinate makes the whole point unusable. In File mode
            // the problem is already recorded and nothing gets dropped, so the result stays true.
            return ok || strict();
        };
    }

    // ---- containers

    // An object whose listed members are checked; other members are left alone.
    Rule object(std::vector<Field> fields,
                std::function<void(ConfigJson&, const std::string&)> after = {}) {
        return [this, fields = std::move(fields), after = std::move(after)](
                   ConfigJson& v, const std::string& path) {
            if (!v.is_object()) return wrong_type(path, "expected an object, got " + kind(v));
            for (const Field& f : fields) {
                auto it = v.find(f.key);
                // A missing or null member counts as not set and gets no message.
                if (it == v.end() || it->is_null()) continue;
                // Erasing by key is possible here because the loop runs over the rule's fields and
                // not over the object; `it` is not used again afterwards.
                if (!f.rule(*it, join_path(path, f.key)) && !strict()) v.erase(f.key);
            }
            // The relation runs last, so in Device mode it no longer sees the dropped members. In
            // File mode they are still there, and a relation has to test the types it reads.
            if (after) after(v, path);
            return true;
        };
    }

    Rule list(Rule element, std::size_t max_items = std::numeric_limits<std::size_t>::max(),
              std::string limit_reason = "") {
        return [this, element = std::move(element), max_items, limit_reason](
                   ConfigJson& v, const std::string& path) {
            if (!v.is_array()) return wrong_type(path, "expected a list, got " + kind(v));
            // A list that is too long is reported for files but never cut; its surplus entries are
            // checked like the others.
            if (v.size() > max_items)
                out_of_range(path, "at most " + std::to_string(max_items) + " entries allowed (" +
                                       limit_reason + "), got " + std::to_string(v.size()));
            // Runs from the end so that an erase does not shift entries still to be visited:
            // dropping index 1 of three leaves index 0 where it was. The paths in the messages are
            // therefore the positions in the list as it came in. Problems of one list appear last
            // entry first.
            for (std::size_t i = v.size(); i-- > 0;) {
                if (!element(v[i], join_path(path, std::to_string(i))) && !strict())
                    v.erase(static_cast<std::size_t>(i));
            }
            return true;
        };
    }

    // A per-channel section: members "0" .. count-1.
    Rule channels(Rule channel, int count, const std::string& kind_name) {
        return [this, channel = std::move(channel), count, kind_name](ConfigJson& v,
                                                                      const std::string& path) {
            if (!v.is_object()) return wrong_type(path, "expected an object, got " + kind(v));
            // Keys are collected and erased after the loop, since erasing a member while iterating
            // would invalidate the iterator.
            std::vector<std::string> dropped;
            for (auto it = v.begin(); it != v.end(); ++it) {
                const std::string child = join_path(path, it.key());
                int index = -1;
                // Fewer than 6 digits keeps the number at 99999 or below, so std::stoi cannot
                // overflow; the test for an empty key is needed because all_of accepts an empty
                // range.
                const bool numeric = !it.key().empty() && it.key().size() < 6 &&
                                     std::all_of(it.key().begin(), it.key().end(), digits_only);
                if (numeric) index = std::stoi(it.key());
                // The round trip refuses other spellings of a number: "07" reads as 7, which
                // prints as "7" and does not match. Otherwise "7" and "07" could both stand for
                // one channel.
                if (!numeric || std::to_string(index) != it.key()) {
                    result.warnings.push_back(child + ": not a channel number; ignored");
                    continue;
                }
                // With a count of 8, channel "8" is the first one refused. Its content is not
                // checked further, and in Device mode it stays in the document without a message.
                if (index >= count) {
                    out_of_range(child, "the logger has " + std::to_string(count) + " " +
                                            kind_name + " channels (0 to " +
                                            std::to_string(count - 1) + ")");
                    continue;
                }
                if (!json_present(*it)) continue;
                if (!channel(*it, child)) dropped.push_back(it.key());
            }
            if (!strict())
                for (const auto& key : dropped) v.erase(key);
            return true;
        };
    }

    // Containers use this in place of describe(), so a section of the wrong shape is named by its
    // type and its content, which may hold secrets, is not printed.
    static std::string kind(const ConfigJson& v) {
        switch (v.type()) {
            case ConfigJson::value_t::object:
                return "an object";
            case ConfigJson::value_t::array:
                return "a list";
            case ConfigJson::value_t::string:
                return "text";
            case ConfigJson::value_t::boolean:
                return "true/false";
            case ConfigJson::value_t::null:
                return "null";
            default:
                return "a number";
        }
    }

  private:
    static constexpr double kIntLimit = std::numeric_limits<int>::max();
    // Kept a little under the largest long long, which a double cannot hold exactly and would
    // round up to a value outside the type.
    static constexpr double kLongLimit = 9.2e18;

    Rule whole_from(long long lo, double field_limit) {
        // The default lower bounds of whole_int and whole_long lie at or below -field_limit and so
        // count as unbounded. A `lo` of 0 gives the text "a whole number of 0 or more".
        const bool bounded = lo > -field_limit;
        return whole_rule(lo, std::numeric_limits<long long>::max(), field_limit,
                          bounded ? "expected a whole number of " + std::to_string(lo) + " or more"
                                  : "expected a whole number");
    }

    // Sorts a number into three outcomes. For 0 to 2000, 150 passes; 12.5 and 3000 are out of
    // range, a problem for files only; 5000000000 exceeds the int limit and is a wrong type in
    // both modes.
    Rule whole_rule(long long lo, long long hi, double field_limit, std::string wanted) {
        return [this, lo, hi, field_limit, wanted](ConfigJson& v, const std::string& path) {
            double d;
            try {
                d = JsonNumber::from_json(v).value();
            } catch (const std::invalid_argument&) {
                return wrong_type(path, wanted + ", got " + describe(v, path));
            }
            // Beyond what the record's field can hold the model refuses it: unusable in any mode.
            if (!(std::fabs(d) <= field_limit))
                return wrong_type(path, wanted + ", got " + describe(v, path));
            if (d != std::trunc(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
                out_of_range(path, wanted + ", got " + describe(v, path));
            return true;
        };
    }

    const Capabilities& caps_;
    ConfigCheckMode mode_;
};

// ---- the table's rows as rules

// The rows of the field table as a tree, one node per pattern.
struct FieldNode {
    std::string key;
    // Points at a row of the static field table, or is null for a pattern prefix that has no row
    // of its own.
    const ConfigField* field = nullptr;
    std::vector<FieldNode> children;  // a vector may hold its own, still incomplete, type

    // Finds the named child or adds it. The reference points into the `children` vector, so adding
    // another child to the same node may invalidate it.
    FieldNode& child(const std::string& name) {
        for (auto& node : children)
            if (node.key == name) return node;
        children.push_back(FieldNode{name, nullptr, {}});
        return children.back();
    }
    const FieldNode* find(const std::string& name) const {
        for (const auto& node : children)
            if (node.key == name) return &node;
        return nullptr;
    }
};

const FieldNode& field_tree() {
    // Built on first use and then shared by every check; it holds no capabilities, which are
    // applied later when the rules are made.
    static const FieldNode root = [] {
        FieldNode tree;
        for (const ConfigField& f : config_fields()) {
            FieldNode* node = &tree;
            std::size_t start = 0;
            while (true) {
                const std::size_t dot = f.path.find('.', start);
                // "analogCfg.*.map.raw" leads through four nodes: analogCfg, *, map and raw.
                // Adding below a node does not move the node itself, and each row starts again
                // from the root, so `node` stays valid. At the last segment `dot` is npos and the
                // substring runs to the end.
                node = &node->child(f.path.substr(start, dot - start));
                if (dot == std::string::npos) break;
                start = dot + 1;
            }
            node->field = &f;
        }
        return tree;
    }();
    return root;
}

// Declared ahead because object_rule and node_rule call each other while they descend the tree.
Rule node_rule(Checker& c, const FieldNode& node);

Rule leaf_rule(Checker& c, const ConfigField& f) {
    const Capabilities& caps = c.caps();
    switch (f.kind) {
        case FieldKind::flag:
            return c.flag();
        case FieldKind::whole:
        case FieldKind::choice: {
            const double hi = f.upper(caps);
            const bool bounded_lo = f.lo > -FIELD_UNBOUNDED;
            // The lower bound is cast here without asking bounded_lo, so a whole or choice row
            // that has an upper bound must set `lo` as well.
            if (hi < FIELD_UNBOUNDED)
                return c.whole(static_cast<long long>(f.lo), static_cast<long long>(hi));
            // `wide` matters only for rows without an upper bound; with one, whole() derives the
            // width from it.
            if (f.wide)
                return bounded_lo ? c.whole_long(static_cast<long long>(f.lo)) : c.whole_long();
            return bounded_lo ? c.whole_int(static_cast<long long>(f.lo)) : c.whole_int();
        }
        case FieldKind::real:
            return c.real(f.lo, f.upper(caps));
        case FieldKind::rate:
            return c.rate(static_cast<int>(f.upper(caps)));
        case FieldKind::point:
            return c.point();
        case FieldKind::text:
        case FieldKind::secret:
            return c.text(f.length_limit(caps), f.allowed, f.allowed_text);
        default:
            // A kind without a case yields an empty Rule, which throws std::bad_function_call when
            // it is called. Containers do not get here, because node_rule deals with them first.
            return {};
    }
}

// An object whose described members are checked, then the row's relation.
Rule object_rule(Checker& c, const FieldNode& node) {
    std::vector<Field> fields;
    for (const FieldNode& child : node.children) fields.push_back({child.key, node_rule(c, child)});
    std::function<void(ConfigJson&, const std::string&)> after;
    if (node.field && node.field->relation)
        after = [&c, relation = node.field->relation](ConfigJson& v, const std::string& path) {
            // Findings of a relation go through out_of_range, so they are problems for files and
            // are discarded in Device mode.
            relation(v, path, [&c](const std::string& p, const std::string& message) {
                c.out_of_range(p, message);
            });
        };
    return c.object(std::move(fields), std::move(after));
}

Rule node_rule(Checker& c, const FieldNode& node) {
    const ConfigField* f = node.field;
    const Capabilities& caps = c.caps();
    // A custom field is checked like an object: its described members first, then its relation.
    if (!f || f->kind == FieldKind::object || f->kind == FieldKind::custom)
        return object_rule(c, node);
    if (f->kind == FieldKind::channels) {
        const FieldNode* element = node.find("*");
        // "*" holds the row for every channel. Without it, the rule of an empty node accepts any
        // object. The temporary node may end at once, because object_rule copies the keys and the
        // relation out of it.
        return c.channels(element ? node_rule(c, *element) : object_rule(c, FieldNode{}),
                          static_cast<int>(f->upper(caps)), f->reason ? f->reason(caps) : "");
    }
    if (f->kind == FieldKind::list) {
        const FieldNode* element = node.find("#");
        return c.list(element ? node_rule(c, *element)
                              : Rule{[](ConfigJson&, const std::string&) { return true; }},
                      f->length_limit(caps), f->reason ? f->reason(caps) : "");
    }
    return leaf_rule(c, *f);
}

// Builds the rules anew for each check, since bounds taken from the capabilities are fixed inside
// them.
std::vector<std::pair<std::string, Rule>> section_rules(Checker& c) {
    std::vector<std::pair<std::string, Rule>> rules;
    for (const FieldNode& node : field_tree().children)
        rules.emplace_back(node.key, node_rule(c, node));
    return rules;
}

}  // namespace

std::string ConfigCheckResult::summary() const {
    std::string out;
    for (const auto& p : problems) out += (out.empty() ? "" : "\n") + p.text();
    return out;
}

// Copies the document, then checks section by section. A missing or null dvxCfg gives a result
// without problems. In File mode the document comes back unchanged, whatever was found.
ConfigCheckResult check_config_document(const ConfigJson& document,
                                        const Capabilities& capabilities, ConfigCheckMode mode,
                                        const std::set<std::string>& only) {
    Checker c(capabilities, mode);
    c.result.document = document;
    ConfigJson& doc = c.result.document;
    if (!doc.is_object()) {
        c.wrong_type("(document)", "expected an object holding dvxCfg, got " + Checker::kind(doc));
        // `result` is a member and not a local variable, so it would be copied without std::move.
        return std::move(c.result);
    }
    auto dvx = doc.find("dvxCfg");
    if (dvx == doc.end() || dvx->is_null()) return std::move(c.result);
    if (!dvx->is_object()) {
        c.wrong_type("dvxCfg", "expected an object, got " + Checker::kind(*dvx));
        if (mode == ConfigCheckMode::Device) doc.erase("dvxCfg");
        return std::move(c.result);
    }
    const auto rules = section_rules(c);
    // The rules change values inside a section during the loop, but whole sections are removed
    // only after it, so that the iterator stays valid.
    std::vector<std::string> dropped;
    for (auto it = dvx->begin(); it != dvx->end(); ++it) {
        const std::string& key = it.key();
        auto rule = std::find_if(rules.begin(), rules.end(),
                                 [&key](const auto& r) { return key == r.first; });
        if (rule == rules.end()) {
            c.result.warnings.push_back("dvxCfg." + key + ": not a configuration section; ignored");
            continue;
        }
        // Comes after the lookup, so an unknown section is warned about even when `only` does not
        // name it. Known sections left out by `only` stay in the result unchecked.
        if (!only.empty() && !only.count(key)) continue;
        if (it->is_null()) continue;
        if (!rule->second(*it, "dvxCfg." + key)) dropped.push_back(key);
    }
    if (mode == ConfigCheckMode::Device)
        for (const auto& key : dropped) dvx->erase(key);
    return std::move(c.result);
}

}  // namespace dravik
