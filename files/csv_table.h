#pragma once

// The calculation's results as CSV tables for spreadsheets and scripts
// (RFC 4180): comma-separated fields, every row ended by CR LF, UTF-8 without
// a BOM (the tables are ASCII). Numbers are written in the shortest text that
// reads back to the same double ("." as the decimal point whatever the
// locale, an exponent where shorter: 0.1, -0, 5e-324, 1.7976931348623157e+308);
// NaN and infinities, should one ever be given, as nan, inf and -inf. A field
// the exact solution does not cover is empty.
//
// Profile: "i,x,T,T_exact", then one row per node i = 0..N: the node, its
// depth x, the computed temperature and the exact solution at (time, x).
// For a cylinder or a sphere the coordinate is the radius instead,
// "i,r,T,T_exact" with r = R + x (computed as x is, rounded once), and the
// exact solution is still asked at the depth x.
// History: "time,T_0,T_mid,T_N,T_exact_0,T_exact_mid,T_exact_N", one row per
// snapshot: its model time, the temperatures of node 0, node N / 2 and node
// N, and the exact solution at that time at x = 0, at the middle node's depth
// and at x = H.
//
// The rows are written as they are made, through the safe write's buffer:
// a table of millions of nodes never exists whole in memory.

#include "core/analytic.h"
#include "core/body.h"
#include "core/exact_solution.h"
#include "core/history.h"
#include "files/file_write.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

// NodeDepth (core/analytic.h) gives the depth of node i of a grid, the x column.

// The profile of the field T (N + 1 node values) on a plate of thickness H at
// model time `time`, or on a cylinder's or sphere's wall of thickness H
// around the inner radius R.
void WriteProfileTable(ByteSink& sink, double H, std::span<const double> T, double time,
                       const ExactSolution& exact, Body body = Body::Plate, double R = 0);

// The radius of node i of a wall of N intervals of thickness H around R:
// R + i H / N in extended precision, rounded once (R itself at node 0).
double NodeRadius(std::int32_t i, double R, double H, std::int32_t N);

// The history of a run on N intervals of a plate of thickness H.
void WriteHistoryTable(ByteSink& sink, double H, std::int32_t N,
                       std::span<const HistorySample> history, const ExactSolution& exact);

// One number as the tables write it: 0.1, -0, 5e-324, nan.
std::string CsvNumber(double value);

// The tables written safely to path (a failed save leaves the previous file
// intact). Throw FileError with the file message of the failure, as the data
// file's save does; an exception of exact passes on.
void SaveProfileTable(const QString& path, double H, std::span<const double> T, double time,
                      const ExactSolution& exact, Body body = Body::Plate, double R = 0);
void SaveHistoryTable(const QString& path, double H, std::int32_t N,
                      std::span<const HistorySample> history, const ExactSolution& exact);
