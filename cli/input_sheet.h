#pragma once

// The eleven value texts of a batch run and where each comes from: the data
// file's line (by the data file's rules, the comma rule included; "-" is
// standard input) or a --set value (used as typed, as the grid's text is).
// A text that does not parse fails with the window's message after the
// place it came from:
//   plate.dn:4: 'abc' is not a valid floating point value
//   --set alfa1: 'abc' is not a valid floating point value
// with the file name as given ("<stdin>" for standard input) and the line
// 1..11.

#include "cli/batch_options.h"

#include "core/sheet.h"

#include <QString>

#include <array>

struct InputSheet {
    SheetTexts texts;
    std::array<QString, kRowCount> places; // "plate.dn:4", "--set alfa1"
};

// Reads the data file (if one is named) and applies the --set values.
// Throws FileError with the file's message when the file cannot be read.
InputSheet ReadInputSheet(const BatchOptions& options);

// ReadInputData of the texts; a failure's message starts with the place of
// the failing row and ": ".
TInputData ReadNamedInput(const InputSheet& sheet);
