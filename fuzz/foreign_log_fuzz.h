#pragma once
// What every fuzz target of another logger's format does: the input written
// to a file and read in that format into rows, which must succeed or fail
// with ForeignLogError, never crash, and never hand over a row wider than
// its channels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/datalog_rows.h"
#include "store/foreign/foreign_log.h"

// Takes the rows as the importer would, checking only their shape.
class FuzzRows : public dravik::DatalogRows {
  public:
    void begin(std::vector<dravik::DatalogChannel> channels) override { width_ = channels.size(); }
    void add(const Fields& fields) override {
        if (fields.size() > width_) std::abort();
    }
    void progress(double) override {}
    void final_channels(const std::vector<dravik::DatalogChannel>& channels) override {
        if (channels.size() != width_) std::abort();
    }

  private:
    std::size_t width_ = 0;
};

inline int fuzz_foreign_log(dravik::LogFormat format, const std::uint8_t* data, std::size_t size) {
    static const std::string dir = [] {
        char pattern[] = "/tmp/dravik-foreign-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    const std::string input = dir + "/input";
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        FuzzRows rows;
        dravik::read_foreign_log(input, format, rows);
    } catch (const dravik::ForeignLogError&) {
    }
    return 0;
}
