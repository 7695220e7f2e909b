#pragma once

// The parameter sheet: eleven rows, each a fixed label and a value text typed
// by the user. The row index identifies a parameter everywhere (grid, report,
// data file). Texts are UTF-8 inside the program.
//
// ParseNumber accepts exactly:
//   spaces (character 32 only), an optional sign directly before the number,
//   a mantissa of digits with at most one "." (at least one character: "." is 0,
//   ".5" is 0.5, "1." is 1), an optional exponent "E"/"e" with optional sign and
//   zero or more digits ("1e", "1E-" are 1; digits are taken while the exponent
//   so far is below 500, so "1e0499" is well formed and "1e5000" is not),
//   then spaces. Nothing else: no ",", no tab, no hexadecimal, no INF/NAN.
//   A value beyond the extended range is invalid; one too small for it is 0.
//   "-." is negative zero. Failure: AppError "'<text>' is not a valid floating
//   point value" with the text unchanged.
// ParseInteger accepts leading spaces, an optional sign, then decimal digits
// or a hexadecimal prefix ("$", "x", "X", "0x", "0X") with hex digits; no
// trailing characters at all. Decimal within the int32 range; hexadecimal up
// to 32 bits read as two's complement ("$FFFFFFFF" is -1) then negated by "-".
// Failure: AppError "'<text>' is not a valid integer value".

#include "core/body.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kRowCount = 11;

// The labels of rows 0..10, exactly as the grid and the report show them.
extern const std::array<std::string_view, kRowCount> kRowLabels;

using SheetTexts = std::array<std::string, kRowCount>;

struct TInputData {
    double Tn = 0;      // initial plate temperature
    double Tf1 = 0;     // fluid temperature at face 1 (node 0)
    double Tf2 = 0;     // fluid temperature at face 2 (node N)
    double alfa1 = 0;   // heat-transfer coefficient at face 1
    double alfa2 = 0;   // heat-transfer coefficient at face 2
    double H = 0;       // plate thickness
    double p = 0;       // density
    double c = 0;       // specific heat
    double Lyambda = 0; // thermal conductivity
    double t1 = 0;      // duration
    std::int32_t N = 0; // number of grid intervals
    // Beside the eleven rows, chosen apart from the sheet: the body (a plate
    // unless chosen otherwise) and the inner radius of a cylinder's or a
    // sphere's wall, in the unit of H. ReadInputData gives a plate.
    Body body = Body::Plate;
    double R = 0;
};

long double ParseNumber(std::string_view text);
std::int32_t ParseInteger(std::string_view text);

// Parses rows 0..10 in order; the first failing row's error is thrown.
// Reals are rounded to double as they are stored; beyond the double range
// that fails with "Floating point overflow".
TInputData ReadInputData(const SheetTexts& values);

// The inner radius's text read as a row's real is (the same syntax, rounded
// once to double, "Floating point overflow" beyond the double range); a
// negative radius fails with messages::kNegativeRadius.
double ReadInnerRadius(std::string_view text);

// ReadInputData, then the body and, for a cylinder or a sphere, its inner
// radius's text, after the eleven rows (their errors come first). A plate
// has no inner radius: its text is not read and R stays 0.
TInputData ReadInputData(const SheetTexts& values, Body body, std::string_view radiusText);
