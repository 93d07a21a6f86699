#pragma once
// What every fuzz target of another logger's format does: the input written
// to a file and read in that format into our log format, which must convert
// or fail with ForeignLogError, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/foreign/foreign_log.h"

inline int fuzz_foreign_log(dravik::LogFormat format, const std::uint8_t* data, std::size_t size) {
    static const std::string dir = [] {
        char pattern[] = "/tmp/dravik-foreign-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    const std::string input = dir + "/input", output = dir + "/output.log";
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        dravik::convert_foreign_log(input, format, output);
    } catch (const dravik::ForeignLogError&) {
    }
    return 0;
}
