// libFuzzer target for the CAN database reader: any input must either parse
// or fail with DbcError, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/dbc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        dravik::parse_dbc(text);
    } catch (const dravik::DbcError&) {
    }
    return 0;
}
