// The memory a huge calculation takes in the window, against what it cannot
// do without: the two node arrays of the scheme (N + 1 doubles each, the
// previous step's values and the new ones). A plate of N = 30 000 000 nodes
// runs one step (t1 is half a time step), so the arrays are the whole cost
// of the solver and everything beyond them is the window's:
//   solver  CalculateTemperatureField alone, a callback that only counts;
//   window  the real window on the offscreen platform: the grid texts set,
//           Button1Click (the grid read, the solver with the window's
//           callbacks, the result kept for the plot and the tables, the
//           report shown as far as the result area takes it, then "RichEdit
//           line insertion error" to the error display, here a sink that
//           records it), and the result area painted;
//   again   the same command once more in the same window, which keeps the
//           first result (for the plot and the tables) until the second
//           has its own: what a repeated calculation costs.
// Each runs in a forked child of its own, so that its peak resident size
// (VmHWM, read in the child at its end) is its own; the parent never starts
// Qt. The program prints the peaks as ratios to the node arrays and the
// window's time as a ratio to the solver's, from the same iterations.
// Goal (window): peak below 1.2 x the node arrays, time at most 2 x the
// solver's.

#include "bench/process_status.h"
#include "core/error.h"
#include "core/sheet.h"
#include "core/solver.h"
#include "core/time_step.h"
#include "files/result_area_text.h"
#include "ui/plot_data.h"
#include "ui/string_grid.h"
#include "ui/tform1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kNodes = 30000000;
constexpr double kArrayBytes = 2.0 * (kNodes + 1) * sizeof(double);

// The second worked example's plate on a grid of N = 30 000 000, for half
// a time step (the solver's): exactly one step.
SheetTexts OneStepSheet() {
    SheetTexts texts{"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "1", "30000000"};
    char t1[40];
    std::snprintf(t1, sizeof t1, "%.17g", TimeStep(ReadInputData(texts)) / 2);
    texts[9] = t1;
    return texts;
}

// What a child sends back through its pipe.
struct ChildResult {
    double seconds = 0;           // the calculation alone
    long startKiB = 0;            // resident before the calculation
    long peakKiB = 0;             // VmHWM at the end
    long long steps = 0;          // the solver's steps
    long long nodes = 0;          // the size of the result
    double endTime = 0;           // the model time at the end (the window's run)
    long long areaCharacters = 0; // the characters the result area shows
    char message[96] = {};        // the error display's message, if any
};

// Runs work in a forked child and returns what it found; false when the
// child failed.
bool RunInChild(const std::function<ChildResult()>& work, ChildResult& result) {
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(ends[0]);
        const ChildResult found = work();
        const bool sent = ::write(ends[1], &found, sizeof found) == sizeof found;
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    ssize_t got;
    do {
        got = ::read(ends[0], &result, sizeof result);
    } while (got < 0 && errno == EINTR);
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return got == sizeof result && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ChildResult SolverRun() {
    ChildResult r;
    const TInputData input = ReadInputData(OneStepSheet());
    r.startKiB = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const std::vector<double> T =
        CalculateTemperatureField(input, [&r](std::int32_t) { ++r.steps; });
    r.seconds = SecondsSince(start);
    r.peakKiB = StatusKiB("VmHWM");
    r.nodes = static_cast<long long>(T.size());
    return r;
}

// Lets the window paint what waits to be painted.
void PaintPending() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

// `clicks` calculations in a row; the figures are the last one's.
ChildResult WindowRun(int clicks) {
    ChildResult r;
    int argc = 1;
    char name[] = "memory_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TForm1 form;
    QString message;
    form.SetErrorSink([&message](const QString&, const QString& text) { message = text; });
    form.show();
    const SheetTexts texts = OneStepSheet();
    for (int row = 0; row < kRowCount; ++row)
        form.StringGrid1->SetCellText(TStringGrid::kValueColumn, row,
                                      QString::fromStdString(texts[row]));
    PaintPending();
    for (int click = 1; click <= clicks; ++click) {
        r.startKiB = StatusKiB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        form.Button1Click();
        r.seconds = SecondsSince(start);
        PaintPending();
    }
    r.peakKiB = StatusKiB("VmHWM");
    r.areaCharacters = form.Richedit1->document()->characterCount();
    if (const SharedResult& result = form.LastResult()) {
        r.nodes = static_cast<long long>(result->T.size());
        r.endTime = result->EndTime();
    }
    std::snprintf(r.message, sizeof r.message, "%s", message.toStdString().c_str());
    return r;
}

// The figures of one kind of child over the iterations: the times summed,
// the memory at its highest.
struct Figures {
    const char* name;
    double seconds = 0;
    long startKiB = 0;
    long peakKiB = 0;
    int runs = 0;

    void Add(const ChildResult& r) {
        seconds += r.seconds;
        startKiB = std::max(startKiB, r.startKiB);
        peakKiB = std::max(peakKiB, r.peakKiB);
        ++runs;
    }
    double Milliseconds() const { return seconds / runs * 1e3; }
    double PeakMB() const { return peakKiB * 1024.0 / 1e6; }
    double StartMB() const { return startKiB * 1024.0 / 1e6; }
    double PeakRatio() const { return peakKiB * 1024.0 / kArrayBytes; }
};
Figures solverFigures{"solver"}, windowFigures{"window"}, againFigures{"again"};

// The window's run is what a user sees: the whole result kept, the report
// shown as far as the area takes it, then the area's message.
bool IsTheOneStepRun(const ChildResult& window) {
    const double t1 = ReadInputData(OneStepSheet()).t1;
    // One step of dt = 2 t1 ends the run at 2 t1 exactly.
    return window.nodes == kNodes + 1 && window.endTime == 2 * t1 &&
           window.message == DisplayedMessage(kResultAreaFullMessage) &&
           window.areaCharacters > kResultAreaCapacity / 2;
}

void BM_OneStepOf30MillionNodes(benchmark::State& state) {
    for (auto _ : state) {
        ChildResult solver, window, again;
        if (!RunInChild(SolverRun, solver) || !RunInChild([] { return WindowRun(1); }, window) ||
            !RunInChild([] { return WindowRun(2); }, again)) {
            state.SkipWithError("a child failed");
            return;
        }
        if (solver.steps != 1 || solver.nodes != kNodes + 1 || !IsTheOneStepRun(window) ||
            !IsTheOneStepRun(again)) {
            std::fprintf(stderr,
                         "solver: %lld steps, %lld nodes; window: end time %.17g, %lld nodes, "
                         "%lld characters shown, message \"%s\"\n",
                         solver.steps, solver.nodes, window.endTime, window.nodes,
                         window.areaCharacters, window.message);
            state.SkipWithError("not the one-step run with the full result area");
            return;
        }
        state.SetIterationTime(window.seconds);
        solverFigures.Add(solver);
        windowFigures.Add(window);
        againFigures.Add(again);
    }
    state.counters["solver_ms"] = solverFigures.Milliseconds();
    state.counters["window_ms"] = windowFigures.Milliseconds();
    state.counters["time_ratio"] = windowFigures.seconds / solverFigures.seconds;
    state.counters["peak_ratio"] = windowFigures.PeakRatio();
    state.counters["again_peak_ratio"] = againFigures.PeakRatio();
}

BENCHMARK(BM_OneStepOf30MillionNodes)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (windowFigures.runs > 0) {
        std::printf("\none step at N = %d, node arrays %.0f MB, %d runs; time: mean, memory: "
                    "highest\n",
                    kNodes, kArrayBytes / 1e6, windowFigures.runs);
        std::printf("  %-8s %10s %14s %10s %12s\n", "", "time", "before (MB)", "peak (MB)",
                    "peak/arrays");
        for (const Figures* f : {&solverFigures, &windowFigures, &againFigures})
            std::printf("  %-8s %7.0f ms %14.1f %10.1f %11.3fx\n", f->name, f->Milliseconds(),
                        f->StartMB(), f->PeakMB(), f->PeakRatio());
        std::printf("window time / solver time: %.3fx (goal at most 2x)\n"
                    "window peak / node arrays: %.3fx (goal below 1.2x)\n"
                    "again: a second calculation in the same window, which keeps the first "
                    "one's result until the second has its own\n",
                    windowFigures.seconds / solverFigures.seconds, windowFigures.PeakRatio());
    }
    benchmark::Shutdown();
    return 0;
}
