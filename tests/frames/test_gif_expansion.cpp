/*
 * Tests how chosen files and folders become list entries. A file's name decides whether it is a
 * still, a GIF or skipped. ExpandGif decodes a GIF of more than one frame into one composed file
 * per frame, inside a private folder that a TempFrameFiles object owns, lists and removes. Folders
 * are opened into their usable files in name order. Most GIFs are made on the spot with giflib so
 * their frame colours are known, and the clean-up checks require the base folder to be empty once
 * TempFrameFiles ends or is told to delete.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <gif_lib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frames/FolderInputs.h"
#include "frames/GifExpansion.h"
#include "imaging/ByteStream.h"
#include "imaging/PathParts.h"
#include "imaging/Raster.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempFolder;

namespace {

// Writes a GIF with `frames` full-screen frames of 8 × 6 pixels; frame k is filled with index k.
void WriteFlatFramesGif(const fs::path& path, int frames)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    // Colour i is red i*16, green 255 - i*16 and blue i*5, so a frame's index can be checked
    // through the pixel colour read back later. Index 10, for example, gives red 160, green 95 and
    // blue 50.
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = GifColorType{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    EGifSetGifVersion(gif, true);
    // The screen is 8 × 6 with a colour resolution of 4, background index 0 and the 16-entry
    // global table. Each frame then covers the whole screen and has no local table.
    ASSERT_EQ(EGifPutScreenDesc(gif, 8, 6, 4, 0, map), GIF_OK);
    for (int k = 0; k < frames; ++k) {
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 8, 6, false, nullptr), GIF_OK);
        // Because the index is k % 16, frames past 15 repeat colours, and the long tests work this
        // into their expected values.
        std::vector<GifPixelType> line(8, GifPixelType(k % 16));
        for (int y = 0; y < 6; ++y)
            ASSERT_EQ(EGifPutLine(gif, line.data(), 8), GIF_OK);
    }
    GifFreeMapObject(map);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

// Keeps only the file names, so order and numbering can be compared without the folders.
std::vector<std::string> Names(const std::vector<ImageEntry>& entries)
{
    std::vector<std::string> names;
    for (const ImageEntry& entry : entries)
        names.push_back(entry.fileName);
    return names;
}

}  // namespace

TEST(ChosenFiles, AcceptedByTheEndingOfTheirNames)
{
    struct Case {
        const char* name;
        ChosenFileKind kind;
    };
    // Endings are matched without regard to case and only as the last dot part. ".gif" alone
    // counts as a GIF, while "a.gi", "gif", "xjpeg", "x.jpegs" and "x.tiff.txt" are skipped.
    const Case cases[] = {
        {"a.bmp", ChosenFileKind::Still},   {"A.BMP", ChosenFileKind::Still},  {"x.Jpg", ChosenFileKind::Still},
        {"x.tif", ChosenFileKind::Still},   {"x.png", ChosenFileKind::Still},  {"PIC.GIF", ChosenFileKind::Gif},
        {".gif", ChosenFileKind::Gif},      {"photo.jpeg", ChosenFileKind::Still},
        {"PHOTO.JPE", ChosenFileKind::Still}, {"scan.TIFF", ChosenFileKind::Still},
        {"a.gi", ChosenFileKind::Skipped}, {"gif", ChosenFileKind::Skipped}, {"notes.txt", ChosenFileKind::Skipped},
        {"x.jpegs", ChosenFileKind::Skipped}, {"xjpeg", ChosenFileKind::Skipped}, {"x.tiff.txt", ChosenFileKind::Skipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KindOfChosenFile(c.name), c.kind);
    }
}

TEST(GifExpansion, SingleFrameAndNonGifFilesStandForThemselves)
{
    TempFolder source;
    TempFolder base;
    TempFrameFiles temp(base.Path().string());
    fs::copy_file(testsupport::DecoderFixture("gif_global_table.gif"), source / "one.gif");
    fs::copy_file(testsupport::DecoderFixture("png_rgb_8bit.png"), source / "really-png.gif");
    // The file starts like a GIF but cannot be decoded, as the direct DecodeGifFrames call below
    // confirms.
    testsupport::WriteFileBytes(source / "broken.gif", {'G', 'I', 'F', '8', '9', 'a', 1});

    const std::string folder = source.Path().string() + "/";
    // A one-frame GIF, and a file holding other data under a .gif name, each come back as the
    // single entry they were.
    EXPECT_EQ(ExpandGif(folder, "one.gif", temp).entries, (std::vector<ImageEntry>{{folder, "one.gif"}}));
    EXPECT_EQ(ExpandGif(folder, "really-png.gif", temp).entries, (std::vector<ImageEntry>{{folder, "really-png.gif"}}));

    // A refusal carries the GIF decoder's own reason, or the system's when the file cannot be opened.
    CFileStream brokenStream;
    ASSERT_TRUE(brokenStream.OpenStream(folder + "broken.gif", "rb"));
    int frameCount = 0;
    std::string decoderReason;
    // The broken file's reason is taken straight from DecodeGifFrames, so ExpandGif must pass the
    // decoder's text through unchanged.
    ASSERT_FALSE(DecodeGifFrames(brokenStream, [](CRaster&, int) { return true; }, frameCount, decoderReason));
    struct Refusal {
        const char* file;
        std::string reason;
    };
    for (const Refusal& r : {Refusal{"broken.gif", decoderReason}, Refusal{"missing.gif", "No such file or directory"}}) {
        SCOPED_TRACE(r.file);
        const GifExpansionResult refused = ExpandGif(folder, r.file, temp);
        EXPECT_TRUE(refused.entries.empty());
        EXPECT_EQ(refused.failedPath, folder + r.file);
        EXPECT_FALSE(r.reason.empty());
        EXPECT_EQ(refused.reason, r.reason);
    }
    // No frames were written, so TempFrameFiles lists nothing and the base folder stays empty.
    EXPECT_TRUE(temp.Paths().empty());
    EXPECT_TRUE(fs::is_empty(base.Path())) << "nothing is written for GIFs that stand for themselves";
}

TEST(GifExpansion, FramesBecomeComposedFrameFilesInAPrivateFolder)
{
    TempFolder source;
    TempFolder base;
    fs::copy_file(testsupport::DecoderFixture("gif_anim_dispose1_offsets.gif"), source / "Anim.GIF");
    const std::string folder = source.Path().string() + "/";
    std::string privateFolder;
    {
        // This TempFrameFiles lives only inside the braces, so the check after them sees what its
        // end removes.
        TempFrameFiles temp(base.Path().string());
        const std::vector<ImageEntry> entries = ExpandGif(folder, "Anim.GIF", temp).entries;
        // Frame files keep the source's stem as written, add _frameN and take a lower-case .gif
        // ending.
        ASSERT_EQ(Names(entries), (std::vector<std::string>{"Anim_frame0.gif", "Anim_frame1.gif", "Anim_frame2.gif",
                                                             "Anim_frame3.gif"}));
        privateFolder = entries[0].folder;
        // The private folder must begin with the base folder's path, that is, lie inside the base
        // given to TempFrameFiles.
        EXPECT_EQ(privateFolder.rfind(base.Path().string(), 0), 0u);
        struct stat info;
        ASSERT_EQ(stat(privateFolder.c_str(), &info), 0);
        // Only the owner may read, write or enter the private folder.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(temp.Paths().size(), 4u);
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(entries[j].folder, privateFolder);
            // Paths() lists the frame files in the order they were written, matching the entries
            // one by one.
            EXPECT_EQ(temp.Paths()[j], entries[j].FullPath());
            CRaster frame;
            ASSERT_TRUE(frame.LoadFile(entries[j].FullPath(), kFormatGif)) << frame.lastError;
            EXPECT_EQ(frame.frameCount, 1);
            const auto expected = testsupport::ReadPpm(testsupport::DecoderFixture(
                "expected/gif_anim_dispose1_offsets.frame" + std::to_string(j) + ".ppm"));
            // Each written frame must match the expected composed picture with a largest channel
            // difference of 0.
            EXPECT_EQ(testsupport::MaxChannelDifference(testsupport::PictureOf(frame), expected), 0);
        }
    }
    EXPECT_FALSE(fs::exists(privateFolder)) << "the files and the private folder go with the list";
}

TEST(GifExpansion, TwelveFramesAreNumberedWithoutLeadingZeros)
{
    TempFolder source;
    TempFolder base;
    WriteFlatFramesGif(source / "Loop.gif", 12);
    TempFrameFiles temp(base.Path().string());
    const std::vector<ImageEntry> entries = ExpandGif(source.Path().string() + "/", "Loop.gif", temp).entries;
    ASSERT_EQ(entries.size(), 12u);
    // Numbers carry no leading zeros, so the name takes a second digit only from frame 10 on.
    EXPECT_EQ(entries[9].fileName, "Loop_frame9.gif");
    EXPECT_EQ(entries[10].fileName, "Loop_frame10.gif");
    EXPECT_EQ(entries[11].fileName, "Loop_frame11.gif");
    for (int j = 0; j < 12; ++j) {
        CRaster frame;
        ASSERT_TRUE(frame.LoadFile(entries[j].FullPath(), kFormatGif));
        // Frame j was filled with index j, so pixel 3,3 must show colour j. The quad lists blue,
        // green, red, so j = 10 gives {50, 95, 160, 0}.
        EXPECT_EQ(frame.RawPixelColour(3, 3), (RGBQuad{uint8_t(j * 5), uint8_t(255 - j * 16), uint8_t(j * 16), 0}));
    }
}

TEST(GifExpansion, SameGifTwiceSharesFilesAndAnotherSourceIsKeptApart)
{
    TempFolder first;
    TempFolder second;
    TempFolder base;
    WriteFlatFramesGif(first / "Anim.gif", 3);
    WriteFlatFramesGif(second / "Anim.gif", 2);
    const std::string firstFolder = first.Path().string() + "/";
    const std::string secondFolder = second.Path().string() + "/";

    TempFrameFiles temp(base.Path().string());
    const auto a = ExpandGif(firstFolder, "Anim.gif", temp).entries;
    const auto again = ExpandGif(firstFolder, "Anim.gif", temp).entries;
    EXPECT_EQ(a, again);
    // The entries of the two expansions are equal, and Paths counts six after two expansions of
    // three frames each.
    EXPECT_EQ(temp.Paths().size(), 6u);

    const auto other = ExpandGif(secondFolder, "Anim.gif", temp).entries;
    ASSERT_EQ(Names(other), (std::vector<std::string>{"Anim_frame0.gif", "Anim_frame1.gif"}));
    // A second GIF with the same name in another folder gets a different folder from the first.
    EXPECT_NE(other[0].folder, a[0].folder) << "the earlier entries still name their own frame files";
    CRaster frame;
    // The first GIF's last frame must still load after the second expansion.
    ASSERT_TRUE(frame.LoadFile(a[2].FullPath(), kFormatGif));

    fs::remove(a[1].FullPath());  // a file deleted by hand is skipped at clean-up
    const std::string privateFolder = temp.Folder();
    // Clean-up carries on past the file removed by hand and still removes the folder, leaving the
    // base empty.
    temp.DeleteTempFrameFiles();
    EXPECT_TRUE(temp.Paths().empty());
    EXPECT_FALSE(fs::exists(privateFolder));
    EXPECT_TRUE(fs::is_empty(base.Path()));
}

TEST(GifExpansion, ChosenPathsKeepTheirOrderWithGifFramesInPlace)
{
    TempFolder source;
    TempFolder base;
    WriteFlatFramesGif(source / "Anim.gif", 2);
    const std::string folder = source.Path().string() + "/";
    TempFrameFiles temp(base.Path().string());
    std::vector<SkippedFile> skipped;
    const auto entries = EntriesForChosenPaths(
        {folder + "b.jpg", folder + "Anim.gif", folder + "notes.txt", folder + "c.PNG", folder + "bad.gif"}, temp,
        &skipped);
    // The chosen order is kept: the GIF's two frames take its place, and skipped files drop out.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"b.jpg", "Anim_frame0.gif", "Anim_frame1.gif", "c.PNG"}));
    ASSERT_EQ(skipped.size(), 2u);
    // notes.txt is refused by its name. bad.gif, which does not exist, is refused with the
    // system's error text.
    EXPECT_EQ(skipped[0].path, folder + "notes.txt");
    EXPECT_EQ(skipped[0].reason, kNotAnImageName);
    EXPECT_EQ(skipped[1].path, folder + "bad.gif");
    EXPECT_EQ(skipped[1].reason, "No such file or directory");
    // A bare name splits to an empty folder, and a file at the root splits to "/".
    EXPECT_EQ(SplitPath("b.png").folder, "");
    EXPECT_EQ(SplitPath("/b.png").folder, "/");
}

TEST(GifExpansion, ThousandsOfFramesAreWrittenWithOnlyAFewPicturesAlive)
{
    constexpr int kFrames = 3000;
    TempFolder source;
    TempFolder base;
    WriteFlatFramesGif(source / "Long.gif", kFrames);
    TempFrameFiles temp(base.Path().string());
    // The peak is reset and the live count noted, so only the pixel blocks made during the
    // expansion are counted.
    CRaster::ResetPeakLivePixelBlocks();
    const size_t liveBefore = CRaster::LivePixelBlocks();
    const std::vector<ImageEntry> entries = ExpandGif(source.Path().string() + "/", "Long.gif", temp).entries;
    // The canvas, the frame handed over, the first frame held until the second arrives, and
    // what the single-image save makes while it writes.
    EXPECT_LE(CRaster::PeakLivePixelBlocks() - liveBefore, 4u);
    // Every block made for the expansion must be released by its end.
    EXPECT_EQ(CRaster::LivePixelBlocks(), liveBefore);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(temp.Paths().size(), static_cast<size_t>(kFrames));
    // Frames are checked at both ends and in the middle. 1234 % 16 is 2, so that frame's pixel
    // must hold {10, 223, 32, 0}.
    for (int j : {0, 1, 1234, kFrames - 1}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(entries[j].fileName, "Long_frame" + std::to_string(j) + ".gif");
        CRaster frame;
        ASSERT_TRUE(frame.LoadFile(entries[j].FullPath(), kFormatGif)) << frame.lastError;
        const int k = j % 16;
        EXPECT_EQ(frame.RawPixelColour(7, 5), (RGBQuad{uint8_t(k * 5), uint8_t(255 - k * 16), uint8_t(k * 16), 0}));
    }
}

TEST(GifExpansion, DamagedAndTooLargeGifsAreSkippedAndTheirFilesGoWithTheList)
{
    TempFolder source;
    WriteFlatFramesGif(source / "Whole.gif", 4);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(source / "Whole.gif");
    bytes.resize(bytes.size() - 6);  // into the last frame's data
    testsupport::WriteFileBytes(source / "Cut.gif", bytes);
    // frameBlock comes to 1112 bytes, and each ceiling below is set to just under, or exactly at,
    // a multiple of it.
    const uint64_t frameBlock = 40 + 256 * 4 + 8 * 6;

    struct Case {
        const char* file;
        uint64_t composedMaxBytes;
        size_t writtenBeforeTheStop;
        const char* reasonPart;
    };
    // With a ceiling of 4 × 1112 - 1 = 4447, three frames (3336 bytes) fit and the fourth would
    // make 4448, so three are written. At 2223 the second frame already passes the ceiling. The
    // check after the loop shows that a ceiling of exactly 4448 lets all four through.
    const Case cases[] = {
        {"Cut.gif", kGifDecodedFramesMaxMemory, 3, "GIF"},
        {"Whole.gif", 4 * frameBlock - 1, 3, "too large"},  // the fourth frame passes the ceiling
        {"Whole.gif", 2 * frameBlock - 1, 0, "too large"},  // the second: the first is not written yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " under " + std::to_string(c.composedMaxBytes));
        // Each case gets its own base folder, so its clean-up can be checked as empty.
        TempFolder base;
        TempFrameFiles temp(base.Path().string());
        const GifExpansionResult refused = ExpandGif(source.Path().string() + "/", c.file, temp, c.composedMaxBytes);
        // A stopped expansion returns no entries, even for the frames it managed to write.
        EXPECT_TRUE(refused.entries.empty());
        EXPECT_NE(refused.reason.find(c.reasonPart), std::string::npos) << refused.reason;
        EXPECT_EQ(temp.Paths().size(), c.writtenBeforeTheStop);
        for (const std::string& path : temp.Paths())
            EXPECT_TRUE(fs::exists(path)) << "the frames written before the stop are listed for clean-up";
        temp.DeleteTempFrameFiles();
        EXPECT_TRUE(fs::is_empty(base.Path()));
    }
    TempFolder base;
    TempFrameFiles temp(base.Path().string());
    EXPECT_EQ(ExpandGif(source.Path().string() + "/", "Whole.gif", temp, 4 * frameBlock).entries.size(), 4u);
}

TEST(GifExpansion, FoldersOfKilledRunsAreRemovedAtTheNextStart)
{
    TempFolder base;
    // The child exits at once and is reaped, so its process id names a run that is no longer
    // alive.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    // Makes a folder named with the frame-folder prefix, the given process id and tail, sets its
    // mode, and puts one frame file inside.
    const auto folderNamed = [&](const std::string& pid, const std::string& tail, mode_t mode) {
        const fs::path folder = base / ("brelvon-frames-" + pid + "-" + tail);
        fs::create_directory(folder);
        chmod(folder.c_str(), mode);
        testsupport::WriteFileBytes(folder / "Anim_frame0.gif", {1});
        return folder;
    };
    const fs::path stale = folderNamed(dead, "abcdef", 0700);
    fs::create_directory(stale / "1");
    testsupport::WriteFileBytes(stale / "1" / "Anim_frame0.gif", {2});
    const fs::path withOtherFile = folderNamed(dead, "ghijkl", 0700);
    testsupport::WriteFileBytes(withOtherFile / "notes.txt", {3});
    // Process id 1 belongs to a running process, so this folder counts as live.
    const fs::path live = folderNamed("1", "mnopqr", 0700);
    const fs::path notPrivate = folderNamed(dead, "stuvwx", 0755);
    TempFolder elsewhere;
    testsupport::WriteFileBytes(elsewhere / "keep.gif", {4});
    // A link named like a stale folder points at an unrelated folder that holds a GIF.
    fs::create_directory_symlink(elsewhere.Path(), base / ("brelvon-frames-" + dead + "-link00"));

    // Creating TempFrameFiles does the sweep. A dead run's folder of mode 0700 loses its frame
    // files, including nested ones, and goes entirely when nothing else is left. Other files, live
    // runs, folders open to others and links are left alone.
    TempFrameFiles temp(base.Path().string());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(withOtherFile / "notes.txt")) << "only frame files are removed";
    EXPECT_FALSE(fs::exists(withOtherFile / "Anim_frame0.gif"));
    EXPECT_TRUE(fs::exists(live / "Anim_frame0.gif")) << "a running program's folder stays";
    EXPECT_TRUE(fs::exists(notPrivate / "Anim_frame0.gif"));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.gif")) << "links are not followed";
}

TEST(FolderInputs, NameOrderComparesDigitRunsByValueAndLettersWithoutCase)
{
    // Each name comes strictly before the next one.
    const std::vector<std::string> ordered = {
        "a.png", "B.png", "frame1.png", "frame2.png", "frame9.png", "Frame010.png", "frame10.png",
        "frame10b.png", "frame100.png", "frame9999999999999999999999.png", "frame10000000000000000000000.png",
        "z.png",
    };
    // Every pair is checked, including each name against itself, so the order must be strict. The
    // last two digit runs are past 64-bit range and still compare by value, and Frame010 must come
    // before frame10 even though both read as 10.
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            SCOPED_TRACE(ordered[i] + " vs " + ordered[j]);
            EXPECT_EQ(ComesBeforeInNameOrder(ordered[i], ordered[j]), i < j);
        }
    }
}

TEST(FolderInputs, AFolderGivesItsUsableFilesInNameOrderInPlace)
{
    TempFolder source;
    TempFolder base;
    const fs::path shots = source / "shots";
    fs::create_directories(shots / "sub.png");  // a folder named like a picture
    fs::create_directories(shots / "inner");
    fs::create_directories(source / "empty");
    // Hidden files, notes.txt and anything inside subfolders must be left out of the listing.
    for (const char* name : {"f10.png", "f9.JPEG", "f2.tiff", "f6.MOV", ".hidden.png", "notes.txt", "inner/deep.png"})
        testsupport::WriteFileBytes(shots / name, {1});
    // A link to a file is listed under its own name.
    fs::create_symlink(shots / "f9.JPEG", shots / "f3.jpg");
    fs::create_symlink(shots / "nowhere.png", shots / "f4.png");  // dangling: left out
    WriteFlatFramesGif(shots / "f5.gif", 2);

    const std::string s = shots.string() + "/";
    // Only the folder's own files and links to files are listed, with digit runs compared by
    // value, so f10 comes last.
    const std::vector<std::string> files = UsableFilesInFolder(shots.string()).paths;
    EXPECT_EQ(files, (std::vector<std::string>{s + "f2.tiff", s + "f3.jpg", s + "f5.gif", s + "f6.MOV", s + "f9.JPEG",
                                               s + "f10.png"}))
        << "clips are taken by their names, pictures by the add rules";
    EXPECT_EQ(UsableFilesInFolder(s).paths, files) << "with or without the closing slash";

    std::vector<SkippedFile> skipped;
    const std::string gone = (source / "gone").string();
    // Each folder is replaced in place by its listing. An empty folder drops out and is reported
    // in skipped.
    EXPECT_EQ(WithFolderContents({"a.png", shots.string(), (source / "empty").string(), gone, "b.png"}, &skipped),
              (std::vector<std::string>{"a.png", s + "f2.tiff", s + "f3.jpg", s + "f5.gif", s + "f6.MOV",
                                        s + "f9.JPEG", s + "f10.png", gone, "b.png"}))
        << "a path that is no folder stays for the add rules to judge";
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].path, (source / "empty").string());
    EXPECT_EQ(skipped[0].reason, kNoPictureInFolder);

    // Through the add rules the folder's GIF is expanded in its place.
    TempFrameFiles temp(base.Path().string());
    EXPECT_EQ(Names(EntriesForChosenPaths({shots.string()}, temp)),
              (std::vector<std::string>{"f2.tiff", "f3.jpg", "f5_frame0.gif", "f5_frame1.gif", "f9.JPEG", "f10.png"}));

    if (geteuid() != 0) {  // root reads any folder
        // Permissions are restored before the checks, so a failed expectation still leaves the
        // folder removable.
        fs::permissions(shots, fs::perms::none);
        const FolderListing locked = UsableFilesInFolder(shots.string());
        fs::permissions(shots, fs::perms::owner_all);
        EXPECT_TRUE(locked.paths.empty());
        // An unreadable folder gives no paths and the system's text for denied access.
        EXPECT_EQ(locked.reason, std::strerror(EACCES));
    }
}

TEST(GifExpansion, AOneFrameGifOnALargeScreenCostsWhatItDraws)
{
    // 35 bytes: a 9000 x 9000 screen whose background is white (global table black, white;
    // background index 1), one 1 x 1 black image at 0,0, the trailer. Its one frame is the whole
    // white screen, 77 MiB at 8 bits, but a GIF of one frame stands for itself, so the expansion
    // never needs it.
    const std::vector<uint8_t> bytes = {
        'G', 'I', 'F', '8', '9', 'a', 0x28, 0x23, 0x28, 0x23,  // signature, screen 9000 x 9000
        0x80, 1, 0,                                            // global table of 2, background 1
        0, 0, 0, 255, 255, 255,                                // black, white
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                       // image at 0,0, 1 x 1, no local table
        2, 2, 0x44, 0x01, 0,                                   // LZW: clear, index 0, end
        0x3B,
    };
    ASSERT_EQ(bytes.size(), 35u);
    TempFolder source;
    TempFolder base;
    testsupport::WriteFileBytes(source / "wide.gif", bytes);
    const std::string folder = source.Path().string() + "/";
    // Each run uses its own TempFrameFiles, and a one-frame GIF must write nothing into it.
    const auto expand = [&] {
        TempFrameFiles temp(base.Path().string());
        const GifExpansionResult result = ExpandGif(folder, "wide.gif", temp);
        EXPECT_EQ(result.entries, (std::vector<ImageEntry>{ImageEntry{folder, "wide.gif"}})) << result.reason;
        EXPECT_TRUE(temp.Paths().empty());
    };
    expand();
    // Resident growth is measured only in builds without sanitizers, after one earlier run of
    // expand.
    if (!testsupport::kSanitized) {
        const long growth = testsupport::ResidentGrowthMiB(expand);
        EXPECT_GE(growth, 0);
        EXPECT_LT(growth, 16) << "MiB touched";
    }

    // Past what a true-colour frame may hold, the screen is refused before anything is made.
    std::vector<uint8_t> huge = bytes;
    huge[6] = huge[8] = 0x00;
    huge[7] = huge[9] = 0x40;  // 16384 x 16384
    testsupport::WriteFileBytes(source / "huge.gif", huge);
    TempFrameFiles temp(base.Path().string());
    // The reason must name the screen size and the picture limit it would pass.
    const GifExpansionResult refused = ExpandGif(folder, "huge.gif", temp);
    EXPECT_TRUE(refused.entries.empty());
    EXPECT_EQ(refused.reason, "GIF logical screen is 16384x16384 pixels; as a true-colour frame it would pass the "
                              "picture limit (RASTER_MAX_MEMORY exceeded)");
}
