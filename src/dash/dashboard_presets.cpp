/*
 * Checks a preset's content step by step, and the first check that fails sets the error and ends
 * the work. Nothing in the returned record is checked beyond its dash_type, and the new page key
 * is made separately, not written into the record.
 */
#include "dash/dashboard_presets.h"

#include "core/json_reader.h"
#include "core/time_uuid.h"
#include "dash/page_record.h"

namespace dravik {

std::string new_dashboard_page_key() { return "dashboard_" + time_uuid_hex(); }

std::optional<nlohmann::json> page_record_from_preset(const nlohmann::json& content,
                                                      std::string& error) {
    nlohmann::json record = content;
    // A string is taken as JSON text and parsed once; text that itself holds a JSON string fails
    // the object check below.
    if (content.is_string()) {
        try {
            record = read_json(content.get<std::string>());
        } catch (const std::exception& e) {
            error = std::string("the preset is not JSON: ") + e.what();
            return std::nullopt;
        }
    }
    if (!record.is_object()) {
        error = "the preset is not a dashboard page";
        return std::nullopt;
    }
    const auto type = record.find("dash_type");
    if (type == record.end() || !type->is_string() ||
        (*type != FLOWGAUGE_TYPE && *type != FREEFORM_TYPE)) {
        error = "the preset's dash_type is not \"flowgauge\" or \"freeform\"";
        return std::nullopt;
    }
    return record;
}

}  // namespace dravik
