#pragma once

// The result report: the sheet as typed, then the temperature of every node.
//   line 1        "ИСХОДНЫЕ ДАННЫЕ:"
//   lines 2..12   label + " = " + value text, rows 0..10
//   for a cylinder or a sphere, lines of its own here (a plate has none):
//                 "Тело: = шар", "R, мм: = " + the radius text as typed, and
//                 for a solid body "Tf1 и alfa1: = не участвуют, узел 0 на оси"
//                 ("в центре" for a sphere)
//   line 13       " " (one space)
//   line 14       "РЕЗУЛЬТАТ:"
//   lines 15..    "T[i] = " + FormatNumber(T[i]), i = 0..N
//
// FormatNumber writes at most 15 significant digits: take the first 18
// significant digits of the exact value, round half up at the 16th, drop
// trailing zeros; fixed notation for decimal exponents -4..14, otherwise
// d.dddE-X / d.dddEX. Zero of either sign is "0".
//   1/3 -> 0.333333333333333, 0.00001 -> 1E-5, 10^15 - 0.4 -> 1E15,
//   45.70070586639185 -> 45.7007058663919

#include "core/sheet.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string FormatNumber(double x);

// The body the report names: what was chosen beside the grid, the inner
// radius's text as typed and its value as read (0 makes the body solid). The
// default is the plate, whose report has no line of it.
struct ReportedBody {
    Body body = Body::Plate;
    std::string_view radiusText;
    double R = 0;
};

// Takes one report line (without a line end); false stops the report there.
// The line is valid only during the call.
using ReportLineSink = std::function<bool(std::string_view line)>;

// Hands the report's lines to sink one at a time, as they are made, so that
// a caller can show only the lines it has room for or stream a report of
// millions of nodes without holding it. True when sink took every line,
// false when it stopped the report.
bool WriteReport(const std::array<std::string_view, kRowCount>& labels, const SheetTexts& values,
                 std::span<const double> T, const ReportLineSink& sink);
bool WriteReport(const std::array<std::string_view, kRowCount>& labels, const SheetTexts& values,
                 const ReportedBody& body, std::span<const double> T, const ReportLineSink& sink);

// The whole report as lines: the lines WriteReport makes.
std::vector<std::string> BuildReport(const std::array<std::string_view, kRowCount>& labels,
                                     const SheetTexts& values, const std::vector<double>& T);
std::vector<std::string> BuildReport(const std::array<std::string_view, kRowCount>& labels,
                                     const SheetTexts& values, const ReportedBody& body,
                                     const std::vector<double>& T);
