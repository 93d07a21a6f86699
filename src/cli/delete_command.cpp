// dravik-cli delete: removes a stored session and all of its data.
#include <cstdio>

#include "cli/session_args.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "delete ID [--db FILE]";

int run_delete(CliArgs& args) {
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 1, session)) return *refused;
    const long long id = session.id;
    try {
        const auto store = open_session_store(session);
        store->delete_session(id);
        std::printf("Deleted session %lld\n", id);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("delete", kUsage, run_delete);

}  // namespace
}  // namespace dravik::cli
