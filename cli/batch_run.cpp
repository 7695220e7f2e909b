#include "cli/batch_run.h"

#include "cli/input_sheet.h"
#include "cli/interruption.h"
#include "cli/progress_line.h"
#include "cli/run_summary.h"
#include "cli/standard_output.h"

#include "core/error.h"
#include "core/history.h"
#include "core/report.h"
#include "core/solver.h"
#include "core/time_step.h"
#include "files/csv_table.h"
#include "files/file_errors.h"
#include "files/report_file.h"
#include "files/result_area_text.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Calculation {
    std::vector<double> T;
    std::vector<HistorySample> history; // the last sample is the end of the run
    std::int64_t steps = 0;
};

Calculation Calculate(const TInputData& input) {
    Calculation result;
    // Cleared when the calculation ends, by a signal too.
    ProgressLine progress(STDERR_FILENO, {}, StepShare(input));
    RunObserver observer;
    observer.onSnapshot = RecordHistory(result.history);
    observer.onPause = [] { ThrowIfInterrupted(); };
    if (progress.active()) {
        observer.onStep = [&progress](const RunProgress& where) {
            ThrowIfInterrupted();
            progress.Step(where);
        };
    } else {
        observer.onStep = [](const RunProgress&) { ThrowIfInterrupted(); };
    }
    RunResult run = ::Calculate(input, RunOptions{}, observer);
    result.T = std::move(run.T);
    result.steps = run.steps;
    return result;
}

// The text the result area holds after this report, which its menu saves.
QString ResultAreaTextOf(const SheetTexts& texts, const ReportedBody& body,
                         const std::vector<double>& T) {
    ResultAreaText area;
    if (!WriteReport(kRowLabels, texts, body, T,
                     [&area](std::string_view line) { return area.Append(line); })) {
        Fail(kResultAreaFullMessage);
    }
    return area.text();
}

// Standard output as a table's sink. Every piece a table writes is a whole
// row, so after a signal what has been written ends at the end of a row.
class StandardOutputSink final : public ByteSink {
public:
    void Write(std::string_view bytes) override {
        if (NotedSignal() != 0) {
            out_.Flush();
            ThrowIfInterrupted();
        }
        out_.Write(bytes);
    }
    void Flush() { out_.Flush(); }

private:
    StandardOutput out_;
};

void StreamReport(const SheetTexts& texts, const ReportedBody& body, const std::vector<double>& T) {
    StandardOutputSink out;
    std::string whole; // the line with its line feed, one piece for the sink
    WriteReport(kRowLabels, texts, body, T, [&out, &whole](std::string_view line) {
        whole.assign(line);
        whole += '\n';
        out.Write(whole);
        return true;
    });
    out.Flush();
}

void WriteToStandardOutput(std::string_view bytes) {
    StandardOutputSink out;
    out.Write(bytes);
    out.Flush();
}

// The exact solution, looked at for a signal once a row or a node: the
// tables and the summary ask it for every one.
ExactSolution InterruptibleExact(const TInputData& input) {
    return ExactSolutionOf(input).Checked(ThrowIfInterrupted);
}

bool ToStandardOutput(const std::optional<QString>& path) {
    return path && IsStandardStream(*path);
}

void Run(const BatchOptions& options) {
    const InputSheet sheet = ReadInputSheet(options);
    const SheetTexts& texts = sheet.texts;
    const TInputData input = ReadNamedInput(sheet);
    const ReportedBody body = ReportedBodyOf(sheet, input);
    const Calculation calculation = Calculate(input);
    const double endTime = calculation.history.back().time;
    const ExactSolution exact = InterruptibleExact(input);

    // What can still fail without touching a file fails first.
    std::optional<QString> areaText;
    if (options.rtfPath) {
        areaText = ResultAreaTextOf(texts, body, calculation.T);
    }
    std::optional<std::string> summary;
    if (options.summary) {
        summary = SummaryRow(SummariseRun(input, calculation.T, endTime, calculation.steps, exact));
    }
    // The files, then the one output that goes to standard output, if any.
    if (options.csvPath && !ToStandardOutput(options.csvPath)) {
        SaveProfileTable(*options.csvPath, input.H, calculation.T, endTime, exact, input.body,
                         input.R);
    }
    if (options.historyPath && !ToStandardOutput(options.historyPath)) {
        SaveHistoryTable(*options.historyPath, input.H, input.N, calculation.history, exact);
    }
    if (areaText && !ToStandardOutput(options.rtfPath)) {
        SaveReport(*options.rtfPath, *areaText);
    }
    ThrowIfInterrupted();
    if (ToStandardOutput(options.csvPath)) {
        StandardOutputSink out;
        WriteProfileTable(out, input.H, calculation.T, endTime, exact, input.body, input.R);
        out.Flush();
    } else if (ToStandardOutput(options.historyPath)) {
        StandardOutputSink out;
        WriteHistoryTable(out, input.H, input.N, calculation.history, exact);
        out.Flush();
    } else if (ToStandardOutput(options.rtfPath)) {
        const QByteArray bytes = RtfDocument(*areaText);
        WriteToStandardOutput(std::string_view(bytes.constData(), bytes.size()));
    } else if (summary) {
        WriteToStandardOutput(*summary);
    } else if (options.report) {
        StreamReport(texts, body, calculation.T);
    }
}

void ShowFailure(std::string_view message) {
    WriteAsFarAsItGoes(STDERR_FILENO, DisplayedMessage(message) + "\n");
}

} // namespace

int RunBatch(const BatchOptions& options) {
    const InterruptionHandlers handlers;
    try {
        Run(options);
        return 0;
    } catch (const Interrupted& interrupted) {
        return 128 + interrupted.signal;
    } catch (const FileError& error) {
        // The file named as the user gave it, as a bad value's place is.
        ShowFailure(error.path().toStdString() + ": " + error.message());
    } catch (const AppError& error) {
        ShowFailure(error.what());
    } catch (const std::bad_alloc&) {
        ShowFailure(messages::kOutOfMemory);
    } catch (const std::exception& error) {
        ShowFailure(error.what());
    }
    return 1;
}
