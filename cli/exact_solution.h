#pragma once

// The exact solution the command line's tables show beside the computed
// temperatures (their T_exact columns): the plate's analytic series
// (core/analytic.h).

#include "core/sheet.h"
#include "files/csv_table.h"

// The exact temperature of this plate at (time, x), empty where the series
// does not apply; an empty function when it applies nowhere on this plate.
ExactSolution ExactSolutionFor(const TInputData& input);
