#pragma once
// A number from the logger's JSON that remembers whether it was written as a
// whole number, so configuration read and written back stays byte-for-byte
// the same ("min": 0 stays 0, "alpha": 0.5 stays 0.5).
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace dravik {

class JsonNumber {
  public:
    JsonNumber() = default;
    JsonNumber(double value) : value_(value), integral_(false) {}
    JsonNumber(int value) : value_(value), integral_(true) {}
    JsonNumber(long long value) : value_(static_cast<double>(value)), integral_(true) {}

    operator double() const { return value_; }
    double value() const { return value_; }
    bool integral() const { return integral_; }

    // Reads a JSON number (or text holding one); throws std::invalid_argument otherwise.
    static JsonNumber from_json(const nlohmann::ordered_json& v, const char* what = "value") {
        if (v.is_number_integer()) return JsonNumber(v.get<long long>());
        if (v.is_number_float()) return JsonNumber(v.get<double>());
        if (v.is_boolean()) return JsonNumber(v.get<bool>() ? 1LL : 0LL);
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            std::size_t used = 0;
            try {
                if (s.find_first_of(".eE") == std::string::npos) {
                    const long long n = std::stoll(s, &used);
                    if (used == s.size()) return JsonNumber(n);
                } else {
                    const double d = std::stod(s, &used);
                    if (used == s.size()) return JsonNumber(d);
                }
            } catch (const std::exception&) {
            }
        }
        throw std::invalid_argument(std::string(what) + " is not a number: " + v.dump());
    }

    nlohmann::ordered_json to_json() const {
        if (integral_) return static_cast<long long>(value_);
        return value_;
    }

    bool operator==(const JsonNumber& other) const { return value_ == other.value_; }

  private:
    double value_ = 0;
    bool integral_ = true;
};

// Whole number from JSON (a real is truncated toward zero; text holding a
// number is read). A value no long long can hold is refused, never wrapped.
inline long long json_whole(const nlohmann::ordered_json& v, const char* what = "value") {
    const double d = std::trunc(JsonNumber::from_json(v, what).value());
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw std::invalid_argument(std::string(what) + " is out of range: " + v.dump());
    return static_cast<long long>(d);
}

// As json_whole, for fields held in an int.
inline int json_int(const nlohmann::ordered_json& v, const char* what = "value") {
    const long long n = json_whole(v, what);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw std::invalid_argument(std::string(what) + " is out of range: " + v.dump());
    return static_cast<int>(n);
}

// Merges one member when present: `target = read(json[key])`.
template <typename T, typename Read>
void merge_member(const nlohmann::ordered_json& json, const char* key, T& target, Read read) {
    auto it = json.find(key);
    if (it != json.end() && !it->is_null()) target = read(*it);
}

inline bool json_present(const nlohmann::ordered_json& json) {
    return !json.is_null() && !((json.is_object() || json.is_array()) && json.empty());
}

}  // namespace dravik
