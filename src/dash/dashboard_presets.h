#pragma once
// Dashboard pages from presets: a preset's content becomes a page record with
// a new key, or a clear reason why it cannot.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dravik {

// "dashboard_" and a time-based unique id.
std::string new_dashboard_page_key();

// The page record a dashboard preset holds: its content as a JSON object, or
// JSON text holding one, whose "dash_type" the dashboard builds. Otherwise
// nullopt and `error` says what is wrong.
std::optional<nlohmann::json> page_record_from_preset(const nlohmann::json& content,
                                                      std::string& error);

}  // namespace dravik
