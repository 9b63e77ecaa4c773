#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "imaging/ByteStream.h"
#include "support/TestSupport.h"

using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

// Every writing operation of a file stream without a handle must be inert and say so.
void ExpectInert(CFileStream& stream)
{
    const uint8_t bytes[3] = {1, 2, 3};
    uint8_t buffer[3] = {};
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Write(bytes, 1, 3), 0u);
    EXPECT_FALSE(stream.PutC(7));
    EXPECT_FALSE(stream.Flush());
    EXPECT_TRUE(stream.Error());
    EXPECT_EQ(stream.Read(buffer, 1, 3), 0u);
    EXPECT_EQ(stream.GetC(), -1);
    EXPECT_FALSE(stream.CloseStream());
}

}  // namespace

TEST(FileStream, WithoutHandleEveryOperationIsInert)
{
    CFileStream neverOpened;
    ExpectInert(neverOpened);

    TempFolder folder;
    CFileStream failedOpen;
    EXPECT_FALSE(failedOpen.OpenStream((folder / "missing" / "out.gif").string(), "wb"));
    ExpectInert(failedOpen);
}

TEST(FileStream, OpensOnlyWhenNoHandleIsHeldAndClosesOnRequestOrDestruction)
{
    TempFolder folder;
    const auto first = folder / "first.bin";
    const auto second = folder / "second.bin";
    {
        CFileStream stream;
        ASSERT_TRUE(stream.OpenStream(first.string(), "wb"));
        // A second open while a handle is held keeps the first file.
        EXPECT_TRUE(stream.OpenStream(second.string(), "wb"));
        EXPECT_FALSE(std::filesystem::exists(second));
        EXPECT_EQ(stream.Write("ab", 1, 2), 2u);
        EXPECT_TRUE(stream.PutC('c'));
        EXPECT_TRUE(stream.Flush());
        EXPECT_FALSE(stream.Error());
        EXPECT_TRUE(stream.CloseStream());
        ExpectInert(stream);
        // Closed, it may open again.
        ASSERT_TRUE(stream.OpenStream(second.string(), "wb"));
        EXPECT_TRUE(stream.PutC('z'));
    }  // the destructor closes and so completes the second file
    EXPECT_EQ(ReadFileBytes(first), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(ReadFileBytes(second), (std::vector<uint8_t>{'z'}));
}

TEST(FileStream, BorrowedHandleStaysOpenForItsOwner)
{
    TempFolder folder;
    const auto path = folder / "borrowed.bin";
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        CFileStream stream(file);
        EXPECT_TRUE(stream.PutC('x'));
        EXPECT_TRUE(stream.CloseStream());
    }
    EXPECT_NE(std::fputc('y', file), EOF);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'x', 'y'}));
}

TEST(FileStream, FullDeviceReportsTheFailure)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CFileStream stream;
    ASSERT_TRUE(stream.OpenStream("/dev/full", "wb"));
    stream.Write("abc", 1, 3);  // buffered, so it may still look accepted
    EXPECT_FALSE(stream.Flush());
    EXPECT_TRUE(stream.Error());
}

TEST(MemoryStream, WriteLimitFailsTheCrossingWriteAndEveryLaterOne)
{
    CMemoryStream stream;
    stream.SetWriteLimit(5);
    EXPECT_EQ(stream.Write("abc", 1, 3), 3u);
    EXPECT_FALSE(stream.Error());
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(stream.Write("def", 1, 3), 0u);  // would end at 6
    EXPECT_TRUE(stream.Error());
    EXPECT_FALSE(stream.Flush());
    EXPECT_FALSE(stream.PutC('g'));            // would still fit, but the stream has failed
    EXPECT_EQ(stream.Contents(), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(MemoryStream, PutCUpToTheLimitAndNoFurther)
{
    CMemoryStream stream;
    stream.SetWriteLimit(2);
    EXPECT_TRUE(stream.PutC(1));
    EXPECT_TRUE(stream.PutC(2));
    EXPECT_FALSE(stream.PutC(3));
    EXPECT_TRUE(stream.Error());
}

TEST(MemoryStream, ReadingExactlyToTheEndIsNotEndOfFile)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    CMemoryStream stream(bytes, sizeof bytes);
    uint8_t buffer[4] = {};
    EXPECT_EQ(stream.Read(buffer, 2, 2), 2u);
    EXPECT_FALSE(stream.Eof());
    EXPECT_EQ(stream.Read(buffer, 1, 1), 0u);
    EXPECT_TRUE(stream.Eof());

    ASSERT_TRUE(stream.Seek(1, SEEK_SET));
    EXPECT_FALSE(stream.Eof());
    // Two items of two bytes asked for, three bytes left: one whole item, and the end is reached.
    EXPECT_EQ(stream.Read(buffer, 2, 2), 1u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[1], 3);
    EXPECT_TRUE(stream.Eof());
}
