/*
 * Turns CAN and OBD-II channel settings into row text and choice lists, parses typed numbers, and
 * brings channels from a preset into a section. An import checks the preset's list, reads each
 * entry into a fresh channel, and touches the section only once the whole list has been read.
 * Typed text is trimmed and must be used up entirely by the number, otherwise the result is
 * nullopt.
 */
#include "config/can_channel_editing.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/number_format.h"

namespace dravik {
namespace {

std::vector<int> int_range(int first, int last) {
    std::vector<int> values;
    for (int v = first; v <= last; ++v) values.push_back(v);
    return values;
}

std::string trimmed_text(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text ends here; going on would hand npos to substr as the start, which throws.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The list under `key` of a preset, or an error naming what it lacks.
const ConfigJson& preset_list(const ConfigJson& preset, const char* key) {
    if (!preset.is_object()) throw std::runtime_error("the preset is not a JSON object");
    const auto it = preset.find(key);
    if (it == preset.end() || !it->is_array())
        throw std::runtime_error(std::string("the preset has no list \"") + key + "\"");
    // The reference points into the preset, so the preset must stay alive while the list is being
    // read.
    return *it;
}

template <typename Channel, typename Read>
std::vector<std::shared_ptr<Channel>> read_channels(const ConfigJson& list, const char* what,
                                                    Read read) {
    std::vector<std::shared_ptr<Channel>> channels;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Positions in messages count from 1, so a bad entry at index 2 is reported as number 3.
        if (!list[i].is_object())
            throw std::runtime_error(std::string(what) + " " + std::to_string(i + 1) +
                                     " is not a JSON object");
        auto channel = std::make_shared<Channel>();
        try {
            read(*channel, list[i]);
        } catch (const std::exception& e) {
            // Whatever the reader throws is rethrown as a runtime_error with the entry's position
            // in front, which gives callers a single exception type for a bad entry.
            throw std::runtime_error(std::string(what) + " " + std::to_string(i + 1) + ": " +
                                     e.what());
        }
        channels.push_back(std::move(channel));
    }
    return channels;
}

template <typename Channel>
void join_channels(std::vector<std::shared_ptr<Channel>>& into,
                   std::vector<std::shared_ptr<Channel>> read, bool overwrite) {
    // Clearing is left to this point because the new channels are already complete; emptying the
    // section earlier would lose its contents when an entry fails to read.
    if (overwrite) into.clear();
    into.insert(into.end(), std::make_move_iterator(read.begin()),
                std::make_move_iterator(read.end()));
}

}  // namespace

std::string can_formula_text(const CANMapping& mapping) {
    // The sign is printed apart from the size, so an adder of -40 shows as "- " followed by the
    // size 40; without fabs the minus would appear twice.
    return "\u00d7 " + format_real(mapping.multiplier) + " \u00f7 " + format_real(mapping.divider) +
           (mapping.adder < 0 ? " - " : " + ") + format_real(std::fabs(mapping.adder));
}

std::string can_offset_length_text(const CANMapping& mapping) {
    return std::to_string(mapping.offset) + "(" + std::to_string(mapping.length) + ")";
}

std::string rate_text(int rate) { return std::to_string(rate) + "Hz"; }

std::vector<int> can_offset_choices(bool bit_mode) {
    return bit_mode ? int_range(0, 63) : int_range(0, 7);
}

std::vector<int> can_length_choices(bool bit_mode) {
    return bit_mode ? int_range(1, 32) : int_range(1, 4);
}

const std::vector<int>& obd2_modes() {
    // Being static, the list outlives the call and the returned reference stays valid.
    static const std::vector<int> modes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x09, 0x22};
    return modes;
}

std::optional<long long> typed_whole(const std::string& text) {
    const std::string t = trimmed_text(text);
    if (t.empty() || t == "-") return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 but leaves end
    // short of the text and is rejected. A leading "+" is refused as well, and a number too large
    // for long long sets the error.
    if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

std::optional<double> typed_real(const std::string& text) {
    const std::string t = trimmed_text(text);
    if (t.empty() || t == "-") return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars accepts "inf" and "nan" as reals, hence the extra finite check.
    if (error != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void import_can_channels(CANChannels& section, const ConfigJson& preset, bool overwrite) {
    // This may throw, so it comes before any change to the section, its stale flag included.
    auto read = read_channels<CANChannel>(
        preset_list(preset, "chans"), "channel",
        [](CANChannel& c, const ConfigJson& json) { c.from_json_dict(json); });
    join_channels(section.channels, std::move(read), overwrite);
    section.stale = true;
}

void import_obd2_pids(Obd2Config& section, const ConfigJson& preset, bool overwrite) {
    auto read =
        read_channels<PidConfig>(preset_list(preset, "pids"), "PID",
                                 [](PidConfig& p, const ConfigJson& json) { p.fromJson(json); });
    join_channels(section.pids, std::move(read), overwrite);
    section.stale = true;
}

std::string channel_limit_notice(std::size_t count, std::size_t limit) {
    // A list exactly at the limit gives no notice: with a limit of 20, the text first appears at
    // 21.
    if (count <= limit) return {};
    return "The logger holds at most " + std::to_string(limit) +
           " of these channels; the rest will not be written";
}

}  // namespace dravik
