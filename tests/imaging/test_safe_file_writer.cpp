#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "imaging/SafeFileWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::FolderNames;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace {


}  // namespace

TEST(SafeFileWriter, ReplacesTheTargetOnlyOnCommit)
{
    TempFolder folder;
    const fs::path target = folder / "out.gif";
    WriteFileBytes(target, {1, 2, 3});
    chmod(target.c_str(), 0640);

    CSafeFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(target.string(), error)) << error;
    const uint8_t bytes[] = {9, 8, 7, 6};
    ASSERT_EQ(writer.Stream().Write(bytes, 1, 4), 4u);
    // Until the commit the old file is what stands at the target.
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(writer.Commit(error)) << error;

    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"out.gif"});
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps the old file's permissions";
}

TEST(SafeFileWriter, AbandonedWriteLeavesTheOldFileAndNoPartialFile)
{
    TempFolder folder;
    const fs::path target = folder / "keep.gif";
    WriteFileBytes(target, {42});
    {
        CSafeFileWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(target.string(), error));
        writer.Stream().Write("partial", 1, 7);
        EXPECT_TRUE(fs::exists(writer.PartialPath()));
    }
    EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>{42});
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"keep.gif"});
}

TEST(SafeFileWriter, RefusesWhatCannotBeWritten)
{
    TempFolder folder;
    std::string error;
    CSafeFileWriter writer;
    EXPECT_FALSE(writer.Open((folder / "missing-folder" / "x.gif").string(), error));
    EXPECT_NE(error.find("missing-folder"), std::string::npos) << error;
    EXPECT_FALSE(writer.Open(folder.Path().string(), error));
    EXPECT_FALSE(writer.Open((folder / "").string(), error));
    EXPECT_FALSE(writer.Commit(error));
}

TEST(SafeFileWriter, ReadOnlyFolderKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempFolder folder;
    const fs::path target = folder / "old.gif";
    WriteFileBytes(target, {5});
    chmod(folder.Path().c_str(), 0500);
    CSafeFileWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(target.string(), error));
    chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>{5});
}

TEST(SafeFileWriter, StalePartialFilesOfTheTargetAreRemoved)
{
    TempFolder folder;
    const fs::path target = folder / "anim.gif";
    WriteFileBytes(folder / ".anim.gif.brelvon-partial-abc123", {1});
    WriteFileBytes(folder / ".other.gif.brelvon-partial-abc123", {1});
    WriteFileBytes(folder / "anim.gif.brelvon-partial-abc123", {1});
    EXPECT_EQ(RemoveStalePartialFiles(target.string()), 1);
    EXPECT_EQ(FolderNames(folder.Path()),
              (std::vector<std::string>{".other.gif.brelvon-partial-abc123", "anim.gif.brelvon-partial-abc123"}));
}
