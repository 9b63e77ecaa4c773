#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "imaging/ByteStream.h"
#include "imaging/FileAction.h"

// Writes a file so that the old file at the target path survives every failure: the bytes go to a
// new hidden file in the target's folder, which replaces the target only after it was written,
// flushed (synced to the disk when an old file is replaced) and closed without error. Without
// Commit the partial file is removed. On false, lastError says why, failedPath names the file or
// folder concerned (empty when the reason stands alone) and failedAction how.
class CSafeFileWriter {
public:
    CSafeFileWriter() = default;
    ~CSafeFileWriter();
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;

    // A user's target that is a symbolic link keeps the link: the file it names is replaced. Files
    // the program names itself (frame files in its private folder) replace a planted link instead
    // of writing through it.
    enum class LinkAtTarget { Follow, Replace };
    bool Open(const std::string& targetPath, LinkAtTarget links = LinkAtTarget::Follow);
    CByteStream& Stream() { return *stream; }
    bool Commit();
    void Abandon();

    std::string lastError;
    std::string failedPath;
    FileAction failedAction = FileAction::Use;

    // The name prefix of partial files, so that a clean-up can recognise leftovers of a killed run.
    static constexpr const char* kPartialMarker = ".brelvon-partial-";
    const std::string& PartialPath() const { return partialPath; }

private:
    bool Fail(FileAction action, const std::string& path, const std::string& reason);

    std::FILE* file = nullptr;
    std::unique_ptr<CFileStream> stream = std::make_unique<CFileStream>();
    std::string targetPath;
    std::string partialPath;
    bool replacing = false;  // a file stands at the target
};

// Removes the partial files that killed runs left beside targetPath; returns how many were removed.
int RemoveStalePartialFiles(const std::string& targetPath);
