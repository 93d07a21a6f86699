/*
 * Hides secrets in device messages before they are logged, in two ways. Text that parses as JSON
 * is masked on a copy of its tree, where the enclosing member is known, and then written out
 * again. Text that does not parse is scanned once from left to right, copying everything but the
 * values that follow secret-looking names. mask_secrets_in_line() picks between the two, and
 * describe_unparsed() always uses the scan.
 */
#include "core/secret_mask.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/json_reader.h"

namespace dravik {
namespace {

bool is_secret(const std::string& key, bool inside_bluetooth) {
    return key == "apnPass" || key == "deviceId" || key == "password" ||
           (inside_bluetooth && key == "pass");
}

void mask_in_place(nlohmann::ordered_json& value, bool inside_bluetooth) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A secret name holding an object or array is not replaced but searched inside, by the
            // branch below. Any other value, a number or null included, becomes the mask string.
            if (is_secret(it.key(), inside_bluetooth) && !it.value().is_object() &&
                !it.value().is_array()) {
                it.value() = kMaskedSecret;
            } else {
                mask_in_place(it.value(), it.key() == "btCfg");
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) mask_in_place(item, false);
    }
}

// Without the structure to tell a Bluetooth `pass` from a passive flag, text
// masking errs on the side of hiding.
bool looks_secret(std::string_view key) {
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The exact names are still needed, as "deviceId" holds none of the words below. Those match
    // anywhere in the name, so "WiFi_PassCode" counts and so does "keyboard".
    if (is_secret(std::string(key), true)) return true;
    for (const char* word : {"pass", "secret", "token", "key"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// The end of the quoted string that starts at text[open] (one past its closing
// quote), or npos when the text ends inside it.
std::size_t string_end(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

nlohmann::ordered_json mask_secrets(const nlohmann::ordered_json& value) {
    nlohmann::ordered_json copy = value;
    mask_in_place(copy, false);
    return copy;
}

std::string masked_dump(const nlohmann::ordered_json& value) {
    // With the default error handler dump() throws on invalid UTF-8; replace writes a substitute
    // character instead, so logging a bad string can't fail here.
    return mask_secrets(value).dump(-1, ' ', false,
                                    nlohmann::ordered_json::error_handler_t::replace);
}

std::string mask_secrets_in_line(const std::string& line) {
    try {
        return masked_dump(read_ordered_json(line));
    } catch (const JsonReadError&) {
        return mask_secrets_in_text(line);
    }
}

std::string mask_secrets_in_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t end = string_end(text, i);
        if (end == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        // Drops both quotes: for "pass" at i = 0, end is 6 and the name is the 4 characters from
        // 1.
        const std::string_view name = text.substr(i + 1, end - i - 2);
        out.append(text.substr(i, end - i));
        i = end;
        std::size_t colon = i;
        while (colon < text.size() && is_space(text[colon])) ++colon;
        // Without a colon the string was a value, not a name. i already stands just past it, so
        // the loop carries on from there.
        if (colon >= text.size() || text[colon] != ':' || !looks_secret(name)) continue;
        std::size_t value = colon + 1;
        while (value < text.size() && is_space(text[value])) ++value;
        out.append(text.substr(i, value - i));
        i = value;
        if (i >= text.size() || text[i] == '{' || text[i] == '[')
            continue;  // members inside are looked at in turn
        if (text[i] == '"') {
            const std::size_t value_end = string_end(text, i);
            out += '"';
            out += kMaskedSecret;
            out += '"';
            // A value cut short takes the rest of the text with it, yet the output still gets a
            // closing quote.
            i = value_end == std::string_view::npos ? text.size() : value_end;
        } else {
            // A bare value ends at a comma, closing bracket or white space, which is left for the
            // main loop to copy: {"key":12} becomes {"key":********}.
            while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
                   !is_space(text[i]))
                ++i;
            out += kMaskedSecret;
        }
    }
    return out;
}

std::string describe_unparsed(std::string_view text, std::size_t max_bytes) {
    std::string out = std::to_string(text.size()) + " bytes: ";
    // Cutting before masking still hides a secret that the cut splits, because its name stands
    // before it and the mask runs to the end of the text. The length written above is that of the
    // whole text.
    for (const char c : mask_secrets_in_text(text.substr(0, max_bytes))) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    if (text.size() > max_bytes) out += "...";
    return out;
}

}  // namespace dravik
