#pragma once
#include <cstddef>
#include <string>

namespace dravik {

// Decompresses a gzip stream of at most max_bytes once inflated. Throws
// std::runtime_error naming the fault (bad data, truncated, too large).
std::string gunzip(const std::string& data, std::size_t max_bytes);
// Compresses into a gzip stream (test peers and tools).
std::string gzip_compress(const std::string& data);

}  // namespace dravik
