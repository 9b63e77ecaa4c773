#pragma once

#include <string>
#include <string_view>

// A path cut at its last '/': folder keeps the '/' (empty when the path has none), so folder +
// fileName gives the path back unchanged.
struct PathParts {
    std::string folder;
    std::string fileName;
};

PathParts SplitPath(std::string_view path);

// The folder part of a path for the system calls that need one: "./" when the path has none.
std::string FolderForCalls(std::string_view path);
