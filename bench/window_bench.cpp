// What the window adds to a calculation, measured in one run on the offscreen
// platform:
//   Calculate  each iteration runs CalculateTemperatureField alone (a
//              callback that only counts), then the whole Calculate command
//              of the real window (the grid read, the solver with the
//              window's step callback: progress bar, waiting events let
//              through every few milliseconds; the report built and put into
//              the result area), then the event passes that paint the result;
//              both see the same state of the machine;
//   Report     the report alone: built, put into the result area, laid out
//              and painted.
//   PlotFrame  one frame of the plot window following a run of 10^6 nodes:
//              the profile reduced to the plot's pixel columns, the exact
//              line, one more snapshot in the history, and the repaint
//              (show_ms: the window's own work; paint_ms: Qt Charts laying
//              the changed lines out, and painting).
// Cases: many cheap steps (N = 4: 0.6 and 6 million steps), fewer costly
// ones (N = 2000: 3300 and 66000 steps), and a single step, which shows the
// command's fixed cost. Each case runs with the plot window closed and, as
// "+plot", open beside the main window, following the run. A 10 ms timer runs throughout; its ticks
// during the command show that the window kept taking events. After the table the program prints,
// per case (the median over
// --benchmark_repetitions), the command against the solver, and the same
// without the report, that is what the window costs while the steps run.

#include "core/report.h"
#include "core/sheet.h"
#include "core/solver.h"
#include "ui/plot_window.h"
#include "ui/result_area.h"
#include "ui/string_grid.h"
#include "ui/tform1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    SheetTexts texts;
};

// The second worked example's plate; the durations give the step counts.
const Case kCases[] = {
    {"cheap_steps", {"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "1e5", "4"}},
    {"cheap_long", {"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "1e6", "4"}},
    {"costly_steps", {"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "0.5", "2000"}},
    {"costly_long", {"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "10", "2000"}},
    {"one_step", {"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "0.1", "4"}},
};

TForm1& Window() {
    static TForm1* form = [] {
        auto* f = new TForm1;
        f->SetErrorSink([](const QString&, const QString& message) {
            std::fprintf(stderr, "error: %s\n", qPrintable(message));
            std::abort();
        });
        f->show();
        return f;
    }();
    return *form;
}

// Lets the window paint what waits to be painted, also what the area
// schedules for a later round.
void PaintPending() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

void SetGrid(TForm1& form, const SheetTexts& texts) {
    for (int row = 0; row < kRowCount; ++row)
        form.StringGrid1->SetCellText(TStringGrid::kValueColumn, row,
                                      QString::fromStdString(texts[row]));
}

void ShowPlot(TForm1& form, bool shown) {
    if (shown)
        form.PlotItem->trigger();
    else if (form.PlotWindow() != nullptr)
        form.PlotWindow()->hide();
    PaintPending();
}

void BM_Calculate(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const bool plot = state.range(1) != 0;
    const TInputData in = ReadInputData(c.texts);
    TForm1& form = Window();
    SetGrid(form, c.texts);
    ShowPlot(form, plot);
    PaintPending();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    double solverSeconds = 0, commandSeconds = 0, paintSeconds = 0;
    long long steps = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        steps = 0;
        std::vector<double> T = CalculateTemperatureField(in, [&](std::int32_t) { ++steps; });
        benchmark::DoNotOptimize(T.data());
        solverSeconds += clock.nsecsElapsed() * 1e-9;
        clock.start();
        form.Button1Click();
        commandSeconds += clock.nsecsElapsed() * 1e-9;
        clock.start();
        PaintPending();
        paintSeconds += clock.nsecsElapsed() * 1e-9;
    }
    timer.stop();
    ShowPlot(form, false);
    state.SetLabel(std::string(c.name) + (plot ? "+plot" : ""));
    const double n = static_cast<double>(state.iterations());
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["solver_ms"] = solverSeconds / n * 1e3;
    state.counters["command_ms"] = commandSeconds / n * 1e3;
    state.counters["shown_ms"] = (commandSeconds + paintSeconds) / n * 1e3;
    // Timer ticks seen per second of command: about 100 when events flow.
    state.counters["ticks_per_s"] = commandSeconds > 0 ? ticks / commandSeconds : 0;
}

void BM_Report(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<double> T =
        CalculateTemperatureField(ReadInputData(c.texts), [](std::int32_t) {});
    TForm1& form = Window();
    std::size_t lines = 0;
    for (auto _ : state) {
        const std::vector<std::string> report = BuildReport(kRowLabels, c.texts, T);
        ShowReportLines(form.Richedit1, report);
        PaintPending(); // lays the visible part out and paints it
        lines = report.size();
    }
    state.SetLabel(c.name);
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_PlotFrame(benchmark::State& state) {
    TInputData in{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 30, 1000000};
    std::vector<double> T(in.N + 1);
    for (std::size_t i = 0; i < T.size(); ++i)
        T[i] = 300 - 320.0 * i / in.N + (i % 7) * 1e-3;
    TForm1& form = Window();
    ShowPlot(form, true);
    TPlotWindow& plot = *form.PlotWindow();
    const ExactSolution exact = ExactSolutionOf(in);
    int run = 1000;
    double showSeconds = 0, paintSeconds = 0;
    // The frames of one run: each a new field (two alternate) and a new
    // snapshot in the history, as while a calculation runs.
    std::vector<double> other = T;
    for (double& v : other)
        v += 1;
    // The history of the faces and the middle, a hundred snapshots a run.
    PlotHistory history;
    history.nodes = {0, MiddleNode(in.N), in.N};
    const auto startRun = [&] {
        history.times.clear();
        history.values.clear();
        history.Append(0, T);
        plot.ShowLive(++run, in, exact, 0, T, history);
    };
    startRun();
    for (auto _ : state) {
        if (history.size() > 100)
            startRun();
        const double time = 0.3 * static_cast<double>(history.size());
        const std::vector<double>& field = history.size() % 2 ? other : T;
        history.Append(time, field);
        QElapsedTimer clock;
        clock.start();
        plot.ShowLive(run, in, exact, time, field, history);
        showSeconds += clock.nsecsElapsed() * 1e-9;
        clock.start();
        PaintPending();
        paintSeconds += clock.nsecsElapsed() * 1e-9;
    }
    ShowPlot(form, false);
    const double n = static_cast<double>(state.iterations());
    state.counters["points"] = static_cast<double>(plot.ComputedProfile->count());
    state.counters["show_ms"] = showSeconds / n * 1e3;
    state.counters["paint_ms"] = paintSeconds / n * 1e3;
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kCases) - 1, 1), {0, 1}})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseRealTime();
}

void ReportCases(benchmark::internal::Benchmark* b) {
    b->DenseRange(0, std::size(kCases) - 1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseRealTime();
}

BENCHMARK(BM_Calculate)->Apply(Cases);
BENCHMARK(BM_Report)->Apply(ReportCases);
BENCHMARK(BM_PlotFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.run_name.function_name == "BM_PlotFrame")
                continue;
            Row& row = rows_[r.report_label];
            const auto counter = [&](const char* name) {
                const auto f = r.counters.find(name);
                return f == r.counters.end() ? 0.0 : double(f->second);
            };
            if (r.run_name.function_name == "BM_Calculate") {
                row.solver.push_back(counter("solver_ms"));
                row.command.push_back(counter("command_ms"));
                row.shown.push_back(counter("shown_ms"));
            } else {
                // The same report ends the run with the plot window open.
                const double ms =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
                row.report.push_back(ms);
                rows_[r.report_label + "+plot"].report.push_back(ms);
            }
        }
    }
    void PrintRatios() const {
        std::printf("\n%-18s %11s %11s %11s %11s %14s %14s\n", "case", "solver", "command",
                    "+ painted", "report", "shown/solver", "w/o report");
        for (const auto& [name, row] : rows_) {
            const double solver = Median(row.solver), shown = Median(row.shown),
                         report = Median(row.report);
            std::printf("%-18s %8.3f ms %8.3f ms %8.3f ms %8.3f ms %13.3fx %13.3fx\n", name.c_str(),
                        solver, Median(row.command), shown, report, shown / solver,
                        (shown - report) / solver);
        }
        std::printf("\ncommand: Button1Click; + painted: until the result is on the screen;\n"
                    "w/o report: (+ painted - report) / solver, the window's cost during the "
                    "steps\n");
    }

private:
    static double Median(std::vector<double> v) {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    struct Row {
        std::vector<double> solver, command, shown, report;
    };
    std::map<std::string, Row> rows_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
