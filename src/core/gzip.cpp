/*
 * Converts whole strings to and from gzip with zlib, passing output through a fixed buffer. The
 * loops run until zlib reports the end of the stream. Each exit after a successful init must free
 * the zlib state, including those that throw.
 */
#include "core/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace dravik {

std::string gunzip(const std::string& data, std::size_t max_bytes) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        throw std::runtime_error("gzip: cannot start inflating");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            throw std::runtime_error(rc == Z_BUF_ERROR ? "gzip: truncated data" : "gzip: bad data");
        }
        out.append(buffer, sizeof buffer - zs.avail_out);
        // Checked after every buffer, so a small input that inflates enormously is stopped at most
        // 16384 bytes past the limit.
        if (out.size() > max_bytes) {
            inflateEnd(&zs);
            throw std::runtime_error("gzip: more than " + std::to_string(max_bytes) +
                                     " bytes once inflated");
        }
        // Input used up with room left in the buffer means the stream was cut off. A full buffer
        // proves nothing, as more output may be pending, so the loop goes on.
        if (rc != Z_STREAM_END && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            throw std::runtime_error("gzip: truncated data");
        }
    }
    inflateEnd(&zs);
    return out;
}

std::string gzip_compress(const std::string& data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("gzip: cannot start deflating");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        // All input is supplied up front, so Z_FINISH is right from the first call; it is repeated
        // while the buffer fills up.
        rc = deflate(&zs, Z_FINISH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    deflateEnd(&zs);
    return out;
}

}  // namespace dravik
