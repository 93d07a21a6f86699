/*
 * Reads a firmware image file in one go, hands its text to the Intel HEX parser, and renders the
 * result as JSON or as readable lines. The two digests cover different things: SHA-256 runs over
 * the raw file bytes, while CRC-32 runs over the parsed data bytes only. Both are computed once in
 * read(), and the summaries then report the stored values next to figures they ask the image for.
 */
#include "firmware/ihex_file.h"

#include <zlib.h>

#include <QCryptographicHash>
#include <QFile>
#include <cstdio>

namespace dravik::firmware {

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

IHexFile IHexFile::read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll() returns only the bytes it got, so a failure part-way through shows up in error()
    // alone; without this check a truncated image would go on to the parser.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());

    IHexFile out;
    out.path = path;
    out.image.load_text(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    out.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    // zlib's call with Z_NULL yields the starting value, and each range then continues the running
    // CRC. Gaps and addresses do not enter it, so the same bytes split into other ranges give the
    // same result.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (const auto& range : out.image.ranges())
        crc = ::crc32(crc, range.bytes.data(), static_cast<uInt>(range.bytes.size()));
    out.crc32 = static_cast<std::uint32_t>(crc);
    return out;
}

// The ordered JSON type keeps insertion order, so the order of the assignments below is the order
// of the printed keys.
nlohmann::ordered_json IHexFile::summary_json() const {
    nlohmann::ordered_json records = nlohmann::ordered_json::object();
    records["total"] = image.records();
    for (int type = 0; type < 6; ++type) {
        char key[4];
        std::snprintf(key, sizeof key, "%02d", type);
        records[key] = image.records_by_type()[static_cast<std::size_t>(type)];
    }
    nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
    for (const auto& r : image.ranges())
        ranges.push_back(
            {{"start", hex32(r.start)}, {"end", hex32(r.end())}, {"bytes", r.bytes.size()}});
    nlohmann::ordered_json out;
    out["file"] = path;
    out["records"] = records;
    out["ranges"] = ranges;
    out["bytes"] = image.byte_count();
    out["words"] = image.get_u32_list().size();
    out["blocks"] = image.blocks().size();
    // Both arms are spelled out as JSON values because the conditional needs one common type; an
    // image with no start address yields null.
    out["start_address"] = image.start_address()
                               ? nlohmann::ordered_json(hex32(*image.start_address()))
                               : nlohmann::ordered_json(nullptr);
    out["crc32"] = hex32(crc32);
    out["sha256"] = sha256;
    return out;
}

std::string IHexFile::summary_text() const {
    // Words and blocks are taken from the JSON form, so the two summaries cannot disagree on them;
    // dump() prints a number bare.
    const auto j = summary_json();
    std::string out =
        "File:          " + path + "\nRecords:       " + std::to_string(image.records()) + " (";
    bool first = true;
    for (int type = 0; type < 6; ++type) {
        const int n = image.records_by_type()[static_cast<std::size_t>(type)];
        // Record types that do not occur are left out, and `first` keeps the comma away from
        // whichever type is printed first.
        if (n == 0) continue;
        char part[32];
        std::snprintf(part, sizeof part, "%stype %02d: %d", first ? "" : ", ", type, n);
        out += part;
        first = false;
    }
    out += ")\nRanges:\n";
    for (const auto& r : image.ranges())
        out += "  " + hex32(r.start) + " - " + hex32(r.end()) + "  " +
               std::to_string(r.bytes.size()) + " bytes\n";
    out += "Bytes:         " + std::to_string(image.byte_count()) + "\n";
    out += "Words:         " + j["words"].dump() + "\n";
    out += "Blocks:        " + j["blocks"].dump() + "\n";
    out += "Start address: " +
           (image.start_address() ? hex32(*image.start_address()) : std::string("none")) + "\n";
    out += "CRC-32:        " + hex32(crc32) + "\n";
    out += "SHA-256:       " + sha256 + "\n";
    return out;
}

}  // namespace dravik::firmware
