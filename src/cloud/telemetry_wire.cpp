/*
 * Builds the text lines sent to the telemetry server. Authorisation and channel list are assembled
 * as ordered JSON values and written by dump_into, while samples are written straight into a
 * string to keep the steady stream cheap. The sample encoder must know the channel list before it
 * encodes, since a value's meaning comes only from its position and the presence masks. It caches
 * where each channel sits in the sample's name list and rebuilds that when either list is
 * replaced.
 */
#include "cloud/telemetry_wire.h"

#include <charconv>
#include <cmath>

#include "live/sample.h"

namespace dravik {
namespace {

using ojson = nlohmann::ordered_json;

constexpr double kMaxExactWhole = 9007199254740992.0;  // 2^53

bool exact_whole(double value) {
    return std::fabs(value) <= kMaxExactWhole && std::floor(value) == value;
}

// Numbers of the channel list follow the sample rule, so both read alike.
ojson wire_number(double value) {
    if (!std::isfinite(value)) return nullptr;
    if (exact_whole(value)) return static_cast<std::int64_t>(value);
    return value;
}

// Walks objects and arrays itself because the library's compact form puts no space after
// separators: {"a":[1,2]} has to read {"a": [1, 2]}.
void dump_into(const ojson& value, std::string& out) {
    switch (value.type()) {
        case ojson::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                // The key goes through the library as a string value, which quotes and escapes it
                // like any other text.
                out += ojson(key).dump(-1, ' ', true);
                out += ": ";
                dump_into(member, out);
            }
            out += '}';
            break;
        }
        case ojson::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ", ";
                first = false;
                dump_into(element, out);
            }
            out += ']';
            break;
        }
        default:
            // Scalars as the library writes them, with every non-ASCII character
            // escaped (a string holding bytes that are not UTF-8 is refused).
            out += value.dump(-1, ' ', true);
    }
}

}  // namespace

void append_wire_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Enough for both branches: the shortest form of a double needs at most 24 characters, as in
    // -1.7976931348623157e+308.
    char buffer[32];
    std::to_chars_result r;
    if (exact_whole(value)) {
        r = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<std::int64_t>(value));
    } else {
        r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    }
    out.append(buffer, r.ptr);
}

std::string telemetry_dump(const ojson& value) {
    std::string out;
    dump_into(value, out);
    return out;
}

std::string telemetry_line(const ojson& value) {
    std::string out;
    dump_into(value, out);
    out += '\n';
    return out;
}

std::string encode_auth(const std::string& streaming_key) {
    ojson auth = ojson::object();
    auth["deviceId"] = streaming_key;
    auth["apiVer"] = 1.1;
    return telemetry_line(ojson{{"cmd", ojson{{"auth", auth}}}});
}

std::string encode_meta(const ChannelMetaMap& channels) {
    ojson list = ojson::array();
    for (const auto& [name, meta] : channels) {
        // The ordered JSON type keeps members as they are added, so the order of these lines is
        // the order on the wire.
        ojson channel = ojson::object();
        channel["nm"] = name;
        channel["ut"] = meta.units;
        channel["sr"] = meta.sampleRate;
        channel["min"] = wire_number(meta.min);
        channel["max"] = wire_number(meta.max);
        list.push_back(std::move(channel));
    }
    return telemetry_line(ojson{{"s", ojson{{"meta", std::move(list)}}}});
}

void TelemetrySampleEncoder::set_channels(std::vector<std::string> channel_names) {
    channels_ = std::move(channel_names);
    // The cached positions belong to the old list; without a mapped name list the next encode
    // rebuilds them.
    mapped_names_.reset();
}

void TelemetrySampleEncoder::map_names(
    const std::shared_ptr<const std::vector<std::string>>& names) {
    // -1 marks a channel the sample does not carry. With channels a, b, c and names a, c the
    // result is 0, -1, 1: a matches at its own index, c is found by the search.
    position_.assign(channels_.size(), -1);
    if (names) {
        // Channel lists are short and both sides usually share one order: try
        // the same index first, then search.
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            if (c < names->size() && (*names)[c] == channels_[c]) {
                position_[c] = static_cast<int>(c);
                continue;
            }
            for (std::size_t i = 0; i < names->size(); ++i) {
                if ((*names)[i] == channels_[c]) {
                    position_[c] = static_cast<int>(i);
                    break;
                }
            }
        }
    }
    // Keeping the pointer also keeps the list alive, so a new list can never appear at the same
    // address and be taken for this one.
    mapped_names_ = names;
}

std::string TelemetrySampleEncoder::encode(const TelemetrySample& sample) {
    std::string out;
    encode_into(sample, out);
    return out;
}

// With three channels, values 1.5 and 20 for the first and third, and tick 7, the line is {"s":
// {"d": [1.5, 20, 5], "t": 7}}; the mask 5 has bits 0 and 2 set.
void TelemetrySampleEncoder::encode_into(const TelemetrySample& sample, std::string& out) {
    // Compares pointers, not contents, so samples sharing one list skip the mapping. A sample
    // without names is mapped each time and yields no values.
    if (!mapped_names_ || sample.names != mapped_names_) map_names(sample.names);
    masks_.assign(Sample::bitmask_words(channels_.size()), 0);
    out += "{\"s\": {\"d\": [";
    bool first = true;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        const int at = position_[c];
        // An absent channel writes nothing and leaves its bit clear, which is how the reader can
        // tell which channel the next value belongs to.
        if (at < 0 || static_cast<std::size_t>(at) >= sample.values.size()) continue;
        if (!first) out += ", ";
        first = false;
        append_wire_number(out, sample.values[static_cast<std::size_t>(at)]);
        // Channel 33, counted from 0, sets bit 1 of the second mask.
        masks_[c / 32] |= std::uint32_t{1} << (c % 32);
    }
    for (const std::uint32_t mask : masks_) {
        // first carries over from the values, so a sample with no values starts its array with a
        // mask and no comma.
        if (!first) out += ", ";
        first = false;
        char buffer[16];
        const auto r = std::to_chars(buffer, buffer + sizeof(buffer), mask);
        out.append(buffer, r.ptr);
    }
    out += "], \"t\": ";
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), sample.tick);
    out.append(buffer, r.ptr);
    out += "}}\n";
}

}  // namespace dravik
