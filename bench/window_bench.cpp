// What the window adds to a calculation, measured in one run on the offscreen
// platform:
//   Solver     CalculateTemperatureField alone, a callback that does nothing;
//   Calculate  the whole Calculate command of the real window: the grid read,
//              the solver with the window's step callback (progress bar,
//              waiting events let through every few milliseconds), the report
//              built and appended to the result area;
//   Append     only the report appended to the result area.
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

void BM_Solver(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const TInputData in = ReadInputData(c.texts);
    long long steps = 0;
    for (auto _ : state) {
        steps = 0;
        std::vector<double> T = CalculateTemperatureField(in, [&](std::int32_t) { ++steps; });
        benchmark::DoNotOptimize(T.data());
    }
    state.SetLabel(c.name);
    state.counters["steps"] = static_cast<double>(steps);
}

void BM_Calculate(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    TForm1& form = Window();
    for (int row = 0; row < kRowCount; ++row)
        form.StringGrid1->SetCellText(TStringGrid::kValueColumn, row,
                                      QString::fromStdString(c.texts[row]));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        form.Button1Click();
        seconds += clock.nsecsElapsed() * 1e-9;
    }
    timer.stop();
    state.SetLabel(c.name);
    // Timer ticks seen per second of command: about 100 when events flow.
    state.counters["ticks_per_s"] = seconds > 0 ? ticks / seconds : 0;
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

BENCHMARK(BM_Solver)->Apply(Cases);
BENCHMARK(BM_Calculate)->Apply(Cases);
BENCHMARK(BM_Append)->Apply(Cases);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            ms_[r.report_label][r.run_name.function_name.substr(3)] =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        }
    }
    void PrintRatios() const {
        std::printf("\n%-14s %12s %12s %12s %16s %16s\n", "case", "solver", "calculate", "append",
                    "calculate/solver", "(calc-append)/solver");
        for (const auto& [name, t] : ms_) {
            auto get = [&](const char* k) {
                const auto f = t.find(k);
                return f == t.end() ? 0.0 : f->second;
            };
            const double solver = get("Solver"), calc = get("Calculate"), append = get("Append");
            std::printf("%-14s %9.3f ms %9.3f ms %9.3f ms %15.3fx %15.3fx\n", name.c_str(), solver,
                        calc, append, calc / solver, (calc - append) / solver);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> ms_;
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
