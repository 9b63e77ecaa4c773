/*
 * Implements the two stream kinds. CFileStream forwards each call to the C runtime's stdio
 * functions on its handle and closes only a handle it opened itself. CMemoryStream keeps a byte
 * vector with one read/write position and two sticky flags: atEnd for short reads and failed for
 * refused writes. The base class's PutC routes one byte through the derived Write, which is what
 * CMemoryStream uses.
 */
#include "imaging/ByteStream.h"

#include <cctype>
#include <climits>
#include <cstring>

bool CByteStream::PutC(uint8_t byte)
{
    return Write(&byte, 1, 1) == 1;
}

CFileStream::~CFileStream()
{
    CloseStream();
}

bool CFileStream::OpenStream(const std::string& path, const char* mode)
{
    // While a handle is held, a second open is ignored and still reports true for the old handle.
    if (file == nullptr) {
        file = std::fopen(path.c_str(), mode);
        ownsFile = file != nullptr;
    }
    return file != nullptr;
}

bool CFileStream::CloseStream()
{
    if (file == nullptr)
        return false;
    bool closed = true;
    // A borrowed handle is only dropped here, so the caller can keep using it.
    if (ownsFile)
        closed = std::fclose(file) == 0;
    file = nullptr;
    ownsFile = false;
    return closed;
}

size_t CFileStream::Read(void* buffer, size_t size, size_t count)
{
    return file != nullptr ? std::fread(buffer, size, count, file) : 0;
}

size_t CFileStream::Write(const void* buffer, size_t size, size_t count)
{
    return file != nullptr ? std::fwrite(buffer, size, count, file) : 0;
}

bool CFileStream::Seek(int64_t offset, int origin)
{
    return file != nullptr && fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

int64_t CFileStream::Tell()
{
    return file != nullptr ? static_cast<int64_t>(ftello(file)) : -1;
}

int64_t CFileStream::Size()
{
    if (file == nullptr)
        return -1;
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    // The original position is restored, but a failure of that seek is not reported.
    fseeko(file, here, SEEK_SET);
    return static_cast<int64_t>(end);
}

bool CFileStream::Flush()
{
    return file != nullptr && std::fflush(file) == 0;
}

bool CFileStream::Eof()
{
    return file == nullptr || std::feof(file) != 0;
}

bool CFileStream::Error()
{
    return file == nullptr || std::ferror(file) != 0;
}

bool CFileStream::PutC(uint8_t byte)
{
    return file != nullptr && std::fputc(byte, file) != EOF;
}

int CFileStream::GetC()
{
    return file != nullptr ? std::fgetc(file) : -1;
}

char* CFileStream::GetS(char* buffer, int maxCount)
{
    return file != nullptr ? std::fgets(buffer, maxCount, file) : nullptr;
}

bool CFileStream::ScanInt(long& value)
{
    return file != nullptr && std::fscanf(file, "%ld", &value) == 1;
}

size_t CMemoryStream::Read(void* buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    // After a seek beyond the data, nothing is available and the read comes up short.
    const size_t available = position < data.size() ? data.size() - position : 0;
    // Only whole items count: with 10 bytes left, size 4 and count 3, two items are copied, atEnd
    // is set and the position moves by 8.
    size_t items = available / size;
    if (items >= count)
        items = count;
    else
        atEnd = true;  // as fread, only a read that comes up short reaches the end
    if (items > 0)  // an empty block has no data pointer to copy from
        std::memcpy(buffer, data.data() + position, items * size);
    position += items * size;
    return items;
}

size_t CMemoryStream::Write(const void* buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    // Refuses a size * count that would overflow size_t.
    if (count > SIZE_MAX / size) {
        failed = true;
        return 0;
    }
    const size_t bytes = size * count;
    // Once a write has failed, every later write fails too. writeLimit is an absolute offset: with
    // a limit of 5 and position 3, a 4-byte write is refused.
    if (failed || position > writeLimit || bytes > writeLimit - position) {
        failed = true;
        return 0;
    }
    // Writing past the end after a seek zero-fills the gap.
    if (position + bytes > data.size())
        data.resize(position + bytes);
    std::memcpy(data.data() + position, buffer, bytes);
    position += bytes;
    return count;
}

bool CMemoryStream::Seek(int64_t offset, int origin)
{
    int64_t base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<int64_t>(position);
    else if (origin == SEEK_END)
        base = static_cast<int64_t>(data.size());
    else if (origin != SEEK_SET)
        return false;
    // A negative result or an int64 overflow is refused. A position beyond the data is accepted,
    // and only later reads and writes see it.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        return false;
    position = static_cast<size_t>(base + offset);
    atEnd = false;
    return true;
}

int CMemoryStream::GetC()
{
    if (position >= data.size()) {
        atEnd = true;
        return -1;
    }
    return data[position++];
}

char* CMemoryStream::GetS(char* buffer, int maxCount)
{
    if (maxCount <= 0 || position >= data.size()) {
        // maxCount <= 0 returns nullptr without marking the end unless the position is already
        // there.
        atEnd = position >= data.size();
        return nullptr;
    }
    int n = 0;
    while (n < maxCount - 1 && position < data.size()) {
        const char c = static_cast<char>(data[position++]);
        buffer[n++] = c;
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return buffer;
}

bool CMemoryStream::ScanInt(long& value)
{
    // Blanks are consumed even when no number follows.
    while (position < data.size() && std::isspace(data[position]))
        ++position;
    size_t cursor = position;
    bool negative = false;
    if (cursor < data.size() && (data[cursor] == '+' || data[cursor] == '-'))
        negative = data[cursor++] == '-';
    if (cursor >= data.size() || !std::isdigit(data[cursor]))
        return false;
    long result = 0;
    while (cursor < data.size() && std::isdigit(data[cursor])) {
        const int digit = data[cursor++] - '0';
        // Saturates instead of overflowing, so a long run of digits gives LONG_MAX, or -LONG_MAX
        // with a minus sign.
        result = result > (LONG_MAX - digit) / 10 ? LONG_MAX : result * 10 + digit;
    }
    position = cursor;
    value = negative ? -result : result;
    return true;
}
