// What the window adds to a calculation, measured in one run on the offscreen
// platform:
//   Calculate  alternately CalculateTemperatureField alone (a callback that
//              does nothing) and the whole Calculate command of the real
//              window: the grid read, the solver with the window's step
//              callback (progress bar, waiting events let through every few
//              milliseconds), the report built and appended to the result
//              area; the counters give both times and their ratio;
//   Append     only the report appended to the result area, laid out and
//              painted.
// Cases: many cheap steps (N = 4: 0.6 and 6 million steps), fewer costly
// ones (N = 2000: 3300 and 66000 steps), and a single step, which shows the
// command's fixed cost (bar, report, repaint). A 10 ms timer runs throughout;
// its ticks during the command show that the window kept taking events.
// After the table the program prints the command's time against the solver's.

#include "core/report.h"
#include "core/sheet.h"
#include "core/solver.h"
#include "ui/result_area.h"
#include "ui/string_grid.h"
#include "ui/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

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

// One iteration runs the bare solver and then the whole command on the same
// case, so that both see the same state of the machine; the ratio of their
// summed times is the window's cost.
void BM_Calculate(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const TInputData in = ReadInputData(c.texts);
    TForm1& form = Window();
    for (int row = 0; row < kRowCount; ++row)
        form.StringGrid1->SetCellText(TStringGrid::kValueColumn, row,
                                      QString::fromStdString(c.texts[row]));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    double solverSeconds = 0, calculateSeconds = 0;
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
        calculateSeconds += clock.nsecsElapsed() * 1e-9;
    }
    timer.stop();
    state.SetLabel(c.name);
    const double n = static_cast<double>(state.iterations());
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["solver_ms"] = solverSeconds / n * 1e3;
    state.counters["calc_ms"] = calculateSeconds / n * 1e3;
    state.counters["calc/solver"] = calculateSeconds / solverSeconds;
    // Timer ticks seen per second of command: about 100 when events flow.
    state.counters["ticks_per_s"] = calculateSeconds > 0 ? ticks / calculateSeconds : 0;
}

void BM_Append(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<double> T =
        CalculateTemperatureField(ReadInputData(c.texts), [](std::int32_t) {});
    const std::vector<std::string> lines = BuildReport(kRowLabels, c.texts, T);
    TForm1& form = Window();
    for (auto _ : state) {
        ShowReportLines(form.Richedit1, lines);
        // Laying the document out and drawing it are part of the cost.
        form.Richedit1->document()->size();
        form.Richedit1->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    state.SetLabel(c.name);
    state.counters["lines"] = static_cast<double>(lines.size());
}

void Cases(benchmark::internal::Benchmark* b) {
    b->DenseRange(0, std::size(kCases) - 1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseRealTime();
}

BENCHMARK(BM_Calculate)->Apply(Cases);
BENCHMARK(BM_Append)->Apply(Cases);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            Row& row = rows_[r.report_label];
            const auto counter = [&](const char* name) {
                const auto f = r.counters.find(name);
                return f == r.counters.end() ? 0.0 : double(f->second);
            };
            if (r.run_name.function_name == "BM_Calculate") {
                row.solver = counter("solver_ms");
                row.calculate = counter("calc_ms");
            } else {
                row.append =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
            }
        }
    }
    void PrintRatios() const {
        std::printf("\n%-14s %12s %12s %12s %16s %20s\n", "case", "solver", "calculate", "append",
                    "calculate/solver", "(calc-append)/solver");
        for (const auto& [name, row] : rows_)
            std::printf("%-14s %9.3f ms %9.3f ms %9.3f ms %15.3fx %19.3fx\n", name.c_str(),
                        row.solver, row.calculate, row.append, row.calculate / row.solver,
                        (row.calculate - row.append) / row.solver);
    }

private:
    struct Row {
        double solver = 0, calculate = 0, append = 0;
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
