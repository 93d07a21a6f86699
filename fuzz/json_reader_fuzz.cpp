// libFuzzer target for the fast JSON reader, checked against nlohmann's own
// parser: both accept the same documents and read them to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json expected;
    bool nlohmann_ok = true;
    try {
        expected = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        nlohmann_ok = false;
    }
    // Two refusals are ours on purpose: nlohmann has no depth limit, and it
    // takes a NUL byte after a document as the end of the input.
    const bool has_nul = text.find('\0') != std::string::npos;
    try {
        const nlohmann::json got = dravik::read_json(text);
        if (!nlohmann_ok || got.dump() != expected.dump()) std::abort();
    } catch (const dravik::JsonReadError& e) {
        if (nlohmann_ok && !has_nul &&
            std::string(e.what()).find("nesting too deep") == std::string::npos)
            std::abort();
    }
    return 0;
}
