/*
 * Starts the program under test as a child process, gathers what it writes until both of its
 * outputs end, then reaps it and turns the wait status into an exit code or a signal number. The
 * argument and environment arrays are built before the fork, so the child has only descriptors to
 * arrange before execve. The parent drains two descriptors through one shared poll loop and waits
 * for the child after that loop returns. One runner uses two pipes and can count lines instead of
 * storing them; the other uses a pipe and a pseudo-terminal and can signal the child from inside
 * the loop.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Reads `a` and `b` until both are at their end (or, on a terminal, EIO once
// its last user has gone), handing what comes to take(0 or 1, data, size),
// and closes them. Before each poll of at most pollMs milliseconds (-1: as
// long as it takes), `between`, if given, may stop the reading by returning
// false.
void ReadBoth(int a, int b, int pollMs,
              const std::function<void(int, const char*, std::size_t)>& take,
              const std::function<bool()>& between = nullptr) {
    // The index here is what take receives as its first argument. A descriptor of -1 marks a
    // finished stream: poll skips negative entries, so a caller may also pass -1 for a stream it
    // has already closed.
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    std::vector<char> buffer(1 << 16);
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (between && !between()) {
            break;
        }
        if (::poll(fds, 2, pollMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // Read on any event, not just POLLIN: a hang-up with no data left shows up as 0 or an
            // error here, and that is what ends the stream.
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            take(i, buffer.data(), static_cast<std::size_t>(got));
        }
    }
    // After an early stop some streams are still open; those that ended are -1 by now and are not
    // closed twice.
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
}

// The environment without anything that would let the program reach a
// display.
std::vector<std::string> EnvironmentWithoutDisplay() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // The whole name is compared, whatever the value: "DISPLAY=:0" gives "DISPLAY" and is
        // dropped, while "DISPLAY_X=1" stays.
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") {
            variables.push_back(variable);
        }
    }
    return variables;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged until execve. The null at the end is how execve finds the end of the array.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Keeps what the tests look at of a stream that may be too large to hold.
struct LineCounter {
    bool keepAll = true;
    std::string* all = nullptr;
    std::size_t lines = 0;
    std::string first;
    // The line still being received, carried over from one chunk to the next. Chunks "ab\nc" and
    // "d\n" give two lines, first "ab" and last "cd"; text after the final line feed stays here
    // and is not counted.
    std::string current;
    std::string last;

    void Take(const char* data, std::size_t size) {
        if (keepAll) {
            all->append(data, size);
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                if (lines == 0) {
                    first = current;
                }
                ++lines;
                last.swap(current);
                current.clear();
            } else {
                current += data[i];
            }
        }
    }
};

} // namespace

ProgramResult RunPlatefield(const std::vector<std::string>& arguments, StandardOutputTo outTo,
                            const std::string& inputPath,
                            const std::vector<std::string>& addedEnvironment) {
    ProgramResult result;
    std::vector<std::string> argumentStrings{PLATEFIELD_BINARY};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = EnvironmentWithoutDisplay();
    environment.insert(environment.end(), addedEnvironment.begin(), addedEnvironment.end());
    const std::vector<char*> argv = PointersTo(argumentStrings);
    const std::vector<char*> envp = PointersTo(environment);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec makes the original pipe ends vanish at execve; the copies dup2 makes do not
    // inherit the flag and stay open as the program's standard streams.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    int devFull = -1;
    if (outTo == StandardOutputTo::DevFull) {
        devFull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    }
    if (outTo == StandardOutputTo::ClosedPipe || outTo == StandardOutputTo::DevFull) {
        ::close(outPipe[0]); // no reader at all, before the program can write
        outPipe[0] = -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (child == 0) {
        const int outFd = outTo == StandardOutputTo::DevFull ? devFull : outPipe[1];
        // A failed setup shows up as exit code 126 and a failed execve as 127. _exit skips the
        // exit handlers and stdio buffers copied from the test process.
        if (::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errPipe[1], STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        const int inFd = ::open(inputPath.empty() ? "/dev/null" : inputPath.c_str(), O_RDONLY);
        ::dup2(inFd, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The child has its own copies. While the parent held a write end, the pipes would never
    // report their end and ReadBoth would not return.
    if (devFull >= 0) {
        ::close(devFull);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    LineCounter out;
    out.keepAll = outTo == StandardOutputTo::Capture;
    out.all = &result.out;
    // Both streams are drained together and before the wait: a child blocked on a full pipe would
    // never exit.
    ReadBoth(outPipe[0], errPipe[0], -1, [&](int i, const char* data, std::size_t size) {
        if (i == 0) {
            out.Take(data, size);
        } else {
            result.err.append(data, size);
        }
    });
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, so the peak memory is not mixed with that of
    // earlier runs.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.outLines = out.lines;
    result.firstOutLine = out.first;
    result.lastOutLine = out.last;
    result.maxRssKiB = usage.ru_maxrss;
    return result;
}

// Searches everything received so far, so a word split between two reads is still found.
bool ProgressShown(const TerminalRunResult& sofar) {
    return sofar.terminal.find("elapsed") != std::string::npos;
}

bool OutputHasStarted(const TerminalRunResult& sofar) {
    return !sofar.out.empty();
}

TerminalRunResult RunPlatefieldOnTerminal(const std::vector<std::string>& arguments, int signal,
                                          const SignalWhen& when, int timeoutSeconds) {
    TerminalRunResult result;
    std::vector<std::string> argumentStrings{PLATEFIELD_BINARY};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = EnvironmentWithoutDisplay();
    const std::vector<char*> argv = PointersTo(argumentStrings);
    const std::vector<char*> envp = PointersTo(environment);

    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    int terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed";
        return result;
    }
    if (child == 0) {
        // forkpty has put all three standard streams on the terminal; only standard output is
        // moved to the pipe.
        if (::dup2(outPipe[1], STDOUT_FILENO) < 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // The 20 ms limit keeps the deadline and `when` being checked even while the program is
    // silent.
    ReadBoth(
        outPipe[0], terminal, 20,
        [&](int i, const char* data, std::size_t size) {
            (i == 0 ? result.out : result.terminal).append(data, size);
        },
        [&] {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the run did not end in time";
                ::kill(child, SIGKILL);
                return false;
            }
            // `when` is not asked again once the signal is sent, so it goes out at most once. The
            // child is not reaped until the loop is over, so its process id cannot have passed to
            // another process.
            if (!result.signalSent && when(result)) {
                ::kill(child, signal);
                result.signalSent = true;
            }
            return true;
        });
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}
