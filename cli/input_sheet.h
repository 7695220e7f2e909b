#pragma once

// The eleven value texts of a batch run and where each comes from: the data
// file's line (by the data file's rules, the comma rule included; "-" is
// standard input) or a --set value (used as typed, as the grid's text is).
// A text that does not parse fails with the window's message after the
// place it came from:
//   plate.dn:4: 'abc' is not a valid floating point value
//   --set alfa1: 'abc' is not a valid floating point value
// with the file name as given ("<stdin>" for standard input) and the line
// 1..11 (or the line of a body's marked line, 12 and on). A data file's
// marked line this version cannot read fails as the file's error.

#include "cli/batch_options.h"

#include "core/report.h"
#include "core/sheet.h"

#include <QString>

#include <array>
#include <string>

struct InputSheet {
    SheetTexts texts;
    std::array<QString, kRowCount> places; // "plate.dn:4", "--set alfa1"
    // The body's name and the inner radius's text, with their places (empty
    // where neither the file nor --set gives one: a plate, R = 0).
    QString body = QStringLiteral("plate");
    QString bodyPlace;
    std::string radius = "0"; // UTF-8, as the texts
    QString radiusPlace;
};

// Reads the data file (if one is named) and applies the --set values.
// Throws FileError with the file's message when the file cannot be read.
InputSheet ReadInputSheet(const BatchOptions& options);

// ReadInputData of the texts, the body and the radius; a failure's message
// starts with the place of the failing row, body or radius and ": ":
//   --set body: 'cube' is not a body: plate, cylinder or sphere
//   plate.dn:13: Внутренний радиус R не может быть отрицательным
// A body named in a data file has been checked by the load.
TInputData ReadNamedInput(const InputSheet& sheet);

// What the report shows of the body: the radius's text as given (valid
// while the sheet is).
ReportedBody ReportedBodyOf(const InputSheet& sheet, const TInputData& input);
