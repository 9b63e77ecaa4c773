/*
 * Splits a path after its last '/' and supplies a folder that is never empty.
 */
#include "imaging/PathParts.h"

PathParts SplitPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return PathParts{std::string(), std::string(path)};
    // For "a/b.png", slash is 1, giving folder "a/" and fileName "b.png".
    return PathParts{std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::string FolderForCalls(std::string_view path)
{
    std::string folder = SplitPath(path).folder;
    return folder.empty() ? std::string("./") : folder;
}
