#pragma once

// The summary of a run: one CSV row, for tables of many runs made by a loop
// in the shell or a sweep over machines. Numbers as the CSV tables write
// them (files/csv_table.h: the shortest text that reads back to the same
// double), fields separated by ",", the row ended by LF so that rows of many
// runs join with shell tools. The columns:
//   Tn,Tf1,Tf2,alfa1,alfa2,H,p,c,Lyambda,t1,N  the inputs as read
//   time        the model time at the end of the run
//   steps       the number of time steps taken
//   T_0,T_mid,T_N                    the result at node 0, N / 2 and N
//   T_exact_0,T_exact_mid,T_exact_N  the exact solution at their depths
//   max_abs_dev_all_nodes            the largest |T - T_exact| over every
//                                    node 0..N
//   body        plate, cylinder or sphere
//   R           the inner radius as read (0 for a plate, which reads none)
// An exact field is empty where the exact solution does not apply; the
// deviation is empty unless it applies at every node. New columns go at the
// end, so that a sweep's scripts keep their column numbers.

#include "core/sheet.h"
#include "files/csv_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct RunSummary {
    TInputData input;
    double time = 0;
    std::int64_t steps = 0;
    double T0 = 0;
    double Tmid = 0;
    double TN = 0;
    std::optional<double> exact0;
    std::optional<double> exactMid;
    std::optional<double> exactN;
    std::optional<double> maxDeviation;
};

// The summary of a run of input that ended at model time `time` after
// `steps` steps with the field T (N + 1 values). exact is asked once for
// every node.
RunSummary SummariseRun(const TInputData& input, std::span<const double> T, double time,
                        std::int64_t steps, const ExactSolution& exact);

// The header line and a row, each ended by LF.
std::string SummaryHeader();
std::string SummaryRow(const RunSummary& summary);
