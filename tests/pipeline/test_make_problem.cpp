/*
 * Checks that a failed make carries a MakeProblem code beside its English reason. The first test
 * provokes each cause with real files and folders in a temporary folder and calls
 * MakeAnimationFile, hiding helper programs by pointing PATH at an empty folder where a case needs
 * that; the second shows that made and cancelled runs carry MakeProblem::None. The third hands
 * ClassifyMakeFailure failures built by hand, so the same reason words can be seen to give
 * different codes depending on the path and the action they came with.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pipeline/MakeAnimation.h"
#include "pipeline/ShapeTexts.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::WriteBmp24;
using testsupport::WriteFileBytes;

namespace {

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

ImageEntry EntryOf(const fs::path& path)
{
    // The folder part keeps a trailing slash, the form in which ImageEntry folders are given
    // throughout these tests.
    return ImageEntry{path.parent_path().string() + "/", path.filename().string()};
}

AnimationSettings SmallSettings()
{
    AnimationSettings settings;
    settings.outputWidth = 16;
    settings.outputHeight = 12;
    return settings;
}

// PATH pointing at an empty folder for the life of the object, so no helper program is found.
class NoProgramsOnPath {
public:
    explicit NoProgramsOnPath(const fs::path& emptyFolder)
    {
        const char* old = std::getenv("PATH");
        // An unset PATH is saved as an empty string, so the destructor sets PATH to empty instead
        // of removing it.
        saved = old ? old : "";
        setenv("PATH", emptyFolder.c_str(), 1);
    }
    ~NoProgramsOnPath() { setenv("PATH", saved.c_str(), 1); }

private:
    std::string saved;
};

}  // namespace

// Real makes that fail: each failure comes back with the code of what went wrong, while the
// reason keeps the English words the CLI prints.
TEST(MakeProblem, FailedMakesCarryTheCodeOfTheirCause)
{
    TempFolder folder;
    const fs::path good = folder / "good.bmp";
    // An 8 by 6 picture, left half red and right half green; its bytes cut to 60 make the damaged
    // case.
    WriteBmp24(good, 8, 6, [](int x, int) { return x < 4 ? 0xFF0000u : 0x00FF00u; });
    WriteFileBytes(folder / "notes.png", Bytes("no picture here"));
    std::vector<uint8_t> truncated = testsupport::ReadFileBytes(good);
    truncated.resize(60);
    WriteFileBytes(folder / "cut.bmp", truncated);
    // notes.mp4 holds only text and is used as a clip entry, so it is judged by the clip reader
    // and not by the picture decoders.
    WriteFileBytes(folder / "notes.mp4", Bytes("no video here"));
    // A folder with a GIF name serves as a target that cannot be written as a file; the empty
    // folder serves as a picture entry that cannot be opened.
    fs::create_directory(folder / "a folder.gif");
    fs::create_directory(folder / "empty");

    ImageEntry clip = EntryOf(folder / "notes.mp4");
    clip.clip = ClipRange{};
    MakeOptions crop;
    // A 4 by 4 crop placed at 100,100 lies wholly outside the 8 by 6 picture, which leaves nothing
    // to make a frame from.
    crop.shape.crop = *ReadCropText("4x4+100+100");
    MakeOptions tinyGif;
    tinyGif.quality.level = 50;
    // A 20-byte limit at level 50 is expected to fail in both formats; the WebP options copy the
    // GIF ones and change only the format.
    tinyGif.quality.maxFileBytes = 20;
    MakeOptions tinyWebp = tinyGif;
    tinyWebp.format = OutputFormat::Webp;
    MakeOptions mp4;
    mp4.format = OutputFormat::Mp4;

    struct Case {
        const char* name;
        std::vector<ImageEntry> entries;
        fs::path target;
        MakeOptions options;
        MakeProblem problem;
        // Only the ffmpeg case sets this, and PATH stays changed only for the length of its make.
        bool withoutPrograms = false;
    };
    const Case cases[] = {
        {"empty list", {}, folder / "out.gif", {}, MakeProblem::NoPictures},
        {"missing folder", {EntryOf(good)}, folder / "gone" / "out.gif", {}, MakeProblem::NoSuchFolder},
        {"target is a folder", {EntryOf(good)}, folder / "a folder.gif", {}, MakeProblem::IsAFolder},
        {"missing picture", {EntryOf(good), EntryOf(folder / "missing.png")}, folder / "out.gif", {},
         MakeProblem::PictureCannotOpen},
        {"picture is a folder", {EntryOf(folder / "empty")}, folder / "out.gif", {}, MakeProblem::PictureCannotOpen},
        {"no picture", {EntryOf(folder / "notes.png")}, folder / "out.gif", {}, MakeProblem::NotAPicture},
        {"damaged picture", {EntryOf(folder / "cut.bmp")}, folder / "out.gif", {}, MakeProblem::PictureDamaged},
        {"crop outside", {EntryOf(good)}, folder / "out.gif", crop, MakeProblem::CropLeftNothing},
        {"GIF size limit", {EntryOf(good)}, folder / "out.gif", tinyGif, MakeProblem::OverSizeLimit},
        {"WebP size limit", {EntryOf(good)}, folder / "out.webp", tinyWebp, MakeProblem::OverSizeLimit},
        {"not a clip", {clip}, folder / "out.gif", {}, MakeProblem::ClipUnreadable},
        {"no ffmpeg", {EntryOf(good)}, folder / "out.mp4", mp4, MakeProblem::ProgramMissing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeResult result;
        {
            // The inner braces end the optional's life right after the make, so PATH is restored
            // before the checks run and before the next case starts.
            std::optional<NoProgramsOnPath> noPrograms;
            if (c.withoutPrograms) noPrograms.emplace(folder / "empty");
            result = MakeAnimationFile(c.entries, SmallSettings(), c.target.string(), {}, c.options);
        }
        ASSERT_FALSE(result.ok);
        ASSERT_FALSE(result.cancelled);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(result.problem, c.problem) << result.failedPath << ": " << result.reason;
    }
}

TEST(MakeProblem, MadeAndCancelledMakesCarryNoCode)
{
    TempFolder folder;
    const fs::path good = folder / "good.bmp";
    WriteBmp24(good, 8, 6, [](int, int) { return 0x336699u; });
    const MakeResult made = MakeAnimationFile({EntryOf(good)}, SmallSettings(), (folder / "out.gif").string());
    ASSERT_TRUE(made.ok) << made.reason;
    EXPECT_EQ(made.problem, MakeProblem::None);
    // A callback that always answers false cancels the run, and a cancel is not a problem, so its
    // code is None as well.
    const MakeResult cancelled = MakeAnimationFile({EntryOf(good), EntryOf(good)}, SmallSettings(),
                                                   (folder / "stopped.gif").string(), [](int, int) { return false; });
    ASSERT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.problem, MakeProblem::None);
}

// The reasons that no test here can provoke (a full or read-only disk, a refused folder under
// root, a picture that failed once and reads now): the words strerror and the decoders give, on
// the target or on a source.
TEST(MakeProblem, SystemReasonsOfTheTargetAndOfASource)
{
    TempFolder folder;
    const std::string target = "/out/anim.gif";
    // The source exists and reads, and /out is never created: ClassifyMakeFailure gets the source
    // list and the target only to match the failed path against them.
    const ImageEntry source = EntryOf(folder / "a.bmp");
    WriteBmp24(folder / "a.bmp", 4, 4, [](int, int) { return 0x808080u; });
    struct Case {
        std::string reason;
        FileAction action;
        std::string path;
        MakeProblem problem;
    };
    const Case cases[] = {
        {std::strerror(EACCES), FileAction::CreateIn, "/out", MakeProblem::NoPermission},
        {std::strerror(ENOSPC), FileAction::Write, target, MakeProblem::DiskFull},
        {"the disk did not take all bytes", FileAction::Write, target, MakeProblem::DiskFull},
        {std::strerror(EROFS), FileAction::Replace, target, MakeProblem::ReadOnlyDisk},
        {std::strerror(EIO), FileAction::Write, target, MakeProblem::DiskError},
        {"out of memory", FileAction::Use, {}, MakeProblem::OutOfMemory},
        {"out of memory", FileAction::Use, source.FullPath(), MakeProblem::OutOfMemory},
        {"RASTER_MAX_MEMORY exceeded", FileAction::Use, source.FullPath(), MakeProblem::PictureTooBig},
        {std::strerror(EACCES), FileAction::Use, source.FullPath(), MakeProblem::PictureCannotOpen},
        {"a writer's own complaint", FileAction::Write, target, MakeProblem::Other},
        {"a writer's own complaint", FileAction::Use, {}, MakeProblem::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason + " at " + c.path);
        EXPECT_EQ(ClassifyMakeFailure(MakeResult::Failed(c.path, c.reason, c.action), {source}, target), c.problem);
    }
}
