// A file's contents replaced piece by piece (FileReplacement): nothing shows
// at the target before the commit, and giving up or failing half-way leaves
// the old file and no temporary.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/replace_file.h"
#include "support/scoped_process_state.h"
#include "support/settings_checks.h"
#include "support/test_files.h"

namespace tonolad::testing {
namespace {

// Pieces of uneven sizes that add up to more than one page.
std::vector<std::string> Pieces()
{
    return {"RIFF", std::string(5000, 'a'), "", std::string(1, 'b'), std::string(70000, 'c')};
}

std::string Joined(const std::vector<std::string>& pieces)
{
    std::string all;
    for (const std::string& p : pieces)
        all += p;
    return all;
}

TEST(FileReplacement, PiecesShowOnlyAfterTheCommitAndThenWhole)
{
    TempDir dir;
    const std::string path = dir.File("out.wav");
    WriteBytes(path, "old contents");
    {
        FileReplacement out(path);
        ASSERT_EQ(out.Error(), 0);
        for (const std::string& piece : Pieces()) {
            ASSERT_EQ(out.Write(piece.data(), piece.size()), 0);
            EXPECT_EQ(ReadBytes(path), "old contents");
        }
        EXPECT_EQ(dir.Names().size(), 2u) << "the new contents go to a temporary beside the target";
        ASSERT_EQ(out.Commit(), 0);
    }
    EXPECT_EQ(ReadBytes(path), Joined(Pieces()));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
}

TEST(FileReplacement, GivingUpBeforeTheCommitLeavesTheOldFileOrNone)
{
    TempDir dir;
    const std::string existing = dir.File("existing.wav");
    WriteBytes(existing, "old contents");
    for (const std::string& path : {existing, dir.File("new.wav")}) {
        FileReplacement out(path);
        ASSERT_EQ(out.Error(), 0);
        const std::string piece(10000, 'x');
        ASSERT_EQ(out.Write(piece.data(), piece.size()), 0);
    }
    EXPECT_EQ(ReadBytes(existing), "old contents");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"existing.wav"});
}

// A write that fails half-way (a file size limit, SIGXFSZ ignored, makes
// write() fail with EFBIG) removes the temporary at once; the commit then
// only reports the failure.
TEST(FileReplacement, FailedWriteRemovesTheTemporaryAndTheCommitReportsIt)
{
    TempDir dir;
    const std::string path = dir.File("out.wav");
    WriteBytes(path, "old contents");

    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    int writeError = 0;
    int commitError = 0;
    std::vector<std::string> namesAfterFailure;
    {
        FileReplacement out(path);
        ASSERT_EQ(out.Error(), 0);
        const std::string piece(4096, 'x');
        ASSERT_EQ(out.Write(piece.data(), piece.size()), 0);
        {
            ScopedLimit limit(RLIMIT_FSIZE, 6000);
            writeError = out.Write(piece.data(), piece.size());
        }
        namesAfterFailure = dir.Names();
        commitError = out.Commit();
    }
    ::sigaction(SIGXFSZ, &saved, nullptr);

    EXPECT_EQ(writeError, EFBIG);
    EXPECT_EQ(commitError, EFBIG);
    EXPECT_EQ(namesAfterFailure, std::vector<std::string>{"out.wav"});
    EXPECT_EQ(ReadBytes(path), "old contents");
}

TEST(FileReplacement, TargetThatCannotBeReplacedFailsBeforeAnythingIsWritten)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("a directory"));
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("a directory"), EISDIR},
        {dir.File("no such directory/out.wav"), ENOENT},
    };
    for (const auto& c : cases) {
        FileReplacement out(c.path);
        EXPECT_EQ(out.Error(), c.error) << c.path;
        EXPECT_EQ(out.Write("x", 1), c.error) << c.path;
        EXPECT_EQ(out.Commit(), c.error) << c.path;
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a directory"});
}

} // namespace
} // namespace tonolad::testing
