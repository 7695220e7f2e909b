#pragma once

// The nodes of a run shared with a worker thread. The steps go in rounds of
// up to Tuning::roundSteps steps, and each thread computes its share of a
// round on its own, from the values at the round's start: at a round's step
// j it also computes the (roundSteps - j) nodes beyond its share that its
// later steps need (ghost nodes), so the threads meet once a round only.
// With the record of changed nodes, the stretches to compute are halved
// between the threads wherever the heat is. Every node value is the
// one-thread value to the bit, whichever thread computes it. A round in
// which either thread's fault flags went up is replayed by the one-thread
// loop from the values saved at its start, which makes the progress calls
// and names the first fault exactly as one thread does. The progress calls
// are made on the calling thread only, after each round.

namespace solver_internal {

class Run;

// The whole run from its reserved, unfilled arrays, with the nodes shared
// with a worker thread. Returns false, with nothing computed and the flags
// clear, when the run is too short to pay for a thread, or a second core,
// the thread or its storage cannot be had; the caller then runs it on one
// thread.
bool RunShared(Run& run);

} // namespace solver_internal
