#include "cli/input_sheet.h"

#include "cli/interruption.h"

#include "core/error.h"
#include "core/report.h"
#include "files/data_file.h"
#include "files/file_errors.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace {

// The first eleven lines of standard input and the body's lines after them,
// read only as far as they go.
DataFileContent ReadStandardInput() {
    return data_file_detail::ReadDataFile([](char* buffer, qsizetype capacity, bool) -> qsizetype {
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
        BodyChoice body;
        if (standardInput) {
            DataFileContent content;
            try {
                content = ReadStandardInput();
            } catch (const MarkedLineError& error) {
                throw FileError(name, error.message());
            }
            for (int row = 0; row < kRowCount; ++row) {
                store(row, CommaToSeparator(content.values[static_cast<std::size_t>(row)]));
            }
            body = content.body;
        } else {
            try {
                body = LoadInputData(options.dataFile, store);
            } catch (const FileError&) {
                throw;
            } catch (const AppError& error) {
                // A line too long to keep reads "Out of memory" as in the
                // window; on the command line it too names the file.
                throw FileError(options.dataFile, error.message());
            }
        }
        sheet.body = QString::fromUtf8(BodyName(body.body));
        if (body.bodyLine > 0) {
            sheet.bodyPlace = name + u':' + QString::number(body.bodyLine);
        }
        sheet.radius = body.radius.toStdString();
        if (body.radiusLine > 0) {
            sheet.radiusPlace = name + u':' + QString::number(body.radiusLine);
        }
    }
    for (const ValueSetting& setting : options.settings) {
        const QString place = "--set " + SettingNames()[setting.row];
        if (setting.row == kBodySetting) {
            sheet.body = setting.text;
            sheet.bodyPlace = place;
        } else if (setting.row == kRadiusSetting) {
            sheet.radius = setting.text.toStdString();
            sheet.radiusPlace = place;
        } else {
            const auto r = static_cast<std::size_t>(setting.row);
            sheet.texts[r] = setting.text.toStdString();
            sheet.places[r] = place;
        }
    }
    return sheet;
}

namespace {

// The error of a body's setting after its place.
[[noreturn]] void FailAt(const QString& place, const std::string& message) {
    Fail(place.isEmpty() ? message : place.toStdString() + ": " + message);
}

// ReadInputData of the eleven texts, a failure named by its row's place.
TInputData ReadRows(const InputSheet& sheet) {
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

} // namespace

TInputData ReadNamedInput(const InputSheet& sheet) {
    TInputData input = ReadRows(sheet);
    const auto body = BodyNamed(sheet.body.toStdString());
    if (!body) {
        FailAt(sheet.bodyPlace,
               "'" + sheet.body.toStdString() + "' is not a body: plate, cylinder or sphere");
    }
    input.body = *body;
    if (input.body != Body::Plate) {
        try {
            input.R = ReadInnerRadius(sheet.radius);
        } catch (const AppError& error) {
            FailAt(sheet.radiusPlace, error.message());
        }
    }
    return input;
}

ReportedBody ReportedBodyOf(const InputSheet& sheet, const TInputData& input) {
    return ReportedBody{input.body, sheet.radius, input.R};
}
