#include "core/solver/worker_thread.h"

#include <chrono>

#include <pthread.h>

namespace solver_internal {

namespace {

using Clock = std::chrono::steady_clock;

// Spins until `counter` no longer holds `seen` or `limit` has passed, and
// returns its value. The other side normally answers within a round's time,
// and a spin saves the cost of a sleep and a wake-up (tens of microseconds
// on a virtual machine). Where the two threads share a core (another program
// busy on the other), the spin would hold up the very thread it waits for:
// past the first microseconds it yields the core at every turn.
std::uint32_t SpinWhile(const std::atomic<std::uint32_t>& counter, std::uint32_t seen,
                        Clock::duration limit) {
    constexpr auto kPauseFor = std::chrono::microseconds(2);
    const auto start = Clock::now();
    for (auto spun = Clock::duration::zero(); spun < limit; spun = Clock::now() - start) {
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t now = counter.load(std::memory_order_acquire);
            if (now != seen)
                return now;
            __builtin_ia32_pause();
        }
        if (spun > kPauseFor)
            std::this_thread::yield();
    }
    return counter.load(std::memory_order_acquire);
}

// Waits until `counter` no longer holds `seen`: a spin of up to 50 us, then
// a sleep in the kernel, as through a dialog opened from a progress call.
std::uint32_t AwaitChange(const std::atomic<std::uint32_t>& counter, std::uint32_t seen) {
    const std::uint32_t spun = SpinWhile(counter, seen, std::chrono::microseconds(50));
    if (spun != seen)
        return spun;
    for (;;) {
        counter.wait(seen, std::memory_order_acquire);
        const std::uint32_t now = counter.load(std::memory_order_acquire);
        if (now != seen)
            return now;
    }
}

} // namespace

int AvailableCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return CPU_COUNT(&cores);
}

WorkerThread::WorkerThread() {
    auto allowed = std::make_unique<cpu_set_t>();
    const bool known = sched_getaffinity(0, sizeof(cpu_set_t), allowed.get()) == 0;
    thread_ = std::thread([this] { Run(); });
    // A new thread starts on its creator's core, and while the creator
    // computes it waits there for a scheduler tick, milliseconds, before it
    // is moved: start it elsewhere, and let it go anywhere once it runs.
    const int here = sched_getcpu();
    if (known && here >= 0 && CPU_ISSET(here, allowed.get()) && CPU_COUNT(allowed.get()) > 1) {
        cpu_set_t elsewhere = *allowed;
        CPU_CLR(here, &elsewhere);
        if (pthread_setaffinity_np(thread_.native_handle(), sizeof elsewhere, &elsewhere) == 0)
            freeOnStart_ = std::move(allowed);
    }
}

WorkerThread::~WorkerThread() {
    if (outstanding_ && !TakeBack())
        Wait();
    stop_.store(true, std::memory_order_relaxed);
    offered_.fetch_add(1, std::memory_order_seq_cst);
    offered_.notify_one();
    thread_.join();
}

void WorkerThread::Offer(Task task, void* context, const FpControl& control) {
    task_ = task;
    context_ = context;
    control_ = control;
    offered_.fetch_add(1, std::memory_order_seq_cst);
    offered_.notify_one();
    outstanding_ = true;
}

bool WorkerThread::TakeBack() {
    // Every offer is made once the one before it has been claimed.
    const std::uint32_t offer = offered_.load(std::memory_order_relaxed);
    std::uint32_t before = offer - 1;
    if (!claimed_.compare_exchange_strong(before, offer, std::memory_order_acq_rel))
        return false;
    outstanding_ = false;
    return true;
}

std::uint16_t WorkerThread::Wait() {
    const std::uint32_t offer = offered_.load(std::memory_order_relaxed);
    std::uint32_t seen = finished_.load(std::memory_order_acquire);
    while (seen != offer)
        seen = AwaitChange(finished_, seen);
    outstanding_ = false;
    return status_;
}

bool WorkerThread::WaitFor(std::chrono::nanoseconds limit, std::uint16_t& status) {
    const std::uint32_t offer = offered_.load(std::memory_order_relaxed);
    const auto end = Clock::now() + limit;
    std::uint32_t seen = finished_.load(std::memory_order_acquire);
    while (seen != offer) {
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        seen = SpinWhile(finished_, seen, left);
    }
    outstanding_ = false;
    status = status_;
    return true;
}

void WorkerThread::Run() {
    std::uint32_t seen = 0;
    for (;;) {
        seen = AwaitChange(offered_, seen);
        if (stop_.load(std::memory_order_relaxed))
            return;
        std::uint32_t before = seen - 1;
        if (!claimed_.compare_exchange_strong(before, seen, std::memory_order_acq_rel))
            continue; // taken back by the owner, or followed by a newer offer
        if (freeOnStart_) {
            sched_setaffinity(0, sizeof(cpu_set_t), freeOnStart_.get());
            freeOnStart_.reset();
        }
        if (!(CurrentFpControl() == control_))
            SetFpControl(control_);
        ClearX87Flags();
        task_(context_);
        status_ = X87Status();
        // Sequentially consistent: notify_one wakes a sleeper only when it
        // sees it counted among the waiters, and a plain release store may
        // still sit in the store buffer while that count is read, so that
        // an owner falling asleep just then would never be woken.
        finished_.store(seen, std::memory_order_seq_cst);
        finished_.notify_one();
    }
}

} // namespace solver_internal
