/*
 * Tests for CSafeFileWriter, which writes into a partial file beside the target and puts it at the
 * target only when Commit succeeds. The target keeps its old bytes until the commit, and an
 * abandoned write leaves the old file with no partial file behind. A committed file keeps the old
 * file's permissions. A failed Open reports which action failed, on which path and why.
 * RemoveStalePartialFiles removes leftovers of one target only, and a symlink at the target
 * survives while the file it names is replaced.
 */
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

TEST(SafeFileWriter, ReplacesTheTargetOnlyOnCommit)
{
    TempFolder folder;
    const fs::path target = folder / "out.gif";
    WriteFileBytes(target, {1, 2, 3});
    // An unusual mode, so the check after the commit can tell a mode carried over from the old
    // file from one a newly made file would get.
    chmod(target.c_str(), 0640);

    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(target.string())) << writer.lastError;
    const uint8_t bytes[] = {9, 8, 7, 6};
    // Write takes an item size and count, as fwrite does, and returns the items written: 4 items
    // of 1 byte give 4.
    ASSERT_EQ(writer.Stream().Write(bytes, 1, 4), 4u);
    // Until the commit the old file is what stands at the target.
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(writer.Commit()) << writer.lastError;

    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{9, 8, 7, 6}));
    // Only the target remains, so the commit left no partial file in the folder.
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
        // The writer goes out of scope without Commit; its destruction must delete the partial
        // file and leave the target untouched.
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(target.string()));
        writer.Stream().Write("partial", 1, 7);
        // The partial file exists while writing, so its absence after the block shows that the
        // writer's destruction removed it.
        EXPECT_TRUE(fs::exists(writer.PartialPath()));
    }
    EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>{42});
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"keep.gif"});
}

TEST(SafeFileWriter, RefusesWhatCannotBeWritten)
{
    TempFolder folder;
    // The trailing slash matters: the CreateIn failure is expected to name the missing folder with
    // its slash.
    const std::string missingFolder = (folder / "missing-folder").string() + "/";
    // Each case gives a target Open must refuse, the action it reports, the path it blames and the
    // reason text: a missing folder gives the system's error text, a folder as target is refused
    // as a folder, and a trailing slash leaves no file name and no path to blame.
    struct Case {
        std::string target;
        FileAction action;
        std::string failedPath;
        std::string reason;
    } cases[] = {
        {missingFolder + "x.gif", FileAction::CreateIn, missingFolder, "No such file or directory"},
        {folder.Path().string(), FileAction::Use, folder.Path().string(), "is a folder"},
        {folder.Path().string() + "/", FileAction::Use, "", "no file name given for the animation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CSafeFileWriter writer;
        EXPECT_FALSE(writer.Open(c.target));
        EXPECT_EQ(writer.failedAction, c.action);
        EXPECT_EQ(writer.failedPath, c.failedPath);
        EXPECT_EQ(writer.lastError, c.reason);
    }
    CSafeFileWriter unopened;
    // Commit without a successful Open fails instead of replacing anything.
    EXPECT_FALSE(unopened.Commit());
}

TEST(SafeFileWriter, ReadOnlyFolderKeepsTheOldFile)
{
    // Folder permission bits do not stop root, so the refusal this test expects would not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempFolder folder;
    const fs::path target = folder / "old.gif";
    WriteFileBytes(target, {5});
    // Read and search but no write, so no partial file can be made beside the target.
    chmod(folder.Path().c_str(), 0500);
    CSafeFileWriter writer;
    EXPECT_FALSE(writer.Open(target.string()));
    // Write permission comes back so TempFolder can remove the folder afterwards.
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
    // Only the dot-prefixed partial name of anim.gif counts as stale: the one for other.gif and
    // the one without the leading dot stay, so exactly 1 is removed.
    EXPECT_EQ(RemoveStalePartialFiles(target.string()), 1);
    EXPECT_EQ(FolderNames(folder.Path()),
              (std::vector<std::string>{".other.gif.brelvon-partial-abc123", "anim.gif.brelvon-partial-abc123"}));
}

TEST(SafeFileWriter, ALinkAtTheTargetStaysAndTheFileItNamesIsReplaced)
{
    TempFolder folder;
    fs::create_directory(folder / "real");
    WriteFileBytes(folder / "real" / "anim.gif", {'o', 'l', 'd'});
    // A relative link to an existing file, a chain of two, and a link to a file not made yet.
    fs::create_symlink("real/anim.gif", folder / "link.gif");
    fs::create_symlink("link.gif", folder / "chain.gif");
    // An absolute link, unlike the two relative ones above, naming a file that does not exist yet.
    fs::create_symlink(folder / "real" / "new.gif", folder / "dangling.gif");
    struct Case {
        const char* link;
        const char* file;
    };
    for (const Case& c : {Case{"link.gif", "real/anim.gif"}, Case{"chain.gif", "real/anim.gif"}, Case{"dangling.gif", "real/new.gif"}}) {
        SCOPED_TRACE(c.link);
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open((folder / c.link).string())) << writer.lastError;
        // The partial file is made beside the file the link finally names, in real, not beside the
        // link.
        EXPECT_EQ(fs::path(writer.PartialPath()).parent_path(), folder / "real");
        // The link's first four characters are the content, so each case writes different bytes:
        // "link", "chai", "dang".
        ASSERT_EQ(writer.Stream().Write(c.link, 1, 4), 4u);
        ASSERT_TRUE(writer.Commit()) << writer.lastError;
        EXPECT_TRUE(fs::is_symlink(folder / c.link));
        EXPECT_EQ(ReadFileBytes(folder / c.file), std::vector<uint8_t>(c.link, c.link + 4));
    }
    // The dangling link's file was created by its commit, and no partial files are left in real.
    EXPECT_EQ(FolderNames(folder / "real"), (std::vector<std::string>{"anim.gif", "new.gif"}));

    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    CSafeFileWriter looped;
    // Two links naming each other resolve to no file, so Open fails and leaves the link as it was.
    EXPECT_FALSE(looped.Open((folder / "loop-a").string()));
    EXPECT_TRUE(fs::is_symlink(folder / "loop-a"));
}
