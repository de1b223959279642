// The folders of a file saved for the first time (the user's settings file)
// are made: every missing level, for the user alone; what exists is left as
// it is; a file in the way is an error before anything is made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "files/missing_folders.h"
#include "support/test_files.h"

namespace tonolad {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteBytes;

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

struct FolderCase {
    const char* name;
    const char* file;              // relative to the temporary folder
    std::vector<const char*> made; // folders that must be there afterwards, mode 0700
};

class MakesTheFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(MakesTheFolder, EveryMissingLevelForTheUserAlone)
{
    const FolderCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(MakeMissingFolders(dir.File(c.file)), 0);
    for (const char* folder : c.made) {
        EXPECT_TRUE(fs::is_directory(dir.Path() / folder)) << folder;
        EXPECT_EQ(ModeOf(dir.Path() / folder), 0700u) << folder;
    }
    // The folder only: the file is the save's to write.
    EXPECT_FALSE(fs::exists(dir.File(c.file)));
}

const FolderCase kFolders[] = {
    {"the configuration folder and its own", "config/tonolad/tonolad.dat", {"config", "config/tonolad"}},
    {"its own only", "tonolad/tonolad.dat", {"tonolad"}},
    {"doubled slashes", "config//tonolad/tonolad.dat", {"config", "config/tonolad"}},
};

INSTANTIATE_TEST_SUITE_P(Paths, MakesTheFolder, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(MissingFolders, AnExistingFolderIsLeftAsItIs)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "config" / "tonolad");
    fs::permissions(dir.Path() / "config", fs::perms(0755));
    ASSERT_EQ(MakeMissingFolders(dir.File("config/tonolad/tonolad.dat")), 0);
    EXPECT_EQ(ModeOf(dir.Path() / "config"), 0755u);
}

TEST(MissingFolders, AFileInTheWayIsAnErrorAndNothingIsMadeBelowIt)
{
    TempDir dir;
    WriteBytes(dir.File("config"), "a file, not a folder");
    EXPECT_EQ(MakeMissingFolders(dir.File("config/tonolad/tonolad.dat")), ENOTDIR);
    EXPECT_TRUE(fs::is_regular_file(dir.File("config")));
}

TEST(MissingFolders, ARelativePathIsMadeInTheCurrentFolder)
{
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    const int result = MakeMissingFolders("a/b/tonolad.dat");
    const int bare = MakeMissingFolders("tonolad.dat"); // no folder to make
    fs::current_path(before);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bare, 0);
    EXPECT_TRUE(fs::is_directory(dir.Path() / "a" / "b"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a"});
}

TEST(MissingFolders, AFolderThatCannotBeMadeGivesItsErrno)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    TempDir dir;
    fs::create_directory(dir.Path() / "locked");
    fs::permissions(dir.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(MakeMissingFolders(dir.File("locked/tonolad/tonolad.dat")), EACCES);
    EXPECT_FALSE(fs::exists(dir.Path() / "locked" / "tonolad"));
}

} // namespace
} // namespace tonolad
