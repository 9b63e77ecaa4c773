#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A byte stream in the manner of the C runtime's file functions. The GIF writer writes through it
// and the decoders read through it, so one file, a block of memory or a failing test stream can
// stand behind either.
class CByteStream {
public:
    virtual ~CByteStream() = default;

    virtual bool CloseStream() = 0;
    // Reads up to size * count bytes; returns the number of whole items read.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    // Writes size * count bytes; returns the number of whole items written.
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    // origin is SEEK_SET, SEEK_CUR or SEEK_END; true on success.
    virtual bool Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Size() = 0;
    virtual bool Flush() = 0;
    virtual bool Eof() = 0;
    virtual bool Error() = 0;
    virtual bool PutC(uint8_t byte);
    // The next byte, or -1 at the end or on error.
    virtual int GetC() = 0;
    // Reads up to maxCount - 1 bytes, stopping after a newline, and terminates the buffer.
    // Returns the buffer, or nullptr when nothing could be read.
    virtual char* GetS(char* buffer, int maxCount) = 0;
    // A formatted read of one integer, skipping blanks first; false when no number follows.
    virtual bool ScanInt(long& value) = 0;
};

// A stream over a C runtime FILE*. Every operation is inert while no handle is held, so a stream
// whose open failed swallows a whole write without effect and reports an error.
class CFileStream : public CByteStream {
public:
    CFileStream() = default;
    // Wraps a handle that the caller keeps owning.
    explicit CFileStream(std::FILE* borrowed) : file(borrowed), ownsFile(false) {}
    ~CFileStream() override;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // Opens path with fopen's mode when no handle is held yet; true when a handle is held afterwards.
    bool OpenStream(const std::string& path, const char* mode);
    bool IsOpen() const { return file != nullptr; }

    bool CloseStream() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t Size() override;
    bool Flush() override;
    bool Eof() override;
    bool Error() override;
    bool PutC(uint8_t byte) override;
    int GetC() override;
    char* GetS(char* buffer, int maxCount) override;
    bool ScanInt(long& value) override;

private:
    std::FILE* file = nullptr;
    bool ownsFile = false;
};

// A stream over a growable block of memory: reads what it was given, writes into it.
// writeLimit makes writes fail after that many bytes, as a full disk would.
class CMemoryStream : public CByteStream {
public:
    CMemoryStream() = default;
    explicit CMemoryStream(std::vector<uint8_t> contents) : data(std::move(contents)) {}
    CMemoryStream(const uint8_t* bytes, size_t length) : data(bytes, bytes + length) {}

    const std::vector<uint8_t>& Contents() const { return data; }
    void SetWriteLimit(size_t limit) { writeLimit = limit; }

    bool CloseStream() override { return true; }
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return static_cast<int64_t>(position); }
    int64_t Size() override { return static_cast<int64_t>(data.size()); }
    bool Flush() override { return !failed; }
    bool Eof() override { return atEnd; }
    bool Error() override { return failed; }
    int GetC() override;
    char* GetS(char* buffer, int maxCount) override;
    bool ScanInt(long& value) override;

private:
    std::vector<uint8_t> data;
    size_t position = 0;
    size_t writeLimit = SIZE_MAX;
    bool failed = false;
    bool atEnd = false;
};
