/*
 * Runs an external program with its standard streams wired to non-blocking pipes, and moves bytes
 * through those pipes under an idle timeout and a caller's stop test. Start finds the program on
 * PATH, creates the pipes and spawns the child. ReadSome, ReadExactly, ReadAll and Write retry
 * read or write and fall back to WaitFor when the pipe is empty or full. WaitFor polls the wanted
 * descriptor together with stderr, so DrainErrorPipe keeps the stderr pipe from filling up.
 * WaitForExit, Kill and the destructor end the child: Reap records its exit code or signal, and
 * CloseAll closes every descriptor. The pid, the reaped flag and the three descriptors are shared
 * state that each step checks before it acts.
 */
#include "imaging/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The current environment, passed unchanged to posix_spawn so the child sees the same variables.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Enough for ffmpeg's last few messages; older text is dropped line by line.
constexpr size_t kErrorTailLimit = 4096;
// The longest single poll in WaitFor, so the stop test is checked at least this often even under a
// long idle timeout.
constexpr std::chrono::milliseconds kStopTestPeriod{50};

// Formats a duration with one truncated decimal, dropping the decimal when the value is whole:
// 30000 ms gives "30 s", and 1550 ms gives "1.5 s" because 550 / 100 is 5.
std::string SecondsText(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// Joins a label with the system's message for an errno value, as "cannot create a pipe: " followed
// by strerror's text.
std::string SystemReason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Unprivileged users may not pass /proc/sys/fs/pipe-max-size (1 MiB by default): halving finds the
// most the system grants without reading its settings.
void EnlargePipe(int fd, size_t room) {
#ifdef F_SETPIPE_SZ
    constexpr size_t kDefaultPipeRoom = 64 * 1024;
    // Starts at the wanted room, capped at 64 MiB so the size fits an int, and halves until the
    // kernel accepts one. For example, 3 MiB against a 1 MiB limit tries 3 MiB, then 1.5 MiB, and
    // 768 KiB is accepted. Sizes of 64 KiB or less are never asked for, since the pipe already has
    // that room.
    for (size_t asked = std::min<size_t>(room, 64u * 1024 * 1024); asked > kDefaultPipeRoom; asked /= 2) {
        if (::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(asked)) >= 0)
            return;
    }
#else
    (void)fd;
    (void)room;
#endif
}

// Closes an open descriptor and marks it -1, so a second call on the same variable does nothing;
// every close in this file goes through here.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Adds O_NONBLOCK to the descriptor's existing flags; returns false if either fcntl call fails.
bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the whole program.
// Blocking it in this thread for the write, then taking back a SIGPIPE that the write raised,
// leaves the process's handlers untouched and other threads unaffected.
class SigpipeGuard {
public:
    // Records whether SIGPIPE was already pending before blocking it, so the destructor never
    // takes a signal that this write did not raise.
    SigpipeGuard() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending = sigismember(&pending, SIGPIPE) == 1;
        // previousMask keeps the thread's mask so the destructor can restore it exactly, whether
        // or not SIGPIPE was blocked before.
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &previousMask);
    }
    ~SigpipeGuard() {
        // While SIGPIPE is still blocked, sigtimedwait with a zero timeout removes the pending
        // signal, so restoring the mask below does not deliver it.
        if (raised && !alreadyPending) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            const timespec noWait{0, 0};
            // Retried only on EINTR; EAGAIN, meaning nothing was pending, also ends the loop.
            while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    // Write calls this when write failed with EPIPE, the case in which the kernel raises SIGPIPE
    // for a pipe.
    void WriteHitClosedPipe() { raised = true; }

private:
    sigset_t previousMask{};
    bool alreadyPending = false;
    bool raised = false;
};

// Owns the file actions and attributes that posix_spawn needs, and destroys both on every return
// path out of Start.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}  // namespace

std::string FindProgramOnPath(const std::string& program) {
    // Accepts only a regular file with execute permission; stat follows symlinks, so a link to a
    // program counts.
    auto isProgram = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.empty()) return {};
    // A name containing a slash is taken as a path, relative or absolute, and is never searched.
    if (program.find('/') != std::string::npos) return isProgram(program) ? program : std::string();
    const char* pathVariable = std::getenv("PATH");
    // When PATH is unset, a fixed default list is searched instead.
    const std::string searchPath = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon produce one last empty element: "/bin:" tries "/bin" and then
    // ".".
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string folder = searchPath.substr(start, end - start);
        if (folder.empty()) folder = ".";  // an empty PATH element means the current folder
        const std::string candidate = folder + "/" + program;
        if (isProgram(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// Kill already reaps the child and closes the descriptors; the second CloseAll finds them at -1
// and does nothing.
CChildProcess::~CChildProcess() {
    Kill();
    CloseAll();
}

bool CChildProcess::Start(const std::vector<std::string>& arguments, ChildPipes pipes) {
    // Error state is reset first, so a failure message always belongs to this call.
    lastError.clear();
    programNotFound = false;
    // pid stays positive until Reap runs, so a child that has not been reaped blocks reuse; after
    // WaitForExit or Kill, the object can start another child.
    if (pid > 0) {
        lastError = "a program is already running in this child process object";
        return false;
    }
    if (arguments.empty() || arguments[0].empty()) {
        lastError = "no program was named";
        return false;
    }
    // The same rule posix_spawnp follows, looked up first so that "not found" is told apart from a
    // program that exists but cannot start.
    const std::string programPath = FindProgramOnPath(arguments[0]);
    if (programPath.empty()) {
        programNotFound = true;
        lastError = "program \"" + arguments[0] + "\" was not found";
        return false;
    }

    // Exit state is cleared only after the checks pass, so a refused Start leaves the previous
    // child's results readable.
    reaped = false;
    exitCode = -1;
    termSignal = 0;
    errorTail.clear();

    // -1 marks an end that was never created, which CloseFd skips; the pipes the caller did not
    // ask for stay at -1 throughout.
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    // Closes both ends of all three pairs on the failure paths below.
    auto closePipes = [&] {
        for (int* pair : {inputPipe, outputPipe, errorPipe}) {
            CloseFd(pair[0]);
            CloseFd(pair[1]);
        }
    };
    // O_CLOEXEC: a child started at the same time from another thread must not inherit these.
    if ((pipes.input && ::pipe2(inputPipe, O_CLOEXEC) != 0) || (pipes.output && ::pipe2(outputPipe, O_CLOEXEC) != 0) ||
        ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        // Because of short-circuit evaluation, the pipes after the failing one were never created;
        // closePipes closes the ones that were.
        lastError = SystemReason("cannot create a pipe", errno);
        closePipes();
        return false;
    }
    // Only the read end is passed, because the room is a property of the whole pipe.
    if (pipes.output && pipes.outputRoom > 0)
        EnlargePipe(outputPipe[0], pipes.outputRoom);

    SpawnSetup setup;
    // dup2 in the child leaves the copy on descriptor 0, 1 or 2 without close-on-exec, so that
    // copy survives exec while the O_CLOEXEC originals close. /dev/null opened read-only gives the
    // child end of file at once.
    if (pipes.input)
        posix_spawn_file_actions_adddup2(&setup.actions, inputPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Output that was not requested goes to /dev/null opened write-only, so the child's writes
    // succeed and are discarded.
    if (pipes.output)
        posix_spawn_file_actions_adddup2(&setup.actions, outputPipe[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // stderr always goes to the pipe that DrainErrorPipe reads, whatever the caller chose for the
    // other two streams.
    posix_spawn_file_actions_adddup2(&setup.actions, errorPipe[1], STDERR_FILENO);
    // Descriptors opened elsewhere without O_CLOEXEC (by a library, say) stay out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // The child starts with no blocked signals and default handlers, whatever this thread had
    // (the write guard blocks SIGPIPE; a GUI may ignore others). Its own process group keeps a
    // terminal's Ctrl+C from reaching it: ending the child is the caller's decision.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored dispositions survive exec, so each of these six is reset to its default in the
    // child.
    for (int signalNumber : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, signalNumber);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // Process group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // argv borrows the caller's strings and ends with the null pointer that exec requires.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    // programPath is already resolved, so posix_spawn is used rather than posix_spawnp, and PATH
    // is not searched a second time.
    const int spawnError = posix_spawn(&child, programPath.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (spawnError != 0) {
        // An ENOENT at this point is still reported as "not found".
        programNotFound = spawnError == ENOENT;
        lastError = SystemReason(("cannot start \"" + arguments[0] + "\"").c_str(), spawnError);
        closePipes();
        return false;
    }
    pid = child;

    // The parent closes the child's ends of the pipes; if it kept a writer open, the output pipe
    // would never report end of file.
    CloseFd(inputPipe[0]);
    CloseFd(outputPipe[1]);
    CloseFd(errorPipe[1]);
    inputFd = inputPipe[1];
    outputFd = outputPipe[0];
    errorFd = errorPipe[0];
    // With non-blocking ends, reads and writes return EAGAIN instead of hanging, so all waiting
    // happens in WaitFor, where the timeout and stop test apply.
    for (int fd : {inputFd, outputFd, errorFd})
        if (fd >= 0) SetNonBlocking(fd);
    return true;
}

// Reads stderr until the read would block, keeping only about the last kErrorTailLimit bytes.
void CChildProcess::DrainErrorPipe() {
    char buffer[4096];
    while (errorFd >= 0) {
        const ssize_t count = ::read(errorFd, buffer, sizeof buffer);
        if (count > 0) {
            errorTail.append(buffer, static_cast<size_t>(count));
            if (errorTail.size() > kErrorTailLimit) {
                // Trimming starts the kept tail at a line start where it can. For example, with
                // 5000 bytes held, cut is 904 and moves to just past the first newline at or after
                // it; if that newline is the last byte, the plain 904-byte cut is used.
                size_t cut = errorTail.size() - kErrorTailLimit;
                const size_t lineStart = errorTail.find('\n', cut);
                if (lineStart != std::string::npos && lineStart + 1 < errorTail.size()) cut = lineStart + 1;
                errorTail.erase(0, cut);
            }
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // Nothing more to read for now; the pipe stays open for the next call.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        CloseFd(errorFd);  // end of stderr, or an error reading it: nothing more to capture
    }
}

// Loops in slices of at most 50 ms until fd is ready, the deadline passes or the stop test fires.
// An fd of -1 only drains stderr while waiting, which is how WaitForExit waits once stdout has
// closed.
CChildProcess::Wait CChildProcess::WaitFor(int fd, short events, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // The stop test is checked before the deadline, so a cancel wins even when the limit is
        // zero.
        if (stopTest && stopTest()) return Wait::Cancelled;
        const auto now = Clock::now();
        if (now >= deadline) return Wait::TimedOut;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // With 120 ms left, the poll lasts 50 ms; with less than 1 ms left, the count truncates to
        // 0 and is raised to 1 so poll still waits.
        const int pollMs = static_cast<int>(std::max<int64_t>(1, std::min(left, kStopTestPeriod).count()));

        pollfd watched[2];
        nfds_t count = 0;
        if (fd >= 0) watched[count++] = {fd, events, 0};
        // errorSlot is 0 when fd is -1, and 1 otherwise.
        const nfds_t errorSlot = count;
        if (errorFd >= 0) watched[count++] = {errorFd, POLLIN, 0};
        // With neither descriptor open, poll only sleeps for pollMs.
        const int ready = ::poll(count ? watched : nullptr, count, pollMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            lastError = SystemReason("cannot wait for the child's pipe", errno);
            return Wait::Failed;
        }
        // POLLHUP or POLLERR also trigger a drain; DrainErrorPipe then reads end of file and
        // closes errorFd.
        if (errorFd >= 0 && watched[errorSlot].revents != 0) DrainErrorPipe();
        // Any revents counts as ready, including a hang-up, so the caller's next read or write
        // sees the end or the error.
        if (fd >= 0 && watched[0].revents != 0) return Wait::Ready;
    }
}

// Returns bytes already in the pipe at once. Only an empty pipe leads to WaitFor with the idle
// timeout, after which the read is tried again.
PipeOutcome CChildProcess::ReadSome(void* buffer, size_t capacity, size_t& got) {
    got = 0;
    if (outputFd < 0) {
        // pid <= 0 with reaped still false means no child was started; a closed stdout while a
        // child runs or after it was reaped is plain End.
        if (pid <= 0 && !reaped) {
            lastError = "no child is running";
            return PipeOutcome::Failed;
        }
        return PipeOutcome::End;
    }
    // A zero capacity returns Done with nothing read instead of waiting.
    if (capacity == 0) return PipeOutcome::Done;
    for (;;) {
        const ssize_t count = ::read(outputFd, buffer, capacity);
        if (count > 0) {
            got = static_cast<size_t>(count);
            return PipeOutcome::Done;
        }
        // A zero-byte read is end of file. Closing the descriptor here makes later calls return
        // End at once.
        if (count == 0) {
            CloseFd(outputFd);
            return PipeOutcome::End;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError = SystemReason("cannot read the child's output", errno);
            return PipeOutcome::Failed;
        }
        switch (WaitFor(outputFd, POLLIN, idleTimeout)) {
        case Wait::Ready: break;
        case Wait::TimedOut:
            lastError = "the child wrote nothing for " + SecondsText(idleTimeout);
            return PipeOutcome::TimedOut;
        case Wait::Cancelled: return PipeOutcome::Cancelled;
        case Wait::Failed: return PipeOutcome::Failed;
        }
    }
}

// got accumulates across pieces, so on End, TimedOut or Cancelled it tells how much of the buffer
// was filled.
PipeOutcome CChildProcess::ReadExactly(void* buffer, size_t size, size_t& got) {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < size) {
        size_t piece = 0;
        const PipeOutcome outcome = ReadSome(bytes + got, size - got, piece);
        got += piece;
        if (outcome != PipeOutcome::Done) return outcome;
    }
    return PipeOutcome::Done;
}

// Keeps reading after the limit is reached and drops the extra bytes, so the child never stalls on
// a full pipe; with limit 10 and 25 bytes written, the first 10 are kept.
PipeOutcome CChildProcess::ReadAll(std::string& text, size_t limit) {
    char buffer[16384];
    for (;;) {
        size_t piece = 0;
        const PipeOutcome outcome = ReadSome(buffer, sizeof buffer, piece);
        // End is the expected way for ReadAll to finish, so it is reported as Done.
        if (outcome == PipeOutcome::End) return PipeOutcome::Done;
        if (outcome != PipeOutcome::Done) return outcome;
        if (text.size() < limit) text.append(buffer, std::min(piece, limit - text.size()));
    }
}

// Partial writes advance and retry at once; the method waits only when write returns EAGAIN
// because the pipe is full.
PipeOutcome CChildProcess::Write(const void* data, size_t size) {
    if (inputFd < 0) {
        lastError = "the child's input is not open";
        return PipeOutcome::Failed;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t count;
        {
            // The guard covers only the write, so SIGPIPE is blocked for the shortest time and the
            // thread's mask is restored before WaitFor.
            SigpipeGuard guard;
            count = ::write(inputFd, bytes + written, size - written);
            // errno is tested inside the block, before the guard's destructor runs.
            if (count < 0 && errno == EPIPE) guard.WriteHitClosedPipe();
        }
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // EPIPE means the child closed its stdin or exited, so the input is closed and End is
        // returned rather than Failed.
        if (count < 0 && errno == EPIPE) {
            CloseFd(inputFd);
            lastError = "the child stopped reading its input";
            return PipeOutcome::End;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError = SystemReason("cannot write to the child", errno);
            return PipeOutcome::Failed;
        }
        switch (WaitFor(inputFd, POLLOUT, idleTimeout)) {
        case Wait::Ready: break;
        case Wait::TimedOut:
            lastError = "the child took no input for " + SecondsText(idleTimeout);
            return PipeOutcome::TimedOut;
        case Wait::Cancelled: return PipeOutcome::Cancelled;
        case Wait::Failed: return PipeOutcome::Failed;
        }
    }
    return PipeOutcome::Done;
}

void CChildProcess::CloseInput() { CloseFd(inputFd); }

// Returns true once the child has been reaped, and true at once when there is no child. A
// non-blocking call returns false while the child still runs.
bool CChildProcess::Reap(bool block) {
    if (pid <= 0 || reaped) return true;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    // waitpid returns 0 only under WNOHANG, when the child has not yet changed state.
    if (result == 0) return false;
    reaped = true;
    // Only a result matching pid fills in the status; after a waitpid error, the child still
    // counts as reaped, with exitCode at -1 and termSignal at 0.
    if (result == pid) {
        if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) termSignal = WTERMSIG(status);
    }
    pid = -1;
    return true;
}

// Closing stdin first lets a child that reads until end of input finish.
PipeOutcome CChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    CloseInput();
    const auto deadline = Clock::now() + timeout;
    char discard[16384];
    // Each pass tries a non-blocking reap, discards pending stdout, then waits up to 20 ms in
    // WaitFor, which also drains stderr.
    while (!Reap(false)) {
        // Output nobody asked for is read and dropped, so a child blocked on a full pipe can end.
        if (outputFd >= 0) {
            // EAGAIN or a read error falls through to the deadline check; only bytes actually read
            // loop straight back.
            const ssize_t count = ::read(outputFd, discard, sizeof discard);
            if (count == 0) CloseFd(outputFd);
            if (count > 0) continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            Kill();
            lastError = "the child did not end in time";
            return PipeOutcome::TimedOut;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The short slices keep reaping prompt, because the exit itself is seen only by polling
        // Reap and not through any descriptor.
        const auto slice = std::min(left, std::chrono::milliseconds(20));
        const Wait waited = WaitFor(outputFd, POLLIN, std::max(slice, std::chrono::milliseconds(1)));
        if (waited == Wait::Cancelled) {
            Kill();
            return PipeOutcome::Cancelled;
        }
        if (waited == Wait::Failed) {
            Kill();
            return PipeOutcome::Failed;
        }
    }
    // stderr is read once more after the exit to pick up the last lines the child wrote.
    DrainErrorPipe();
    CloseAll();
    return PipeOutcome::Done;
}

// After SIGKILL, Reap(true) blocks until waitpid reports the child, then whatever it left on
// stderr is read.
void CChildProcess::Kill() {
    if (pid > 0 && !reaped) {
        ::kill(pid, SIGKILL);
        Reap(true);
        DrainErrorPipe();
    }
    // The descriptors are closed even when no child is running.
    CloseAll();
}

void CChildProcess::CloseAll() {
    CloseFd(inputFd);
    CloseFd(outputFd);
    CloseFd(errorFd);
}

// Strips trailing newlines, carriage returns, spaces and tabs from a copy; errorTail keeps them,
// so later output still appends after the right line.
std::string CChildProcess::ErrorTail() const {
    std::string tail = errorTail;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ' || tail.back() == '\t'))
        tail.pop_back();
    return tail;
}

// termSignal is checked first, so a killed child reports its signal and never the -1 exit code.
std::string CChildProcess::EndDescription() const {
    if (!reaped) return "is still running";
    if (termSignal != 0) return "was killed by signal " + std::to_string(termSignal);
    return "exited with code " + std::to_string(exitCode);
}
