#pragma once
// A small condition builder for row queries:
//   Filter().eq("CurrentLap", 3).and_().gt("Speed", 0)
// gives the condition text with "?" placeholders and the values to bind.
#include <string>
#include <vector>

namespace dravik {

class Filter {
  public:
    Filter& eq(const std::string& channel, double value) { return term(channel, "=", value); }
    Filter& neq(const std::string& channel, double value) { return term(channel, "!=", value); }
    Filter& lt(const std::string& channel, double value) { return term(channel, "<", value); }
    Filter& gt(const std::string& channel, double value) { return term(channel, ">", value); }
    Filter& lteq(const std::string& channel, double value) { return term(channel, "<=", value); }
    Filter& gteq(const std::string& channel, double value) { return term(channel, ">=", value); }
    Filter& and_() {
        combinator_ = "AND ";
        return *this;
    }
    Filter& or_() {
        combinator_ = "OR ";
        return *this;
    }
    // Appends the other filter's condition in parentheses, with its values.
    Filter& group(const Filter& other);

    const std::vector<std::string>& channels() const { return channels_; }
    const std::vector<double>& params() const { return params_; }
    // The condition text.
    const std::string& to_string() const { return condition_; }
    bool empty() const { return condition_.empty(); }

  private:
    Filter& term(const std::string& channel, const char* op, double value);

    std::string condition_;
    std::vector<double> params_;
    std::vector<std::string> channels_;
    std::string combinator_ = "AND ";
};

}  // namespace dravik
