#pragma once

// Counting how often a program is started, for the tests that pin how often the clip programs run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/ChildProcess.h"
#include "support/TestSupport.h"

namespace testsupport {

// Puts PATH back however the test ends, so a failed assertion cannot hide a program from the rest.
class PathOverride {
public:
    explicit PathOverride(const std::string& path) : saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() { ::setenv("PATH", saved.c_str(), 1); }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    std::string saved;
};

// A program of the same name in its own folder that notes each run in a log and then runs the real
// one: how many lines the log has is how many times the program was started.
class CountingProgram {
public:
    CountingProgram(const std::filesystem::path& folder, const std::string& program) : log(folder / "runs.log")
    {
        const std::string real = FindProgramOnPath(program);
        std::filesystem::create_directories(folder / "bin");
        const std::filesystem::path script = folder / "bin" / program;
        const std::string text = "#!/bin/sh\necho run >> '" + log.string() + "'\nexec '" + real + "' \"$@\"\n";
        WriteFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        bin = (folder / "bin").string();
    }

    int Runs() const
    {
        std::ifstream in(log);
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    }

    std::string bin;

private:
    std::filesystem::path log;
};

}  // namespace testsupport
