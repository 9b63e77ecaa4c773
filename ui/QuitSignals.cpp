/*
 * Turns SIGTERM and SIGHUP into the QuitAsked signal through a process-wide socket pair. The
 * handler writes the signal's number into end 0, and a QSocketNotifier on end 1 wakes ReadSignal
 * in the event loop. The sockets and the saved old handlers are file-level state, so only the
 * first instance whose socketpair succeeds installs anything. A later instance stays idle until
 * the first is destroyed.
 */
#include "ui/QuitSignals.h"

#include <csignal>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// Index 0 is written by the handler and index 1 is read by the notifier; both are -1 while no
// instance is watching.
int signalSockets[2] = {-1, -1};
struct sigaction previousTerm;
struct sigaction previousHangUp;

extern "C" void ForwardQuitSignal(int number)
{
    // write may change errno, and the code the signal interrupted may be about to read it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full socket means a quit is already on its way; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

CQuitSignals::CQuitSignals(QObject* parent) : QObject(parent)
{
    // Another instance already owns the sockets, so this one keeps notifier null: IsWatching gives
    // false and its destructor does nothing.
    if (signalSockets[0] >= 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0) {
        // Reset so that a later instance can try again.
        signalSockets[0] = signalSockets[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = ForwardQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previousTerm);
    sigaction(SIGHUP, &action, &previousHangUp);
    notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CQuitSignals::ReadSignal);
}

CQuitSignals::~CQuitSignals()
{
    if (!notifier) return;
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGHUP, &previousHangUp, nullptr);
    delete notifier;
    close(signalSockets[0]);
    close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void CQuitSignals::ReadSignal()
{
    unsigned char byte = 0;
    int last = 0;
    while (read(signalSockets[1], &byte, 1) == 1) last = byte;
    if (last != 0) emit QuitAsked(last);
}
