/*
 * Carries a signal out of the handler into the event loop through a pipe. The pipe and its
 * notifier exist before the handler is installed, and the default action returns before the pipe
 * closes. The pipe is shared by the whole process, so only one object may exist at a time.
 */
#include "ui/termination_signals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Uses only write(), which is allowed in a signal handler, and restores errno for the code it
// interrupted. A full pipe may drop the byte, since those waiting already wake the notifier.
void OnTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

CloseOnTerminationSignals::CloseOnTerminationSignals(QWidget* window) : window_(window) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the program still runs; the signals keep their default effect
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnTerminationSignals::OnSignalled);
    SetHandler(OnTerminationSignal);
}

CloseOnTerminationSignals::~CloseOnTerminationSignals() {
    if (!notifier_)
        return;
    SetHandler(SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void CloseOnTerminationSignals::OnSignalled() {
    char bytes[16];
    // The pipe is non-blocking, so read() returns -1 once it is empty; bytes left behind would
    // activate the notifier again.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    window_->close();
}
