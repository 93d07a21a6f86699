/*
 * Formats doubles with std::to_chars, so the text does not depend on the locale.
 */
#include "core/number_format.h"

#include <charconv>
#include <cmath>

namespace dravik {

std::string format_real(double value) {
    // Handled first, or "inf" would pass the test below and gain ".0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    std::string text(buf, res.ptr);
    // Integral values within the plain range get ".0", as a real should.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::string format_number(double value) {
    // Below 1e15 the cast to long long is exact; 1e15 itself goes to format_real and gives
    // "1e+15".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof(buf), static_cast<long long>(value));
        return std::string(buf, res.ptr);
    }
    return format_real(value);
}

}  // namespace dravik
