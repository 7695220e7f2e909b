#pragma once

// The result area holds at most kResultAreaCapacity characters, each line
// break counting as two (a carriage return and a line feed). A report line
// that would not fit is refused with "RichEdit line insertion error"; the
// lines before it stay. (The rule is files/result_area_text.h, which the
// command line's report file follows too.)

#include "core/report.h"
#include "core/sheet.h"
#include "files/result_area_text.h"

#include <QtGlobal>

#include <span>
#include <string>
#include <vector>

class QPlainTextEdit;

// Replaces the area's text with the lines, each one paragraph ending in a line
// break. Throws AppError when a line does not fit.
void ShowReportLines(QPlainTextEdit* area, const std::vector<std::string>& lines);

// Replaces the area's text with the report of these value texts and node
// values, made only as far as the area takes it: a field of millions of
// nodes costs the few thousand lines that fit, not millions.
void ShowReport(QPlainTextEdit* area, const SheetTexts& values, std::span<const double> T);
// The same with a cylinder's or sphere's lines (core/report.h).
void ShowReport(QPlainTextEdit* area, const SheetTexts& values, const ReportedBody& body,
                std::span<const double> T);
