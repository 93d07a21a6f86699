/*
 * Turns channel descriptions from JSON into ChannelMeta records and back. from_json goes through
 * the keys present and converts each with the helpers above it, which throw std::invalid_argument
 * for a number they cannot use. The collection builds its records in list order, and that order
 * must be kept because it is also the sample message's bit order.
 */
#include "live/channel_meta.h"

#include <fmt/format.h>

#include <QList>
#include <QString>
#include <cmath>
#include <stdexcept>

namespace dravik {
namespace {

double as_number(const nlohmann::ordered_json& value, const char* key) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        // The catalogue and some firmware write numbers as text ("10").
        const auto& text = value.get_ref<const std::string&>();
        // stod stops at the first character it cannot use, so `used` shows whether the whole text
        // was a number. "10 " passes once the blanks are skipped; "10km" falls through to the
        // throw below, as does text stod rejects.
        std::size_t used = 0;
        try {
            const double number = std::stod(text, &used);
            while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used])))
                ++used;
            if (used == text.size()) return number;
        } catch (const std::exception&) {
        }
    }
    throw std::invalid_argument(
        fmt::format("channel meta \"{}\" is not a number: {}", key, value.dump()));
}

int as_whole(const nlohmann::ordered_json& value, const char* key) {
    const double number = std::trunc(as_number(value, key));
    // The range is tested before the cast, which is undefined for a double that does not fit an
    // int. Written this way round, the test also refuses NaN.
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
        throw std::invalid_argument(
            fmt::format("channel meta \"{}\" is out of range: {}", key, value.dump()));
    return static_cast<int>(number);
}

// Null becomes empty text, and other types keep their JSON spelling, so 5 gives "5".
std::string as_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

}  // namespace

void ChannelMeta::from_json(const nlohmann::ordered_json& json) {
    if (!json.is_object())
        throw std::invalid_argument("channel meta is not an object: " + json.dump());
    // Unknown keys are passed over. Fields are set as they are met, so those before a bad value
    // keep their new content when it throws.
    for (auto it = json.begin(); it != json.end(); ++it) {
        const std::string& key = it.key();
        if (key == "nm")
            name = as_text(*it);
        else if (key == "ut")
            units = as_text(*it);
        else if (key == "min")
            min = as_number(*it, "min");
        else if (key == "max")
            max = as_number(*it, "max");
        else if (key == "prec")
            precision = as_whole(*it, "prec");
        else if (key == "sr")
            sampleRate = as_whole(*it, "sr");
        else if (key == "type")
            type = as_whole(*it, "type");
    }
}

nlohmann::ordered_json ChannelMeta::to_dict() const {
    return nlohmann::ordered_json{{"nm", name},  {"ut", units},       {"min", min},
                                  {"max", max},  {"prec", precision}, {"sr", sampleRate},
                                  {"type", type}};
}

std::string ChannelMeta::to_string() const {
    return fmt::format("ChannelMeta - {}({}) min/max ({}/{}) prec: {} sr: {}", name, units, min,
                       max, precision, sampleRate);
}

std::string ChannelMeta::filter_name(const std::string& name) {
    const QString in = QString::fromStdString(name);
    QString out;
    out.reserve(in.size());
    // Walk code points so letters outside the basic plane are kept whole.
    for (const char32_t cp : in.toUcs4()) {
        // Drops other characters without a substitute: "Speed-1 (mph)" becomes "Speed1 mph".
        if (QChar::isLetterOrNumber(cp) || cp == U' ' || cp == U'_')
            out += QString::fromUcs4(&cp, 1);
    }
    return out.toStdString();
}

const std::shared_ptr<const ChannelMeta>& ChannelMeta::unknown() {
    static const std::shared_ptr<const ChannelMeta> record =
        std::make_shared<const ChannelMeta>("Unknown");
    return record;
}

void ChannelMetaCollection::fromJson(const nlohmann::ordered_json& list) {
    // Cleared before the check, so a wrong type leaves the collection empty, not with its old
    // records.
    channel_metas.clear();
    if (!list.is_array()) throw std::invalid_argument("channel meta list is not a list");
    channel_metas.reserve(list.size());
    for (const auto& element : list) {
        auto meta = std::make_shared<ChannelMeta>();
        meta->from_json(element);
        channel_metas.push_back(std::move(meta));
    }
}

}  // namespace dravik
