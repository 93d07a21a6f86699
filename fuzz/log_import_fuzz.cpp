// libFuzzer target for the whole log-file import: line reader (LF, CR LF, CR),
// header and data-line parsing and gap filling into a real SQLite file. Any
// input must import or fail with an exception, never crash; an import that
// succeeds must export again, and deleting it must leave no session behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "store/datastore.h"

namespace {

struct Workspace {
    std::string dir;
    std::string log_path;
    dravik::DataStore store;

    static std::string make_dir() {
        char pattern[] = "/tmp/dravik-log-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return pattern;
    }
    // The migrations come from the source tree's resource folder.
    Workspace() : dir(make_dir()), log_path(dir + "/input.log"), store(DRAVIK_SOURCE_DIR) {
        store.open_db(dir + "/fuzz.sq3");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace ws;
    std::FILE* f = std::fopen(ws.log_path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    std::int64_t id = 0;
    try {
        id = ws.store.import_datalog(ws.log_path, "fuzz");
    } catch (const std::exception&) {
        if (!ws.store.get_sessions().empty()) std::abort();  // a failed import leaves nothing
        return 0;
    }
    std::ostringstream out;
    ws.store.export_session(id, out);
    ws.store.delete_session(id);
    if (!ws.store.get_sessions().empty()) std::abort();
    return 0;
}
