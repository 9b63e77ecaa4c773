/*
 * Tests for CChildProcess and FindProgramOnPath on Linux. They cover starting programs from
 * argument vectors without a shell, moving bytes through stdin and stdout pipes, reading to the
 * end, idle timeouts, stop tests, killing and reaping, exit codes and the kept stderr tail, writes
 * to a child that has gone and descriptor leaks. /proc is read to see whether a child process
 * still exists and which descriptors it and this process hold. Outcomes are checked as PipeOutcome
 * values: Done, End, TimedOut and Cancelled.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The iterator holds a descriptor of its own while counting, but it does so on every call, so two
// counts remain comparable.
int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

bool ProcessGone(pid_t pid) {
    // A zombie still has its /proc entry; a reaped child has none.
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Runs the program to completion: up to 1 MiB of stdout, up to 5 s to exit and a clean exit
// expected. EXPECT is used instead of ASSERT because gtest's ASSERT needs a function that returns
// void.
std::string OutputOf(const std::vector<std::string>& arguments) {
    CChildProcess child;
    EXPECT_TRUE(child.Start(arguments)) << child.lastError;
    std::string text;
    EXPECT_EQ(child.ReadAll(text, 1 << 20), PipeOutcome::Done) << child.lastError;
    EXPECT_EQ(child.WaitForExit(5s), PipeOutcome::Done);
    EXPECT_TRUE(child.ExitedCleanly()) << child.EndDescription();
    return text;
}

// printf repeats its format for each remaining argument, so each argument appears between bars
// exactly as given. A shell would have split "a b" and expanded "$(echo no)" and "*", and the
// non-ASCII bytes must pass through unchanged.
TEST(ChildProcess, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    // Spaces, a leading dash, Unicode and shell syntax must arrive as single untouched arguments.
    EXPECT_EQ(OutputOf({"printf", "%s|", "a b", "-n", "clip \xC3\xBC.mp4", "$(echo no);*"}),
              "a b|-n|clip \xC3\xBC.mp4|$(echo no);*|");
}

TEST(ChildProcess, BytesWrittenToInputComeBackFromOutput) {
    CChildProcess child;
    // Pipes are opened to both stdin and stdout of cat, which copies one into the other.
    ASSERT_TRUE(child.Start({"cat"}, {.input = true, .output = true})) << child.lastError;
    // Several times the pipe's buffer, in pieces, so both directions fill and empty repeatedly.
    std::vector<unsigned char> sent(1 << 20);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::vector<unsigned char> received(sent.size());
    // 1 MiB in 40000-byte pieces gives 26 full pieces and a last one of 1048576 - 1040000 = 8576
    // bytes, which min cuts to size.
    constexpr size_t kPiece = 40000;
    for (size_t at = 0; at < sent.size(); at += kPiece) {
        const size_t size = std::min(kPiece, sent.size() - at);
        ASSERT_EQ(child.Write(sent.data() + at, size), PipeOutcome::Done) << child.lastError;
        size_t got = 0;
        ASSERT_EQ(child.ReadExactly(received.data() + at, size, got), PipeOutcome::Done) << child.lastError;
        ASSERT_EQ(got, size);
    }
    EXPECT_EQ(received, sent);
    // Closing stdin lets cat see the end of its input and exit; got starts at 1 to show that the
    // read resets it to 0 on End.
    child.CloseInput();
    unsigned char extra = 0;
    size_t got = 1;
    EXPECT_EQ(child.ReadSome(&extra, 1, got), PipeOutcome::End);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(child.WaitForExit(5s), PipeOutcome::Done);
    EXPECT_TRUE(child.ExitedCleanly());
}

TEST(ChildProcess, ShortOutputReportsEndAndHowMuchCame) {
    CChildProcess child;
    ASSERT_TRUE(child.Start({"printf", "12345"}));
    char buffer[10];
    size_t got = 0;
    // printf writes only 5 bytes, so ReadExactly for 10 must stop at End and report the 5 that
    // came.
    EXPECT_EQ(child.ReadExactly(buffer, sizeof buffer, got), PipeOutcome::End);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buffer, got), "12345");
}

TEST(ChildProcess, MissingProgramIsToldApartFromOtherFailures) {
    CChildProcess missing;
    EXPECT_FALSE(missing.Start({"brelvon-no-such-program", "-version"}));
    EXPECT_TRUE(missing.programNotFound);
    EXPECT_NE(missing.lastError.find("brelvon-no-such-program"), std::string::npos) << missing.lastError;

    // A file that exists but is no program fails without being taken for a missing one.
    CChildProcess notAProgram;
    // The file is taken to exist but not be executable, so the failure must not be reported as a
    // missing program.
    EXPECT_FALSE(notAProgram.Start({"/etc/hostname"}));
    EXPECT_FALSE(notAProgram.programNotFound);
    EXPECT_FALSE(notAProgram.lastError.empty());
}

TEST(ChildProcess, ProgramsAreLookedUpOnPathOnly) {
    const char* saved = std::getenv("PATH");
    const std::string savedPath = saved ? saved : "";
    EXPECT_EQ(FindProgramOnPath("sleep").empty(), false);
    // None of these folders holds sleep, so both the lookup and Start must report it as not found;
    // EXPECT keeps going after a failure, so PATH is always restored below.
    setenv("PATH", "/nonexistent:/usr/share", 1);
    EXPECT_EQ(FindProgramOnPath("sleep"), "");
    CChildProcess child;
    EXPECT_FALSE(child.Start({"sleep", "0"}));
    EXPECT_TRUE(child.programNotFound);
    setenv("PATH", savedPath.c_str(), 1);
    // A name with a slash is taken as a path, not searched for.
    EXPECT_EQ(FindProgramOnPath("/bin/sh"), "/bin/sh");
    EXPECT_EQ(FindProgramOnPath("/nonexistent/sh"), "");
}

TEST(ChildProcess, SilentChildTimesOutAndIsKilledAtOnce) {
    const auto start = Clock::now();
    pid_t pid = -1;
    {
        CChildProcess child;
        ASSERT_TRUE(child.Start({"sleep", "30"}));
        pid = child.Pid();
        // 300 ms without output ends the read; the error gives the timeout in seconds.
        child.SetIdleTimeout(300ms);
        char byte;
        size_t got = 0;
        EXPECT_EQ(child.ReadSome(&byte, 1, got), PipeOutcome::TimedOut);
        EXPECT_NE(child.lastError.find("0.3 s"), std::string::npos) << child.lastError;
        EXPECT_GE(Clock::now() - start, 300ms);
    }
    // Leaving the block must kill and reap the child at once: well under the 30 s sleep, and with
    // no /proc entry left, not even a zombie.
    EXPECT_LT(Clock::now() - start, 1500ms);
    EXPECT_TRUE(ProcessGone(pid));
}

TEST(ChildProcess, StopTestEndsAWaitAndKillReapsTheChild) {
    CChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "30"}));
    const pid_t pid = child.Pid();
    const auto start = Clock::now();
    // The stop test turns true after 150 ms, which ends the blocked read as Cancelled instead of
    // TimedOut.
    child.SetStopTest([&] { return Clock::now() - start > 150ms; });
    char byte;
    size_t got = 0;
    EXPECT_EQ(child.ReadSome(&byte, 1, got), PipeOutcome::Cancelled);
    child.Kill();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.TermSignal(), SIGKILL);
    EXPECT_TRUE(ProcessGone(pid));
}

TEST(ChildProcess, WaitForExitKillsAChildThatOverstays) {
    CChildProcess child;
    // No pipes are opened, so WaitForExit is the only thing that can end this child.
    ASSERT_TRUE(child.Start({"sleep", "30"}, {.input = false, .output = false}));
    const pid_t pid = child.Pid();
    const auto start = Clock::now();
    EXPECT_EQ(child.WaitForExit(200ms), PipeOutcome::TimedOut);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(ProcessGone(pid));
}

TEST(ChildProcess, ExitCodeAndTheLastErrorLinesAreKept) {
    CChildProcess child;
    // Far more stderr than a pipe holds, before any stdout: the child would stall if stderr were
    // not read while this side waits for stdout.
    ASSERT_TRUE(child.Start({"sh", "-c", "i=0; while [ $i -lt 12000 ]; do echo \"noise line $i\" >&2; i=$((i+1)); done;"
                                         " echo 'Invalid data found' >&2; echo out; exit 3"}));
    child.SetIdleTimeout(10s);
    std::string text;
    // ReadAll is capped at 100 bytes, and the four bytes "out\n" fit under that cap.
    EXPECT_EQ(child.ReadAll(text, 100), PipeOutcome::Done);
    EXPECT_EQ(text, "out\n");
    EXPECT_EQ(child.WaitForExit(5s), PipeOutcome::Done);
    EXPECT_FALSE(child.ExitedCleanly());
    EXPECT_EQ(child.ExitCode(), 3);
    EXPECT_EQ(child.EndDescription(), "exited with code 3");
    const std::string tail = child.ErrorTail();
    // The tail keeps at most 4096 bytes of the end of stderr, without a final newline, while the
    // roughly 200 KB of earlier noise is dropped.
    EXPECT_LE(tail.size(), 4096u);
    const std::string ending = "noise line 11999\nInvalid data found";
    EXPECT_EQ(tail.substr(tail.size() - ending.size()), ending);
    EXPECT_EQ(tail.find("noise line 0\n"), std::string::npos);
    // Cut at a line start, never inside a line.
    EXPECT_EQ(tail.rfind("noise line ", 0), 0u);
}

TEST(ChildProcess, WritingToAChildThatHasGoneIsNoSignal) {
    CChildProcess child;
    ASSERT_TRUE(child.Start({"true"}, {.input = true, .output = false}));
    std::vector<char> block(1 << 16, 'x');
    PipeOutcome outcome = PipeOutcome::Done;
    // The first writes may land in the pipe before "true" exits; later ones find no reader.
    for (int i = 0; i < 1000 && outcome == PipeOutcome::Done; ++i) outcome = child.Write(block.data(), block.size());
    EXPECT_EQ(outcome, PipeOutcome::End);
    sigset_t pending;
    sigpending(&pending);
    // A write to a pipe without a reader would raise SIGPIPE; the process survived and no SIGPIPE
    // is pending, so the write came back as End instead.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_EQ(child.WaitForExit(5s), PipeOutcome::Done);
    EXPECT_TRUE(child.ExitedCleanly());
}

TEST(ChildProcess, OnlyTheStandardDescriptorsReachTheChildAndNoneStayOpenHere) {
    // A descriptor this process opened without O_CLOEXEC.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // Counted after the stray descriptor was opened, so it is part of the baseline.
    const int before = OpenDescriptorCount();
    {
        CChildProcess child;
        ASSERT_TRUE(child.Start({"sleep", "10"}, {.input = true, .output = true}));
        // The program itself opens files while it starts (its locale), so its list is read until
        // it settles; an inherited descriptor would stay.
        std::vector<std::string> names;
        // Up to 50 attempts 20 ms apart, about 1 s in all, for the child's descriptor list to
        // settle at three.
        for (int attempt = 0; attempt < 50; ++attempt) {
            names.clear();
            for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child.Pid()) + "/fd"))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            if (names.size() == 3)
                break;
            ::usleep(20000);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
    }
    // Twenty children are started and destroyed; the count must return to the baseline, so every
    // pipe end is closed.
    for (int i = 0; i < 20; ++i) {
        CChildProcess child;
        ASSERT_TRUE(child.Start({"sleep", "10"}, {.input = true, .output = true}));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
    ::close(stray);
}

}  // namespace
