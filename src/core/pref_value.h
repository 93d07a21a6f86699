#pragma once
// A value given to the preference store. Options are stored as text; other
// types are converted on write (1 -> "1", true -> "True", 0.5 -> "0.5").
#include <string>
#include <variant>

namespace dravik {

class PrefValue {
  public:
    PrefValue(std::string text) : v_(std::move(text)) {}
    PrefValue(const char* text) : v_(std::string(text)) {}
    PrefValue(int value) : v_(static_cast<long long>(value)) {}
    PrefValue(long long value) : v_(value) {}
    PrefValue(long value) : v_(static_cast<long long>(value)) {}
    PrefValue(double value) : v_(value) {}
    PrefValue(bool value) : v_(value) {}

    bool is_text() const { return std::holds_alternative<std::string>(v_); }
    std::string text() const;

    bool operator==(const PrefValue& other) const { return v_ == other.v_; }

  private:
    std::variant<std::string, long long, double, bool> v_;
};

}  // namespace dravik
