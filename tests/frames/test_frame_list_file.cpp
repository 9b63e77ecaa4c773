/*
 * Checks the frame list text format in both directions. ParseFrameListFile turns text and a list
 * folder into files with display times, option lines, the line number of each file and clip
 * ranges, or it stops at the first bad line and gives that line's number and a reason.
 * WriteFrameListText turns entries and options back into text, or it refuses any path that no line
 * can hold. The written-list and clip tests read their own output back, so a change to either
 * direction must keep that round trip equal.
 */
#include <gtest/gtest.h>

#include "frames/FrameListFile.h"

namespace {

// A file listed without a time after a tab must come back with this shared value rather than a
// time of its own.
constexpr int32_t kCommon = ImageEntry::kCommonDisplayTime;

}  // namespace

TEST(FrameListFile, ReadsPathsTimesAndSkipsCommentsAndBlankLines)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<ListedFile> files;
    };
    // Relative paths are joined to the list folder and absolute ones are kept. Times from 1 to
    // 65535 are taken. A byte order mark, a CR before LF, lines starting with '#' and lines of
    // only spaces or a tab are dropped. Spaces and a '#' inside a name stay part of it.
    const Case cases[] = {
        {"plain paths, relative to the list", "a.png\nsub/b.gif\n/abs/c.jpg",
         {{"/lists/a.png", kCommon}, {"/lists/sub/b.gif", kCommon}, {"/abs/c.jpg", kCommon}}},
        {"times after a tab", "a.png\t50\n/x/b.png\t65535\nc.png\t1\n",
         {{"/lists/a.png", 50}, {"/x/b.png", 65535}, {"/lists/c.png", 1}}},
        {"comments, blank lines, CR LF and a byte order mark",
         "\xEF\xBB\xBF# slideshow\r\n\r\n   \r\na.png\t300\r\n#b.png\n\t\nc d.png\n",
         {{"/lists/a.png", 300}, {"/lists/c d.png", kCommon}}},
        {"UTF-8 names and a hash inside a name", "\xE5\x9B\xBE.png\nx#1.png", {{"/lists/\xE5\x9B\xBE.png", kCommon}, {"/lists/x#1.png", kCommon}}},
        {"empty list", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case parses against the same folder, so each expected path begins with it unless
        // its line is absolute.
        const FrameListParse parse = ParseFrameListFile(c.text, "/lists/");
        ASSERT_TRUE(parse.ok) << parse.failedLine << ": " << parse.reason;
        EXPECT_EQ(parse.files, c.files);
    }
    // An empty list folder puts nothing in front, so "a.png" is returned exactly as written.
    EXPECT_EQ(ParseFrameListFile("a.png", "").files, (std::vector<ListedFile>{{"a.png", kCommon}}))
        << "without a list folder the path stays relative to the current folder";
}

TEST(FrameListFile, ABadLineStopsWithItsNumber)
{
    struct Case {
        std::string text;
        int line;
        const char* inReason;
    };
    const Case cases[] = {
        {"a.png\nb.png\t0\n", 2, "\"0\""},
        {"# c\n\na.png\t65536", 3, "65536"},
        {"a.png\t50ms", 1, "50ms"},
        {"a.png\t", 1, "display time"},
        {"a.png\t 50", 1, "display time"},
        {"\t50", 1, "no file"},
        {"ok.png\r\nbad\xC3(.png\n", 2, "UTF-8"},
        {"over\xC0\xAF.png", 1, "UTF-8"},
        {std::string("nul\0.png", 8), 1, "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FrameListParse parse = ParseFrameListFile(c.text, "/lists/");
        EXPECT_FALSE(parse.ok);
        // A failed parse returns no files at all, not even the ones read before the bad line.
        EXPECT_TRUE(parse.files.empty());
        EXPECT_EQ(parse.failedLine, c.line);
        EXPECT_NE(parse.reason.find(c.inReason), std::string::npos) << parse.reason;
    }
}

TEST(FrameListFile, OptionLinesAreReadByKnownNameAndOtherwiseStayComments)
{
    const std::string text = "# brelvon: width=320\n"
                             "# brelvon: fit=contain\n"
                             "# brelvon: colour-depth=8\n"  // a name this version does not know
                             "# brelvon: quality\n"        // no '='
                             "#brelvon: height=9\n"         // not the exact prefix
                             "# brelvon: background=#102030\n"
                             "a.png\n"
                             "# brelvon: width=640\n"
                             "b.png\t7\n";
    const FrameListParse parse = ParseFrameListFile(text, "/l/");
    ASSERT_TRUE(parse.ok);
    // Options come back in file order with repeats kept, so width appears twice. A '#' inside a
    // value stays part of it.
    EXPECT_EQ(parse.options, (std::vector<ListOption>{
                                 {"width", "320"}, {"fit", "contain"}, {"background", "#102030"}, {"width", "640"}}));
    EXPECT_EQ(parse.files, (std::vector<ListedFile>{{"/l/a.png", kCommon}, {"/l/b.png", 7}}));
    EXPECT_EQ(parse.lines, (std::vector<int>{7, 9}));
}

TEST(FrameListFile, WrittenListHasFixedBytesAndReadsBackTheSame)
{
    // Entries built without a time are written with no tab and read back with the shared time, so
    // their default has to equal kCommon.
    const std::vector<ImageEntry> entries = {
        {"/home/ann/show/", "a.png"},
        {"/home/ann/show/sub/", "b c.jpg", 250},
        {"/elsewhere/", "d.gif"},
        {"/home/ann/show/", "#1.png", 3},  // relative, it would read as a comment
        {"/home/ann/show/", "   "},        // relative, it would read as a blank line
        {"/home/ann/showcase/", "e.png"},  // a folder that only starts with the same letters
    };
    // Paths inside the list folder are written relative, all others absolute. A relative form that
    // would read as a comment or a blank line, or a folder that only shares a text prefix, falls
    // back to the absolute path. Options go first as option lines, in the order given.
    const FrameListText written =
        WriteFrameListText(entries, "/home/ann/show/", {{"display-time", "40"}, {"fit", "cover"}});
    ASSERT_TRUE(written.ok) << written.reason;
    EXPECT_EQ(written.text, "# brelvon: display-time=40\n"
                            "# brelvon: fit=cover\n"
                            "a.png\n"
                            "sub/b c.jpg\t250\n"
                            "/elsewhere/d.gif\n"
                            "/home/ann/show/#1.png\t3\n"
                            "/home/ann/show/   \n"
                            "/home/ann/showcase/e.png\n");

    // Reading the text back with the same folder must give each entry's full path and time again,
    // entry by entry.
    const FrameListParse read = ParseFrameListFile(written.text, "/home/ann/show/");
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.files.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(read.files[i].path, entries[i].FullPath());
        EXPECT_EQ(read.files[i].displayTime, entries[i].displayTime);
    }
    EXPECT_EQ(read.options, (std::vector<ListOption>{{"display-time", "40"}, {"fit", "cover"}}));
}

TEST(FrameListFile, ANameNoLineCanHoldIsRefusedByName)
{
    // Each name holds a tab, a line break, a CR or bytes that fail the UTF-8 checks, any of which
    // would split or spoil a line.
    for (const std::string& name : {std::string("tab\there.png"), std::string("two\nlines.png"),
                                    std::string("cr\r.png"), std::string("bad\xC3(.png")}) {
        SCOPED_TRACE(name);
        // The bad name comes second, after a good entry. The result must still hold no text and
        // must name the full path that failed.
        const FrameListText written = WriteFrameListText({{"/p/", "ok.png"}, {"/p/", name}}, "/p/");
        EXPECT_FALSE(written.ok);
        EXPECT_TRUE(written.text.empty());
        EXPECT_EQ(written.failedPath, "/p/" + name);
        EXPECT_FALSE(written.reason.empty());
    }
}

TEST(FrameListFile, AClipKeepsItsRangeAndRateOnALineOfItsOwn)
{
    ImageEntry clip{"/home/ann/show/", "walk.mp4"};
    // The four fields are start, end, duration and rate. -1 leaves end or duration unset, and an
    // empty FrameRate writes no fps. Times are written with six decimals, so 1500000 becomes
    // 1.500000 and 4250000 becomes 4.250000.
    clip.clip = ClipRange{1500000, 4250000, -1, FrameRate{30000, 1001}};
    ImageEntry timed{"/v/", "b.mkv"};
    timed.clip = ClipRange{0, -1, 2000000, FrameRate{}};
    ImageEntry whole{"/v/", "c.webm"};
    // An empty ClipRange still marks the file as a clip and writes a bare "from 0.000000" line,
    // while a.png, which has no clip, gets no line at all.
    whole.clip = ClipRange{};
    const std::vector<ImageEntry> entries = {clip, {"/home/ann/show/", "a.png"}, timed, whole};
    const FrameListText written = WriteFrameListText(entries, "/home/ann/show/");
    ASSERT_TRUE(written.ok) << written.reason;
    EXPECT_EQ(written.text, "# brelvon: clip=from 1.500000 to 4.250000 fps 30000/1001\n"
                            "walk.mp4\n"
                            "a.png\n"
                            "# brelvon: clip=from 0.000000 duration 2.000000\n"
                            "/v/b.mkv\n"
                            "# brelvon: clip=from 0.000000\n"
                            "/v/c.webm\n");

    const FrameListParse read = ParseFrameListFile(written.text, "/home/ann/show/");
    ASSERT_TRUE(read.ok) << read.reason;
    ASSERT_EQ(read.files.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.files[i].path, entries[i].FullPath());
        // A file with no clip line reads back with an empty ClipRange, which is what value_or
        // gives for the picture.
        EXPECT_EQ(read.files[i].clipRange, entries[i].clip.value_or(ClipRange{}));
    }
    EXPECT_TRUE(read.options.empty()) << "a clip line is no list option";

    // Any TIME and rate form is read, and the line holds for the next file only.
    const FrameListParse typed = ParseFrameListFile("# brelvon: clip=fps 12.5 from 1:02.5  to 0:01:10\nx.mov\ny.mov\n", "");
    ASSERT_TRUE(typed.ok) << typed.reason;
    ASSERT_EQ(typed.files.size(), 2u);
    // 1:02.5 is 62.5 seconds and 0:01:10 is 70 seconds, kept as 62500000 and 70000000. fps 12.5 is
    // held as the fraction 25/2. Keys may come in any order, and the doubled space before "to" is
    // accepted.
    EXPECT_EQ(typed.files[0].clipRange, (ClipRange{62500000, 70000000, -1, FrameRate{25, 2}}));
    // y.mov has no clip line of its own, because the one above x.mov applies to x.mov only.
    EXPECT_EQ(typed.files[1].clipRange, ClipRange{});
}

TEST(FrameListFile, ABadClipLineNamesItsLineAndWhatIsWrong)
{
    // Each value breaks one rule: a key without its value, an unknown key, a repeated "from", "to"
    // followed by "duration" (which counts as a second duration), seven decimals, and rates of 0
    // and 101.
    const struct {
        const char* value;
        const char* inReason;
    } cases[] = {
        {"from", "pairs"},
        {"start 1", "unknown key \"start\""},
        {"from 1 from 2", "a second \"from\""},
        {"to 2 duration 1", "a second \"duration\""},
        {"from 1.2345678", "from:"},
        {"fps 0", "fps:"},
        {"fps 101", "fps:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const FrameListParse parse =
            ParseFrameListFile(std::string("a.png\n# brelvon: clip=") + c.value + "\nb.mp4\n", "/l/");
        EXPECT_FALSE(parse.ok);
        EXPECT_EQ(parse.failedLine, 2);
        EXPECT_NE(parse.reason.find(c.inReason), std::string::npos) << parse.reason;
        EXPECT_TRUE(parse.files.empty());
    }
}
