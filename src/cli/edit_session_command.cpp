// dravik-cli edit-session: renames a stored session or rewrites its notes,
// with the limits of the session editor.
#include <QString>
#include <cstdio>

#include "cli/session_args.h"
#include "store/session_text.h"

namespace dravik::cli {
namespace {

// Both options are taken out before parse_session_args reads the rest, and the texts are checked
// before the store is opened here. The stored session is then read, the given fields are replaced
// in that copy, and the whole record goes back through update_session. Wrong input ends with
// status 2, while an exception from the store is reported through fail with its default status.
constexpr const char* kUsage = "edit-session ID [--name NAME] [--notes TEXT] [--db FILE]";

int run_edit_session(CliArgs& args) {
    const auto name = args.take_option("--name");
    const auto notes = args.take_option("--notes");
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 1, session)) return *refused;
    if (!name && !notes)
        return fail(std::string("nothing to change; usage: dravik-cli ") + kUsage, 2);
    if (name && name->find_first_not_of(" \t\r\n") == std::string::npos)
        return fail("Session name required", 2);
    // Counted as the editor's fields count them.
    if (name && QString::fromStdString(*name).size() > qsizetype(SESSION_NAME_MAX))
        return fail(
            "the session name takes at most " + std::to_string(SESSION_NAME_MAX) + " characters",
            2);
    // QString::size() counts UTF-16 units: an "é" held in two UTF-8 bytes counts as one, an emoji
    // outside the basic plane as two. Empty notes pass, so --notes "" clears them.
    if (notes && QString::fromStdString(*notes).size() > qsizetype(SESSION_NOTES_MAX))
        return fail("the notes take at most " + std::to_string(SESSION_NOTES_MAX) + " characters",
                    2);
    try {
        const auto store = open_session_store(session);
        // Starting from the stored record keeps the fields that were not named on the command
        // line.
        Session record = *store->get_session_by_id(session.id);
        if (name) record.name = *name;
        if (notes) record.notes = *notes;
        store->update_session(record);
        std::printf("%lld\t%s\n", session.id, record.name.c_str());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("edit-session", kUsage, run_edit_session);

}  // namespace
}  // namespace dravik::cli
