#pragma once

// A second thread for the solver. The owner offers it one task at a time (the
// worker's share of a round of steps) and does its own share meanwhile. Then
// either the worker has taken the task, and the owner waits for it, or it has
// not yet started, and the owner takes the task back and runs it itself: a
// worker that is asleep, or not yet moved to a core of its own, never holds
// the owner up for longer than a wake-up takes.
//
// The floating-point flags are kept per thread, so the worker reports the x87
// status word its task left; and it runs every task under the owner's
// rounding settings, which a new thread does not inherit reliably and which
// the owner may change between tasks.

#include "core/fpu.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <sched.h>

namespace solver_internal {

// The number of cores the process may run on.
int AvailableCores();

class WorkerThread {
public:
    using Task = void (*)(void* context) noexcept;

    // Starts the thread, on another core than the caller's where there is
    // one; throws std::system_error when no thread can be had.
    WorkerThread();
    // Ends the thread once it has finished a task in hand.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Offers task(context), to be run under `control` with the x87 exception
    // flags cleared first. One task at a time: after Offer, either TakeBack
    // succeeds or Wait is called, before the next Offer.
    void Offer(Task task, void* context, const FpControl& control);
    // Withdraws the task if the worker has not taken it: true when the
    // caller is then to run it itself.
    bool TakeBack();
    // Waits for the task the worker took; returns the x87 status word it left.
    std::uint16_t Wait();
    // Waits at most about `limit` for it, without sleeping: true, with the
    // status word in `status`, once it has finished.
    bool WaitFor(std::chrono::nanoseconds limit, std::uint16_t& status);

private:
    void Run();

    // The task, written by the owner before `offered_` is advanced and read
    // by the worker after it has claimed that offer.
    Task task_ = nullptr;
    void* context_ = nullptr;
    FpControl control_;
    // Written by the worker before `finished_` is advanced.
    std::uint16_t status_ = 0;
    // The owner's side: whether the last offer may still be in the worker's
    // hands.
    bool outstanding_ = false;
    // The cores the worker is to be free to run on once it has started,
    // when it was started on others only; written before the first offer.
    std::unique_ptr<cpu_set_t> freeOnStart_;

    // Offers are numbered from 1. `claimed_` is the number of the last offer
    // taken by either side; `finished_` that of the last task the worker
    // finished. Each counter has a cache line of its own, so that one side's
    // spinning reads do not slow the other's writes.
    alignas(64) std::atomic<std::uint32_t> offered_{0};
    alignas(64) std::atomic<std::uint32_t> claimed_{0};
    alignas(64) std::atomic<std::uint32_t> finished_{0};
    std::atomic<bool> stop_{false};
    alignas(64) std::thread thread_;
};

} // namespace solver_internal
