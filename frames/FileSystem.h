#pragma once

#include <string>

// True when exactly this path names an entry of the file system (no wildcards, links not followed).
bool FileExists(const std::string& path);

// The system's temporary folder, ending with '/'.
std::string SystemTempFolder();
