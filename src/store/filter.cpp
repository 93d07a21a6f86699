#include "store/filter.h"

#include "store/sqlite_db.h"

namespace dravik {

Filter& Filter::term(const std::string& channel, const char* op, double value) {
    if (!condition_.empty()) condition_ += combinator_;
    // Quoted like every other channel reference, so that no channel name can
    // change what the statement does.
    condition_ += "datapoint." + sql::quote_identifier(channel) + " " + op + " ? ";
    channels_.push_back(channel);
    params_.push_back(value);
    return *this;
}

Filter& Filter::group(const Filter& other) {
    if (other.empty()) return *this;
    if (!condition_.empty()) condition_ += combinator_;
    std::string inner = other.condition_;
    while (!inner.empty() && inner.back() == ' ') inner.pop_back();
    while (!inner.empty() && inner.front() == ' ') inner.erase(0, 1);
    condition_ += "(" + inner + ") ";
    channels_.insert(channels_.end(), other.channels_.begin(), other.channels_.end());
    params_.insert(params_.end(), other.params_.begin(), other.params_.end());
    return *this;
}

}  // namespace dravik
