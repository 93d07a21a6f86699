// dravik-cli decode-sample: decodes one live sample message against a channel
// metadata file, the way the data pump does, and prints name=value lines.
#include <cstdio>

#include "cli/cli_command.h"
#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/number_format.h"
#include "live/sample.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "decode-sample --meta META.json 'SAMPLE_JSON'";

int run_decode_sample(CliArgs& args) {
    const auto meta_path = args.take_option("--meta");
    if (!args.error.empty()) return fail(args.error, 2);
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err)) return fail(err, 2);
    if (!meta_path || pos.size() != 1) return fail(std::string("usage: dravik-cli ") + kUsage, 2);

    const auto meta_text = read_file(*meta_path);
    if (!meta_text) return fail("cannot read " + *meta_path);
    Sample sample;
    try {
        auto meta = read_ordered_json(*meta_text);
        // Either a saved {"meta": [...]} reply or a plain list of channel objects.
        if (meta.is_object() && meta.contains("meta")) meta = meta["meta"];
        if (!meta.is_array())
            return fail(*meta_path + ": expected a \"meta\" list or a list of channels");
        sample.metas.fromJson(meta);
    } catch (const std::exception& e) {
        return fail(*meta_path + ": " + e.what());
    }

    try {
        auto message = read_ordered_json(pos[0]);
        // Accept the whole {"s": {...}} message or just its inner object.
        if (message.is_object() && !message.contains("s"))
            message = nlohmann::ordered_json{{"s", message}};
        sample.fromJson(message);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    for (const auto& value : sample.samples)
        std::printf("%s=%s\n", value.channelMeta->name.c_str(), format_number(value.value).c_str());
    return 0;
}

CliRegistrar reg("decode-sample", kUsage, run_decode_sample);

}  // namespace
}  // namespace dravik::cli
