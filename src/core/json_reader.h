// A fast reader for whole JSON documents into nlohmann::json.
//
// The library loads thousands of track and preset files at start-up, and
// nlohmann's own lexer spends most of that time copying characters into its
// token buffer and converting numbers with strtod. This reader walks the text
// once, converts numbers with std::from_chars and builds the same values
// nlohmann's parser would: the same number kinds (non-negative whole numbers
// unsigned, negative ones signed, the rest double), the last of repeated keys,
// and the same refusals (invalid UTF-8, control characters in strings,
// numbers out of range, trailing text).
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik {

class JsonReadError : public std::runtime_error {
  public:
    JsonReadError(std::size_t offset, const std::string& what);
    std::size_t offset() const { return offset_; }

  private:
    std::size_t offset_;
};

// Nesting deeper than this is refused rather than risking the stack.
inline constexpr int MAX_JSON_DEPTH = 512;

// Parses one JSON document (surrounding white space allowed). Throws
// JsonReadError naming the byte offset and what was wrong.
nlohmann::json read_json(std::string_view text);
// The same for documents whose member order matters (the logger's and the
// telemetry server's messages, configuration files).
nlohmann::ordered_json read_ordered_json(std::string_view text);

// The members of one JSON object as (name, value text), in file order, found
// without reading the values: a caller can read each member on its own and
// refuse a broken one while keeping the others. Throws JsonReadError when the
// text is not one object or a value does not end where its brackets close.
std::vector<std::pair<std::string, std::string_view>> split_json_object(std::string_view text);

}  // namespace dravik
