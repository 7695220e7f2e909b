#pragma once

// The exact solution the command line's tables show beside the computed
// temperatures (their T_exact columns).

#include "core/sheet.h"
#include "files/csv_table.h"

// The exact temperature of this plate at (time, x), or an empty function when
// there is none to show.
ExactSolution ExactSolutionFor(const TInputData& input);
