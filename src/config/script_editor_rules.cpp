/*
 * Keeps the tail of a growing log text within a character limit, and converts between a script and
 * the JSON preset that carries it.
 */
#include "config/script_editor_rules.h"

#include <stdexcept>

#include "core/json_reader.h"

namespace dravik {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so "é" (0xC3 0xA9) counts once, by its first
// byte.
bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void append_device_log(std::string& window, std::string_view incoming, std::size_t max_chars) {
    window.reserve(window.size() + incoming.size());
    for (char c : incoming)
        if (c != '\r' && c != '\0') window.push_back(c);
    // Fewer bytes than the limit are fewer characters too.
    if (window.size() <= max_chars) return;
    // Counts characters backwards from the end. With "aéb" (4 bytes) and a limit of 2, `b` and `é`
    // are counted, `start` stops at 1 and only "a" is erased. A limit of 0 empties the window.
    std::size_t kept = 0;
    std::size_t start = window.size();
    while (start > 0 && kept < max_chars) {
        --start;
        if (!utf8_continuation(window[start])) ++kept;
    }
    window.erase(0, start);
}

std::string script_from_preset(const nlohmann::json& content) {
    const nlohmann::json preset =
        content.is_string() ? read_json(content.get<std::string>()) : content;
    if (!preset.is_object()) throw std::runtime_error("the preset is not a JSON object");
    const auto section = preset.find("scriptCfg");
    if (section == preset.end()) throw std::runtime_error("the preset has no scriptCfg");
    if (!section->is_object()) throw std::runtime_error("scriptCfg is not an object");
    const auto data = section->find("data");
    if (data == section->end()) throw std::runtime_error("scriptCfg has no data");
    if (!data->is_string()) throw std::runtime_error("scriptCfg.data is not text");
    return data->get<std::string>();
}

nlohmann::json script_preset_content(const std::string& script) {
    return {{"scriptCfg", {{"data", script}}}};
}

}  // namespace dravik
