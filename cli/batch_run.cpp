#include "cli/batch_run.h"

#include "cli/progress_line.h"
#include "cli/standard_output.h"

#include "core/error.h"
#include "core/history.h"
#include "core/report.h"
#include "core/solver.h"
#include "core/time_step.h"
#include "files/csv_table.h"
#include "files/data_file.h"
#include "files/report_file.h"
#include "files/result_area_text.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The value texts as the grid holds them after the load command.
SheetTexts LoadSheet(const QString& path) {
    SheetTexts texts;
    LoadInputData(path, [&texts](int row, const QString& text) {
        texts[static_cast<std::size_t>(row)] = text.toStdString();
    });
    return texts;
}

struct Calculation {
    std::vector<double> T;
    std::vector<HistorySample> history; // the last sample is the end of the run
};

Calculation Calculate(const TInputData& input) {
    Calculation result;
    ProgressLine progress(STDERR_FILENO, {}, StepShare(input));
    const SnapshotObserver record = RecordHistory(result.history);
    if (progress.active()) {
        result.T = CalculateTemperatureField(
            input, [&progress](std::int32_t position) { progress.Step(position); }, record);
    } else {
        result.T = CalculateTemperatureField(
            input, [](std::int32_t) {}, record);
    }
    return result;
}

// The text the result area holds after this report, which its menu saves.
QString ResultAreaTextOf(const SheetTexts& texts, const std::vector<double>& T) {
    ResultAreaText area;
    if (!WriteReport(kRowLabels, texts, T,
                     [&area](std::string_view line) { return area.Append(line); })) {
        Fail(kResultAreaFullMessage);
    }
    return area.text();
}

void StreamReport(const SheetTexts& texts, const std::vector<double>& T) {
    StandardOutput out;
    WriteReport(kRowLabels, texts, T, [&out](std::string_view line) {
        out.Write(line);
        out.Write("\n");
        return true;
    });
    out.Flush();
}

void Run(const BatchOptions& options) {
    const SheetTexts texts = LoadSheet(options.dataFile);
    const TInputData input = ReadInputData(texts);
    const Calculation calculation = Calculate(input);
    const double endTime = calculation.history.back().time;

    // What can still fail without touching a file fails first.
    std::optional<QString> areaText;
    if (options.rtfPath) {
        areaText = ResultAreaTextOf(texts, calculation.T);
    }
    const ExactSolution exact =
        options.csvPath || options.historyPath ? ExactSolutionOf(input) : ExactSolution();
    if (options.csvPath) {
        SaveProfileTable(*options.csvPath, input.H, calculation.T, endTime, exact);
    }
    if (options.historyPath) {
        SaveHistoryTable(*options.historyPath, input.H, input.N, calculation.history, exact);
    }
    if (areaText) {
        SaveReport(*options.rtfPath, *areaText);
    }
    if (options.report) {
        StreamReport(texts, calculation.T);
    }
}

void ShowFailure(std::string_view message) {
    WriteAsFarAsItGoes(STDERR_FILENO, DisplayedMessage(message) + "\n");
}

} // namespace

int RunBatch(const BatchOptions& options) {
    try {
        Run(options);
        return 0;
    } catch (const AppError& error) {
        ShowFailure(error.what());
    } catch (const std::bad_alloc&) {
        ShowFailure(messages::kOutOfMemory);
    } catch (const std::exception& error) {
        ShowFailure(error.what());
    }
    return 1;
}
