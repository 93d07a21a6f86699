// dravik-cli read-config / write-config: the logger's whole configuration to
// and from a configuration file ({"dvxCfg": {...}}, sorted keys, indent 2).
#include <cstdio>

#include "cli/device_session.h"
#include "config/dvx_config.h"
#include "core/file_util.h"

namespace dravik::cli {
namespace {

constexpr int kSequenceTimeoutMs = 180000;

int run_read_config(CliArgs& args) {
    DeviceSession session(args);
    const auto out = args.take_option("-o");
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!out || !args.positional(rest, err) || !rest.empty())
        return fail("usage: dravik-cli read-config [--conn_type ...] [--port P] -o FILE", 2);
    if (!session.detect()) return fail(session.error.empty() ? "Did not find device" : session.error);

    DvxConfig cfg;
    bool done = false;
    std::optional<std::string> failure;
    session.api().getDvxCfg(cfg, [&done](DvxConfig&) { done = true; },
                            [&failure](const std::string& detail) { failure = detail; });
    session.wait([&] { return done || failure.has_value(); }, kSequenceTimeoutMs);
    if (!done) return fail("Error reading configuration: " + failure.value_or("no reply"));
    const std::string write_error = write_file_atomically(*out, cfg.toJsonString());
    if (!write_error.empty()) return fail("cannot write " + *out + ": " + write_error);
    return 0;
}

int run_write_config(CliArgs& args) {
    DeviceSession session(args);
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || rest.size() != 1)
        return fail("usage: dravik-cli write-config [--conn_type ...] [--port P] FILE", 2);
    const auto text = read_file(rest[0]);
    if (!text) return fail("cannot read " + rest[0]);
    DvxConfig cfg;
    try {
        const auto doc = ConfigJson::parse(*text, nullptr, false);
        if (doc.is_discarded()) throw std::invalid_argument("the file is not valid JSON");
        if (!doc.is_object() || !doc.contains("dvxCfg") || !json_present(doc["dvxCfg"]))
            throw std::invalid_argument("the file holds no dvxCfg configuration");
        cfg.fromJson(doc);
    } catch (const std::exception& e) {
        return fail("Could not load configuration " + rest[0] + ": " + e.what());
    }
    cfg.set_stale(true);  // as loading a file does: the write sends everything
    if (!session.detect()) return fail(session.error.empty() ? "Did not find device" : session.error);

    bool done = false;
    std::optional<std::string> failure;
    session.api().writeDvxCfg(cfg, [&done](const Message&) { done = true; },
                              [&failure](const std::string& detail) { failure = detail; });
    session.wait([&] { return done || failure.has_value(); }, kSequenceTimeoutMs);
    if (!done) return fail("Could not write configuration:\n\n" + failure.value_or("no reply"));
    return 0;
}

CliRegistrar reg_read("read-config", "read-config [--conn_type usb|wifi] [--port P] -o FILE", run_read_config);
CliRegistrar reg_write("write-config", "write-config [--conn_type usb|wifi] [--port P] FILE", run_write_config);

}  // namespace
}  // namespace dravik::cli
