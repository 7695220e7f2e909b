#include "cli/input_sheet.h"

#include "cli/interruption.h"

#include "core/error.h"
#include "files/data_file.h"
#include "files/file_errors.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace {

// The first eleven lines of standard input, read only as far as they go.
ValueColumn ReadStandardInputLines() {
    return data_file_detail::ReadDataFileLines(
        [](char* buffer, qsizetype capacity, bool) -> qsizetype {
            for (;;) {
                const ssize_t got = ::read(STDIN_FILENO, buffer, static_cast<size_t>(capacity));
                if (got >= 0) {
                    return got;
                }
                if (errno != EINTR) {
                    Fail("Cannot read standard input: " + SystemErrorText(errno));
                }
                // Ctrl-C while waiting for a terminal's lines.
                ThrowIfInterrupted();
            }
        });
}

} // namespace

InputSheet ReadInputSheet(const BatchOptions& options) {
    InputSheet sheet;
    if (!options.dataFile.isEmpty()) {
        const bool standardInput = IsStandardStream(options.dataFile);
        const QString name = standardInput ? QStringLiteral("<stdin>") : options.dataFile;
        const auto store = [&sheet, &name](int row, const QString& text) {
            const auto r = static_cast<std::size_t>(row);
            sheet.texts[r] = text.toStdString();
            sheet.places[r] = name + u':' + QString::number(row + 1);
        };
        if (standardInput) {
            const ValueColumn lines = ReadStandardInputLines();
            for (int row = 0; row < kRowCount; ++row) {
                store(row, CommaToSeparator(lines[static_cast<std::size_t>(row)]));
            }
        } else {
            try {
                LoadInputData(options.dataFile, store);
            } catch (const FileError&) {
                throw;
            } catch (const AppError& error) {
                // A line too long to keep reads "Out of memory" as in the
                // window; on the command line it too names the file.
                throw FileError(options.dataFile, error.message());
            }
        }
    }
    for (const ValueSetting& setting : options.settings) {
        const auto r = static_cast<std::size_t>(setting.row);
        sheet.texts[r] = setting.text.toStdString();
        sheet.places[r] = "--set " + ValueNames()[setting.row];
    }
    return sheet;
}

TInputData ReadNamedInput(const InputSheet& sheet) {
    try {
        return ReadInputData(sheet.texts);
    } catch (const AppError& error) {
        // The rows are read in order and the first failing one throws: the
        // failing row is the first whose texts up to it fail on their own,
        // with a valid text ("0" reads as a real and as an integer) after it.
        SheetTexts probe;
        probe.fill("0");
        for (std::size_t row = 0; row < probe.size(); ++row) {
            probe[row] = sheet.texts[row];
            try {
                ReadInputData(probe);
            } catch (const AppError&) {
                Fail(sheet.places[row].toStdString() + ": " + error.message());
            }
        }
        throw;
    }
}
