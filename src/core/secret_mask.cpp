#include "core/secret_mask.h"

namespace dravik {
namespace {

bool is_secret(const std::string& key, bool inside_bluetooth) {
    return key == "apnPass" || key == "deviceId" || key == "password" ||
           (inside_bluetooth && key == "pass");
}

void mask_in_place(nlohmann::ordered_json& value, bool inside_bluetooth) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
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

}  // namespace

nlohmann::ordered_json mask_secrets(const nlohmann::ordered_json& value) {
    nlohmann::ordered_json copy = value;
    mask_in_place(copy, false);
    return copy;
}

std::string masked_dump(const nlohmann::ordered_json& value) {
    return mask_secrets(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string mask_secrets_in_line(const std::string& line) {
    auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
    if (parsed.is_discarded()) return line;
    return masked_dump(parsed);
}

}  // namespace dravik
