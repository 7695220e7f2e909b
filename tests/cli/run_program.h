#pragma once

// Runs the real platefield binary the way a script would: without DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM, so that a run that needed a display
// would fail. Collects its exit status, its output and its peak memory.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class StandardOutputTo {
    Capture,    // kept whole in ProgramResult::out
    CountLines, // only counted, with the first and last lines kept
    DevFull,    // /dev/full: every write fails
    ClosedPipe, // a pipe nobody reads: every write fails
};

struct ProgramResult {
    int exitCode = -1; // -1 when a signal ended the program
    int signal = 0;
    std::string out;
    std::string err;
    std::size_t outLines = 0; // line feeds on standard output
    std::string firstOutLine;
    std::string lastOutLine;
    long maxRssKiB = 0;
};

// Standard input is /dev/null, or the file inputPath when one is given.
// addedEnvironment ("NAME=VALUE" each) comes on top of the display-less one.
ProgramResult RunPlatefield(const std::vector<std::string>& arguments,
                            StandardOutputTo out = StandardOutputTo::Capture,
                            const std::string& inputPath = {},
                            const std::vector<std::string>& addedEnvironment = {});

struct TerminalRunResult {
    int exitCode = -1; // -1 when a signal ended the program
    int signal = 0;
    bool signalSent = false;
    std::string terminal; // what the terminal got (standard input and error)
    std::string out;      // standard output, a pipe
};

// When a run gets its signal: asked with what has come so far, whenever
// something comes and at least every 20 ms.
using SignalWhen = std::function<bool(const TerminalRunResult& sofar)>;

// Once the progress line is on the terminal.
bool ProgressShown(const TerminalRunResult& sofar);
// Once standard output has some bytes.
bool OutputHasStarted(const TerminalRunResult& sofar);

// Runs the program with standard input and error on a pseudo-terminal and
// standard output on a pipe, and sends it `signal` when `when` says so (or
// SIGKILL after `timeoutSeconds`).
TerminalRunResult RunPlatefieldOnTerminal(const std::vector<std::string>& arguments, int signal,
                                          const SignalWhen& when, int timeoutSeconds = 120);
