#pragma once

// Which blocks of nodes changed in the last step, and so which must be
// computed in the next one. Shared by the one-thread loop and the two-thread
// rounds of steps. Internal to the solver.
//
// A node's new value depends only on its own and its neighbours' previous
// values and on constants fixed for the run, evaluated under the rounding
// settings of the step. So when a step leaves a node's neighbourhood exactly
// as it was (to the bit), the next step, under the same settings, gives the
// node the value it already has, and raises no flag: the step that computed
// that value from the same inputs raised none, or it would have ended the
// run. A node that no changed node can reach within k steps keeps its value
// through those k steps. The tracking is by blocks of kBlockNodes nodes; a
// block is computed when a block within the reach of the coming steps
// changed in the last step, and everything is computed after a change of
// the rounding settings, at the start (unless the step maps the uniform
// starting field to itself, when only the faces count as changed) and
// whenever the record is not to be trusted (after a checked replay, or a
// round of steps given up).
//
// The one-thread loop writes each step into the other array; a block it
// skips must already hold its value there. It does: a block unchanged in the
// last step holds the same values in both arrays, so long as every step
// since the record was made to agree came from the one-thread loop. The
// two-thread rounds write their steps through buffers; they copy the blocks
// they skip into the array they write, and the one-thread loop, after them,
// computes everything once.

#include "core/fpu.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace solver_internal {

// The nodes [from, to).
struct Stretch {
    std::int32_t from = 0;
    std::int32_t to = 0;
};

class ChangeRecord {
public:
    // 64 nodes: the compare of a block costs a few per cent of computing
    // it, and a block's neighbour-to-neighbour reach keeps the nodes
    // computed around a moving front to some three blocks.
    static constexpr std::int32_t kBlockNodes = 64;

    // Sets the record up for `nodes` nodes, everything to be computed; off
    // when `on` is false or the few bytes a block needs cannot be had (every
    // node is computed then, as without the record).
    void Start(std::int32_t nodes, bool on);
    bool on() const { return on_; }

    // Everything is computed in the next step or round.
    void MarkAll();

    // At the start, both arrays holding a uniform field whose inner nodes
    // the step maps to themselves, to the bit and raising no flag, under the
    // x87 control word `control`: the record is as if the last step had
    // changed the faces alone, and the first steps compute only the blocks
    // near the faces.
    void StartUniform(std::uint16_t control);

    // Before a step of the one-thread loop under the x87 control word
    // `control`. The node values depend on it alone: the x87 unit makes
    // every extended operation and every store to double, and the vector
    // kernel, which MXCSR would touch, runs only under the default settings
    // and gives the x87 bits.
    void BeginStep(std::uint16_t control) {
        if (!(control == control_) || !agree_) {
            control_ = control;
            MarkAll();
        }
        compareAll_ = --untilCompare_ <= 0;
    }
    // Whether the last step of the one-thread loop changed no node and the
    // record is to be trusted under the x87 control word `control`: then no
    // step changes a node until the settings change.
    bool Settled(std::uint16_t control) const {
        return on_ && !all_ && agree_ && control == control_ && last_.hi < last_.lo;
    }
    // Whether every block changed in the last step and this step of the
    // one-thread loop compares none: it then computes every node as without
    // the record, which stays as it is, and skips EndStep.
    bool Dense() const { return !all_ && !compareAll_ && last_.count == blocks_; }
    // Counts `steps` steps that compute every block: a dense step, or any
    // step while the record is off.
    void CountEvery(std::int32_t steps) { Count(blocks_, steps); }

    // The one-thread loop compares the blocks that changed in the last step
    // once in kCompareEvery steps, and, while no block stops changing
    // between two such compares, in twice as many steps each time up to
    // kLongestCompareWait: at N = 100, where every block changes for
    // thousands of steps, the compare steps took a twentieth of the time.
    // A block that stops is then computed for at most that many steps more.
    static constexpr std::int32_t kCompareEvery = 8;
    static constexpr std::int32_t kLongestCompareWait = 64;
    // Before a round of steps of the two threads under `control`.
    void BeginRound(std::uint16_t control) {
        if (!(control == control_)) {
            control_ = control;
            MarkAll();
        }
        compareAll_ = true;
    }

    // Calls f(from, to) for each stretch of nodes [from, to), in ascending
    // order and apart from each other, that the coming `steps` steps must
    // compute: the blocks within `steps` nodes of a block changed in the
    // last step. Counts the blocks computed.
    template <class F> void ForEachActive(std::int32_t steps, F&& f) {
        if (all_) {
            Count(blocks_, steps);
            f(0, nodes_);
            return;
        }
        if (last_.hi < last_.lo)
            return;
        const std::int32_t reach = (steps + kBlockNodes - 1) / kBlockNodes;
        const std::uint8_t* changed = last_.marks.get();
        std::int32_t from = -1;
        std::int32_t to = -1;
        for (std::int32_t b = last_.lo; b <= last_.hi; ++b) {
            if (changed[b] == 0)
                continue;
            const std::int32_t lo = b > reach ? b - reach : 0;
            const std::int32_t hi = b + reach + 1 < blocks_ ? b + reach + 1 : blocks_;
            if (lo > to) {
                if (to >= 0)
                    Emit(from, to, steps, f);
                from = lo;
            }
            to = hi;
        }
        if (to >= 0)
            Emit(from, to, steps, f);
    }

    // The stretches of the coming round of `steps` steps, kept for both
    // threads to read.
    void PlanRound(std::int32_t steps);
    std::span<const Stretch> stretches() const {
        return {runs_.get(), static_cast<std::size_t>(runCount_)};
    }
    // The nodes in them.
    long long stretchNodes() const { return runNodes_; }
    // The node before which half of those nodes lie, on a boundary of 8
    // nodes (a cache line of values) where one lies close enough.
    std::int32_t Middle() const;
    // Whether both arrays hold the same values outside the stretches of the
    // last round (previousStretches()): then a node kept through this round
    // need be copied only where that round computed.
    bool previousKnown() const { return previousKnown_; }
    std::span<const Stretch> previousStretches() const {
        return {previousRuns_.get(), static_cast<std::size_t>(previousRunCount_)};
    }

    // After the nodes [from, to) were computed into `out` from `old` (both
    // pointing at node `from`): marks the blocks in which a value changed,
    // in thread `thread`'s record (0 the calling thread, 1 the worker).
    // Between the steps of the one-thread loop that compare everything, a
    // block that changed in the last step is marked again without a compare
    // (marking a block that did not change only costs its computation in
    // the next step): the compare costs some 40 % of the vector kernel's
    // time, and a block that changes keeps changing for many steps.
    void Record(int thread, const double* old, const double* out, std::int32_t from,
                std::int32_t to);

    // Counts `updates` node updates computed in thread `thread`'s part of a
    // round (0 the calling thread's, 1 the worker's, whichever thread
    // computes it). Only the thread that computes that part counts it.
    void CountShared(int thread, long long updates) { sharedUpdates_[thread] += updates; }
    long long sharedUpdates(int thread) const { return sharedUpdates_[thread]; }

    // Blocks computed so far, once for every step that computes them (the
    // last, short block of a plate counts as one); counted on the calling
    // thread.
    long long computedBlocks() const { return computedBlocks_; }
    std::int32_t blocks() const { return blocks_; }

    // After a step of the one-thread loop: its marks become the last step's.
    void EndStep();
    // After an accepted round of the two threads: both threads' marks of its
    // last step become the last step's.
    void EndRound();

private:
    struct Marks {
        std::unique_ptr<std::uint8_t[]> marks;
        std::int32_t lo = 0; // the marked blocks lie in [lo, hi]
        std::int32_t hi = -1;
        std::int32_t count = 0; // of marked blocks
        void Clear() {
            if (hi >= lo)
                std::memset(marks.get() + lo, 0, static_cast<std::size_t>(hi - lo + 1));
            lo = 0;
            hi = -1;
            count = 0;
        }
        void Mark(std::int32_t b) {
            count += marks[b] == 0;
            marks[b] = 1;
            if (hi < lo) {
                lo = hi = b;
            } else {
                lo = b < lo ? b : lo;
                hi = b > hi ? b : hi;
            }
        }
    };

    void Count(std::int32_t blocks, std::int32_t steps) {
        computedBlocks_ += static_cast<long long>(blocks) * steps;
    }
    template <class F>
    void Emit(std::int32_t fromBlock, std::int32_t toBlock, std::int32_t steps, F& f) {
        Count(toBlock - fromBlock, steps);
        const std::int32_t to = toBlock * kBlockNodes;
        f(fromBlock * kBlockNodes, to < nodes_ ? to : nodes_);
    }

    bool on_ = false;
    bool all_ = true;        // everything is to be computed
    bool agree_ = false;     // both arrays hold the same values where unchanged
    bool compareAll_ = true; // Record compares the blocks changed in the last step
    std::int32_t compareWait_ = kCompareEvery; // steps between compares
    std::int32_t untilCompare_ = kCompareEvery;
    std::int32_t nodes_ = 0;
    std::int32_t blocks_ = 0;
    std::uint16_t control_ = 0;
    Marks last_;     // the blocks changed in the last step
    Marks marks_[2]; // the blocks changing in this one, by thread
    std::unique_ptr<Stretch[]> runs_;
    std::int32_t runCount_ = 0;
    std::unique_ptr<Stretch[]> previousRuns_;
    std::int32_t previousRunCount_ = 0;
    bool previousKnown_ = false;
    bool afterRound_ = false; // the arrays agree outside runs_
    long long runNodes_ = 0;
    long long computedBlocks_ = 0;
    long long sharedUpdates_[2] = {0, 0};
};

} // namespace solver_internal
