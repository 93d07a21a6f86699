// The README and the docs it links: every picture they name is there (a PNG
// made by scripts/pictures), and every local link leads to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/test_support.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

TEST(Readme, EveryPictureAndLocalLinkItNamesIsThere) {
    const fs::path root = test::resource_base();
    int pictures = 0;
    for (const char* page : {"README.md", "docs/cli.md", "docs/ui.md", "docs/development.md"}) {
        const fs::path file = root / page;
        ASSERT_TRUE(fs::exists(file)) << page;
        const std::string text = test::read_text(file.string());
        const std::regex link(R"(\]\(([^)#\s]+)\))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
             it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1];
            if (target.rfind("http", 0) == 0) continue;
            const fs::path path = (file.parent_path() / target).lexically_normal();
            EXPECT_TRUE(fs::exists(path)) << page << " names " << target;
            if (path.extension() == ".png" && fs::exists(path)) {
                ++pictures;
                EXPECT_EQ(test::read_text(path.string()).substr(1, 3), "PNG") << target;
            }
        }
    }
    EXPECT_GE(pictures, 5) << "the README's first ten minutes have a picture each";
}

}  // namespace
}  // namespace dravik
