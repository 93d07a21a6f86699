// dravik-cli read-config / write-config: the logger's whole configuration to
// and from a configuration file ({"dvxCfg": {...}, "app_prefs": {...}},
// sorted keys, indent 2). write-config sends dvxCfg and leaves the
// preferences alone; with --verify it reads the written sections back and
// exits 1 on any difference.
#include <cstdio>

#include "cli/device_session.h"
#include "config/config_changes.h"
#include "config/config_fields.h"
#include "config/config_file.h"
#include "core/file_util.h"
#include "core/logging.h"

namespace dravik::cli {
namespace {

// Each wait gets its own three minutes, so write-config --verify can spend up to nine after
// detection: capabilities, write, then the read back.
constexpr int kSequenceTimeoutMs = 180000;

// Reads the logger's whole configuration into `cfg`; false with `error` set on failure.
bool read_whole_config(DeviceSession& session, DvxConfig& cfg, std::string& error) {
    bool done = false;
    std::optional<std::string> failure;
    session.api().getDvxCfg(
        cfg, [&done](DvxConfig&) { done = true; },
        [&failure](const std::string& detail) { failure = detail; });
    // The callbacks only set the two locals, and this wait ends on the first of them. If time runs
    // out neither is set, and the error becomes "no reply".
    session.wait([&] { return done || failure.has_value(); }, kSequenceTimeoutMs);
    if (!done) error = failure.value_or("no reply");
    return done;
}

// The session and take_option() take their options first, so whatever positional() then collects
// is a stray argument and gets the usage text. Argument errors end with code 2 before any search
// for the logger.
int run_read_config(CliArgs& args) {
    DeviceSession session(args);
    const auto out = args.take_option("-o");
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!out || !args.positional(rest, err) || !rest.empty())
        return fail("usage: dravik-cli read-config [--conn_type ...] [--port P] -o FILE", 2);
    // api() dereferences a pointer that detect() creates, so nothing may use it before this
    // succeeds. An empty session.error means the pass ran but no logger was found.
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);

    DvxConfig cfg;
    std::string error;
    // The output file is written only after a complete read, so a failed read never reaches
    // write_dvx_file().
    if (!read_whole_config(session, cfg, error))
        return fail("Error reading configuration: " + error);
    // The same file as the configuration screen's "Save": with the exported
    // preferences, owner-only.
    const std::string write_error =
        write_dvx_file(*out, cfg, ConfigJson::parse(session.prefs().export_prefs().dump()));
    if (!write_error.empty()) return fail("cannot write " + *out + ": " + write_error);
    return 0;
}

// The connected logger's capabilities, read fresh: a file is checked against
// what this logger has, not what the file says.
std::optional<Capabilities> read_capabilities(DeviceSession& session, std::string& error) {
    std::optional<Message> reply;
    std::optional<std::string> failure;
    session.api().get_capabilities([&reply](const Message& m) { reply = m; },
                                   [&failure](const std::string& detail) { failure = detail; });
    session.wait([&] { return reply.has_value() || failure.has_value(); }, kSequenceTimeoutMs);
    if (!reply) {
        error = "Could not read the logger's capabilities: " + failure.value_or("no reply");
        return std::nullopt;
    }
    Capabilities caps;
    try {
        // A reply without "capabilities" is handed on as an empty object. The version comes from
        // the detection pass, which must have succeeded by now.
        caps.from_json_dict(reply->value("capabilities", Message::object()), &session.version());
    } catch (const std::exception& e) {
        error = std::string("The logger's capabilities are malformed: ") + e.what();
        return std::nullopt;
    }
    return caps;
}

// Reads the configuration back after a write and compares the written
// sections; returns the differences, one line each.
std::vector<std::string> verify_written(DeviceSession& session, const ConfigJson& sent,
                                        std::string& error) {
    DvxConfig back;
    if (!read_whole_config(session, back, error)) {
        // The empty list returned here looks just like "no differences", so the caller has to test
        // error before the list.
        error = "Could not read the configuration back: " + error;
        return {};
    }
    return written_differences(sent, back.toJson()["dvxCfg"]);
}

int run_write_config(CliArgs& args) {
    DeviceSession session(args);
    const bool verify = args.take_flag("--verify");
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || rest.size() != 1)
        return fail("usage: dravik-cli write-config [--conn_type ...] [--port P] [--verify] FILE",
                    2);
    const std::string& path = rest[0];
    const std::string refused = "Could not load configuration " + path + ": ";
    std::string error;
    // The file is read before the logger is looked for, so an unreadable one is refused without
    // any traffic.
    const auto doc = read_config_file(path, error);
    if (!doc) return fail(refused + error);

    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);
    const auto caps = read_capabilities(session, err);
    if (!caps) return fail(err);
    DvxConfig cfg;
    // apply_config_file() receives only the document, cfg and the warnings list, so the logger's
    // version and capabilities must be in cfg before the call.
    cfg.versionConfig = session.version();
    cfg.capabilities = *caps;
    std::vector<std::string> warnings;
    error = apply_config_file(*doc, cfg, warnings);
    // Warnings are printed before the error is tested, so they appear even when the file is
    // refused.
    for (const auto& warning : warnings)
        std::fprintf(stderr, "dravik-cli: warning: %s\n", warning.c_str());
    if (!error.empty()) return fail(refused + "nothing was sent.\n" + error);

    // Taken before the write starts, so the later comparison rests on what was due to be sent,
    // whatever the write does to cfg.
    const ConfigJson sent = cfg.stale_document()["dvxCfg"];
    bool done = false;
    std::optional<std::string> failure;
    session.api().writeDvxCfg(
        cfg, [&done](const Message&) { done = true; },
        [&failure](const std::string& detail) { failure = detail; });
    session.wait([&] { return done || failure.has_value(); }, kSequenceTimeoutMs);
    if (!done) return fail("Could not write configuration:\n\n" + failure.value_or("no reply"));
    if (!verify) return 0;
    // Success of the write is already known here; this second full read decides whether the values
    // are really held. A failure to read back is reported through err, apart from a mismatch.
    const auto differences = verify_written(session, sent, err);
    if (!err.empty()) return fail(err);
    if (differences.empty()) return 0;
    std::string report = "the logger does not hold what was written:";
    // One heading line, then one line per difference: two differences make a report of three
    // lines, which goes both to the log and to fail().
    for (const auto& line : differences) report += "\n" + line;
    log::warning("dravik-cli: {}", report);
    return fail(report);
}

CliRegistrar reg_read("read-config", "read-config [--conn_type usb|wifi] [--port P] -o FILE",
                      run_read_config);
CliRegistrar reg_write("write-config",
                       "write-config [--conn_type usb|wifi] [--port P] [--verify] FILE",
                       run_write_config);

}  // namespace
}  // namespace dravik::cli
