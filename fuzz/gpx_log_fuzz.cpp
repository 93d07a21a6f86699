// libFuzzer target for reading gpx logs of other loggers into our log format.
#include "foreign_log_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_foreign_log(dravik::LogFormat::gpx, data, size);
}
