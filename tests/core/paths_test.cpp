// Where the programs find their resource/ tree: beside them in a build tree,
// or under share/dravik when installed to any prefix.
#include "core/paths.h"

#include <gtest/gtest.h>

#include <QDir>

#include "support/test_support.h"

namespace dravik {
namespace {

TEST(Paths, TheResourceTreeIsFoundInABuildTreeAndInAnInstall) {
    test::TempDir dir;
    QDir root(QString::fromStdString(dir.path()));
    ASSERT_TRUE(root.mkpath("build/bin") && root.mkpath("build/resource"));
    ASSERT_TRUE(root.mkpath("opt/x/bin") && root.mkpath("opt/x/share/dravik/resource"));
    ASSERT_TRUE(root.mkpath("lonely/bin"));
    qunsetenv("DRAVIK_BASE_DIR");
    EXPECT_EQ(paths::resource_base_dir(dir.file("build/bin")), dir.file("build"));
    EXPECT_EQ(paths::resource_base_dir(dir.file("opt/x/bin")), dir.file("opt/x/share/dravik"));
    EXPECT_EQ(paths::resource_base_dir(dir.file("lonely/bin")), dir.file("lonely/bin"))
        << "none found: the program's own folder";
    qputenv("DRAVIK_BASE_DIR", QByteArray::fromStdString(dir.file("build")));
    EXPECT_EQ(paths::resource_base_dir(dir.file("opt/x/bin")), dir.file("build"));
    qunsetenv("DRAVIK_BASE_DIR");
}

}  // namespace
}  // namespace dravik
