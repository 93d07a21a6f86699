/*
 * Walks an expected and an actual JSON value in step, going down through objects and arrays, and
 * stops at the first difference. That difference is described in `where` with its path, which is
 * left untouched on success. Expecting {"a":[1,3]} of {"a":[1,2]} gives "/a/1 is 2, not 3".
 */
#pragma once
// "actual holds at least what expected holds": objects by member, arrays
// element by element with equal length, numbers by value.
#include <nlohmann/json.hpp>
#include <string>

namespace dravik::test {

inline bool json_contains(const nlohmann::ordered_json& actual,
                          const nlohmann::ordered_json& expected, std::string& where,
                          const std::string& path = "") {
    if (expected.is_object()) {
        if (!actual.is_object()) {
            where = path + " is not an object";
            return false;
        }
        // Only expected members are visited, so extra ones in the actual object pass and an empty
        // expected object matches any object.
        for (const auto& [k, v] : expected.items()) {
            if (!actual.contains(k)) {
                where = path + "/" + k + " is missing";
                return false;
            }
            if (!json_contains(actual[k], v, where, path + "/" + k)) return false;
        }
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            where = path + " is not an array of " + std::to_string(expected.size());
            return false;
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!json_contains(actual[i], expected[i], where, path + "/" + std::to_string(i)))
                return false;
        }
        return true;
    }
    if (expected.is_number() && actual.is_number()) {
        // Compared as doubles, so 1 equals 1.0; unequal numbers fall through to the message below.
        if (actual.get<double>() == expected.get<double>()) return true;
    } else if (actual == expected) {
        return true;
    }
    where = path + " is " + actual.dump() + ", not " + expected.dump();
    return false;
}

}  // namespace dravik::test
