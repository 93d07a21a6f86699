/*
 * Turns a preference value of whichever type it holds into the text to store, with one visitor
 * overload for each type.
 */
#include "core/pref_value.h"

#include "core/number_format.h"

namespace dravik {

std::string PrefValue::text() const {
    struct Visitor {
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(long long n) const { return std::to_string(n); }
        std::string operator()(double d) const { return format_real(d); }
        // Capitalised, unlike the "true" and "false" of C++ streams.
        std::string operator()(bool b) const { return b ? "True" : "False"; }
    };
    return std::visit(Visitor{}, v_);
}

}  // namespace dravik
