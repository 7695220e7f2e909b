#pragma once

// How the program starts:
//   platefield                 the window
//   platefield FILE.dn         the window, with the data file loaded into the grid
//   platefield [--report | --summary] [--rtf OUT] [--csv OUT] [--history OUT]
//              [--set NAME=VALUE ...] FILE.dn | -
//                              a batch run without a window (cli/batch_run.h)
//   platefield --help | --version | --summary-header
// Every other start (any option, more than one file) is for the command line,
// which tells wrong usage apart. The window's own Qt settings come from the
// environment (QT_QPA_PLATFORM and the like), not from options.

#include <QString>

#include <optional>

struct StartRequest {
    bool window = false;
    // With the window: the data file to load, if one was named.
    std::optional<QString> dataFile;
};

// What the arguments (argv[0] the program) ask main for.
StartRequest ChooseStart(int argc, const char* const argv[]);

// Whether the window may be tried: a display is named (DISPLAY or
// WAYLAND_DISPLAY not empty), or QT_QPA_PLATFORM is set, when Qt decides
// (offscreen needs no display). Without any of them Qt's platform plugin
// would fail and abort the program.
bool WindowMayStart();

// Says on standard error, in one line, that the window needs a display and
// that --help shows the runs without one. Returns the exit status of wrong
// usage (2).
int RefuseWindowWithoutDisplay();

// Runs the command line: makes the application object (Qt Core only, no
// display needed), reads the options and runs the batch, shows the help or
// the version, or tells wrong usage. Returns the exit status: 0 done, 1 the
// run failed, 2 wrong usage, 130 or 143 a run ended by SIGINT or SIGTERM.
int RunCommandLine(int argc, char* argv[]);
