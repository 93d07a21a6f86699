// libFuzzer target for reading nmea logs of other loggers into our log
// format: any input must convert or fail with ForeignLogError, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/foreign/foreign_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = [] {
        char pattern[] = "/tmp/dravik-nmea-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    const std::string input = dir + "/input", output = dir + "/output.log";
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        dravik::convert_foreign_log(input, dravik::LogFormat::nmea, output);
    } catch (const dravik::ForeignLogError&) {
    }
    return 0;
}
