/*
 * Unpacks a ZIP archive into a folder and writes one from names and contents held in memory, both
 * through libzip. extract_zip makes two passes: the first checks names, links and sizes and
 * collects the files, the second reads and writes them, so a refused entry leaves the folder
 * untouched. write_zip only queues its entries; the archive reaches the disk in zip_close.
 */
#include "core/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <memory>

#include "core/file_util.h"
#include "core/paths.h"

namespace dravik {
namespace {

// An entry larger than this is not one of ours.
constexpr zip_uint64_t kMaxEntryBytes = 64ull * 1024 * 1024;

// zip_discard closes the handle without writing changes, which suits a reader and also drops a
// half-built archive when write_zip returns early.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::string zip_error_text(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
}

// Unix entries keep the file mode in the upper 16 bits of the external attributes: 0120777 there
// is a link, 0100644 a regular file.
bool is_link(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    return S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

}  // namespace

bool is_safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    if (name.size() > 1 && name[1] == ':') return false;
    std::size_t start = 0;
    // Looks at each part between slashes: "a/../b" is refused at its second part, while "a..b"
    // passes. After a trailing slash the last part is empty, and the loop ends behind it.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

std::string extract_zip(const std::string& zip_path, const std::string& dir) {
    int code = 0;
    ZipPtr z(zip_open(zip_path.c_str(), ZIP_RDONLY, &code));
    if (!z) return "cannot open " + zip_path + ": " + zip_error_text(code);
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    struct Entry {
        zip_uint64_t index;
        std::string name;
        zip_uint64_t size;
    };
    std::vector<Entry> files;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(z.get(), index, 0, &st) != 0)
            return zip_path + ": unreadable entry " + std::to_string(i);
        const std::string name = st.name ? st.name : "";
        if (!is_safe_entry_name(name))
            return zip_path + ": refused entry '" + name + "' (outside the folder)";
        if (is_link(z.get(), index)) return zip_path + ": refused entry '" + name + "' (a link)";
        // The link test stands above this skip, so a link named like a folder is refused too.
        // Folders are made from the parent paths of the files below, so an empty one is not
        // created.
        if (name.back() == '/') continue;  // a folder
        if (st.size > kMaxEntryBytes) return zip_path + ": entry '" + name + "' is too large";
        files.push_back({index, name, st.size});
    }
    if (!paths::ensure_dir(dir)) return "cannot create " + dir;
    for (const auto& f : files) {
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(z.get(), f.index, 0),
                                                               zip_fclose);
        if (!file) return zip_path + ": cannot read '" + f.name + "': " + zip_strerror(z.get());
        std::string content(f.size, '\0');
        zip_uint64_t got = 0;
        // zip_fread may return fewer bytes than asked for. A return of 0 before f.size bytes means
        // the data ended early; without the error the loop would not end.
        while (got < f.size) {
            const zip_int64_t n = zip_fread(file.get(), content.data() + got, f.size - got);
            if (n <= 0) return zip_path + ": cannot read '" + f.name + "'";
            got += static_cast<zip_uint64_t>(n);
        }
        const std::string target = join_path(dir, f.name);
        const auto parent = std::filesystem::path(target).parent_path().string();
        if (!paths::ensure_dir(parent)) return "cannot create " + parent;
        if (auto error = write_file_atomically(target, content); !error.empty()) return error;
    }
    return "";
}

std::string write_zip(const std::string& zip_path,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      std::int64_t mtime) {
    std::error_code ec;
    std::filesystem::remove(zip_path, ec);
    int code = 0;
    zip_t* raw = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!raw) return "cannot create " + zip_path + ": " + zip_error_text(code);
    ZipPtr z(raw);
    for (const auto& [name, content] : entries) {
        // The final 0 leaves the buffer with the caller: libzip reads the content in zip_close, so
        // the entries must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(z.get(), content.data(), content.size(), 0);
        if (!source) return zip_strerror(z.get());
        const zip_int64_t index =
            zip_file_add(z.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A successful add hands the source to the archive; after a failed one it is still ours to
        // free.
        if (index < 0) {
            zip_source_free(source);
            return std::string("cannot add ") + name + ": " + zip_strerror(z.get());
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_file_set_mtime(z.get(), i, static_cast<time_t>(mtime), 0);
        zip_file_set_external_attributes(z.get(), i, 0, ZIP_OPSYS_UNIX, (0100644u) << 16);
        zip_set_file_compression(z.get(), i, ZIP_CM_DEFLATE, 9);
    }
    // On success zip_close frees the handle, so the pointer must let go of it; on failure the
    // handle stays valid for the error text and ZipCloser.
    if (zip_close(z.get()) != 0)
        return std::string("cannot write ") + zip_path + ": " + zip_strerror(z.get());
    (void)z.release();
    return "";
}

}  // namespace dravik
