#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// What came of one read from or write to a child's pipe.
enum class PipeOutcome {
    Done,       // the bytes were read or written
    End,        // the child closed its end (end of output, or it stopped reading its input)
    TimedOut,   // nothing moved for the idle time
    Cancelled,  // the stop test asked to stop
    Failed      // a system call failed; lastError says which
};

// Which standard streams of the child are pipes to this object. The rest go to /dev/null, so a
// child never waits on the terminal; stderr is always captured for the failure's reason.
struct ChildPipes {
    bool input = false;   // the child's stdin, fed by Write
    bool output = true;   // the child's stdout, drained by Read
    // Room asked for in the stdout pipe (0: the system's 64 KiB). A child that writes large records
    // then runs that far ahead of a reader busy elsewhere instead of stalling at every record. Only
    // asked: past the system's limit the pipe keeps the room it has.
    size_t outputRoom = 0;
};

// A program run from an argument vector (never through a shell), found on PATH unless the name
// holds a '/'. Reads and writes wait at most the idle time while nothing moves, and check the stop
// test about every 50 ms, so a hung or cancelled child never holds the caller. The child's stderr
// is read alongside (a full stderr pipe would otherwise stall it) and its last lines are kept.
// The destructor kills and reaps a child still running: no zombie, and only the three standard
// descriptors reach the child. A write to a child that has gone returns End instead of raising
// SIGPIPE in this process.
class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // arguments[0] is the program. False with lastError on failure; programNotFound tells a missing
    // program apart from other failures, so the caller can name the package to install.
    bool Start(const std::vector<std::string>& arguments, ChildPipes pipes = {});

    void SetIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout = timeout; }
    // Polled while waiting; returning true ends the wait with Cancelled (the child keeps running
    // until Kill or the destructor).
    void SetStopTest(std::function<bool()> test) { stopTest = std::move(test); }

    // Reads exactly size bytes from the child's stdout. On End, got says how many came before it.
    PipeOutcome ReadExactly(void* buffer, size_t size, size_t& got);
    // Reads whatever the child has written, up to capacity bytes, waiting for at least one.
    PipeOutcome ReadSome(void* buffer, size_t capacity, size_t& got);
    // Reads the rest of stdout up to its end, keeping at most limit bytes.
    PipeOutcome ReadAll(std::string& text, size_t limit);
    // Writes all of size bytes to the child's stdin.
    PipeOutcome Write(const void* data, size_t size);
    // Closes the child's stdin, telling it the input is complete.
    void CloseInput();

    // Waits for the child to exit (draining stdout and stderr meanwhile). TimedOut or Cancelled kill
    // it. On Done, ExitedCleanly and the status fields describe how it ended.
    PipeOutcome WaitForExit(std::chrono::milliseconds timeout);
    // Kills the child and reaps it at once.
    void Kill();

    bool Running() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    bool ExitedCleanly() const { return reaped && exitCode == 0 && termSignal == 0; }
    int ExitCode() const { return exitCode; }      // -1 when it did not exit on its own
    int TermSignal() const { return termSignal; }  // 0 when no signal ended it
    // The last lines the child wrote to stderr (at most a few kilobytes), trailing blanks removed.
    std::string ErrorTail() const;
    // "exited with code 1", "was killed by signal 9": for a reason text.
    std::string EndDescription() const;

    std::string lastError;
    bool programNotFound = false;

private:
    enum class Wait { Ready, TimedOut, Cancelled, Failed };
    // Waits until fd is ready for the given poll events, reading stderr meanwhile.
    Wait WaitFor(int fd, short events, std::chrono::milliseconds limit);
    void DrainErrorPipe();
    void CloseAll();
    bool Reap(bool block);

    pid_t pid = -1;
    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    bool reaped = false;
    int exitCode = -1;
    int termSignal = 0;
    std::string errorTail;
    std::chrono::milliseconds idleTimeout{30000};
    std::function<bool()> stopTest;
};

// The full path of program on PATH (or program itself when it holds a '/' and is executable);
// empty when it is not there.
std::string FindProgramOnPath(const std::string& program);
