#pragma once

// The node arrays' storage: asked for once a run, in huge pages where the
// system lends them, its pages mapped in ahead of the first writes, and
// given back aside from the caller when large.

#include "core/solver/interruptions.h"

#include <cstddef>
#include <vector>

namespace solver_internal {

// Reserves room for `size` values in each of `a` and `b`, their pages asked
// for in 2 MiB pieces; a size that cannot be had is "Out of memory".
void ReserveNodes(std::vector<double>& a, std::vector<double>& b, std::size_t size);

// Fills `v`, its capacity reserved, up to `size` values, in pieces of
// kPauseNodes with the run's interruptions between them; `caller` is true on
// the thread that started the run. Stops early when the run is given up.
void Fill(std::vector<double>& v, std::size_t size, double value, const Interruptions& run,
          bool caller);

// Gives two large arrays back to the system on a thread of their own:
// returning gigabytes of touched pages takes a tenth of a second or more,
// which a stopped run should not keep its caller waiting for. Small arrays,
// and any where no thread can be had, are freed here.
void ReleaseAside(std::vector<double> a, std::vector<double> b = {});

} // namespace solver_internal
