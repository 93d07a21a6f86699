// dravik-cli detect / send: find the logger, and talk to it.
#include <cstdio>

#include "cli/device_session.h"
#include "core/json_reader.h"

namespace dravik::cli {
namespace {

int run_detect(CliArgs& args) {
    DeviceSession session(args);
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || !rest.empty())
        return fail(
            err.empty() ? "usage: dravik-cli detect [--conn_type usb|wifi] [--port P]" : err, 2);
    // False has two causes: with session.error set, the transport could not be set up or the
    // address was refused; with it empty, no logger answered in time.
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);
    std::printf("Found %s %s on %s\n", session.version().friendlyName.c_str(),
                session.version().version_string().c_str(), session.port().c_str());
    return 0;
}

// Sends one JSON object as it stands. With --reply it waits for the message of that name and
// prints it; without, it ends once the command is handed over, so exit code 0 then says nothing
// about the logger's answer.
int run_send(CliArgs& args) {
    DeviceSession session(args);
    const auto reply_name = args.take_option("--reply");
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || rest.size() != 1)
        return fail(
            err.empty()
                ? "usage: dravik-cli send [--conn_type ...] [--port P] [--reply NAME] 'JSON'"
                : err,
            2);
    Message request;
    try {
        request = read_ordered_json(rest[0]);
    } catch (const JsonReadError& e) {
        return fail(std::string("the request must be a JSON object: ") + e.what(), 2);
    }
    // Valid JSON is not enough: [1] fails the first test and {} the second, both before detection
    // starts.
    if (!request.is_object() || request.empty())
        return fail("the request must be a JSON object", 2);
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);

    DvxApi& api = session.api();
    if (!reply_name) {
        api.sendCommand(request);
        return 0;
    }
    std::optional<Message> reply;
    std::optional<std::string> failure;
    // The request is captured by copy, so the sending function holds its own message whenever it
    // is run.
    api.executeSingle(
        DvxCmd{*reply_name, [&api, request](const DvxCmd&) { api.sendCommand(request); }},
        [&reply](const Message& r) { reply = r; },
        [&failure](const std::string& f) { failure = f; });
    // Both are optionals tested for presence, so even an empty failure text ends the wait.
    session.wait([&] { return reply || failure; }, 60000);
    if (!reply) {
        std::fprintf(stderr, "%s\n", failure.value_or("no reply").c_str());
        return 1;
    }
    // Only the reply goes to standard output, as JSON on a single line; failures go to standard
    // error.
    std::printf("%s\n", reply->dump().c_str());
    return 0;
}

CliRegistrar reg_detect("detect", "detect [--conn_type usb|wifi] [--port P]", run_detect);
CliRegistrar reg_send("send", "send [--conn_type usb|wifi] [--port P] [--reply NAME] 'JSON'",
                      run_send);

}  // namespace
}  // namespace dravik::cli
