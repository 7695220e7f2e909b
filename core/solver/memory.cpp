#include "core/solver/memory.h"

#include "core/error.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace solver_internal {

namespace {

// Gives the system `advice` for the whole pages of `page` bytes (a power of
// two) that lie within the `count` values from `first`. Advice the system
// does not know is ignored, and the pages behave as before.
void AdviseWholePages(const double* first, std::size_t count, std::uintptr_t page, int advice) {
    const auto from = (reinterpret_cast<std::uintptr_t>(first) + page - 1) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(first + count) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// Maps in the whole pages of fresh storage that `count` values from `first`
// cover, in one call: a page fault for each 4 KiB costs twice as long on a
// virtual machine. Where the system cannot (before Linux 5.14), the first
// writes fault the pages in as before.
void Prefault(const double* first, std::size_t count) {
    constexpr std::size_t kMinBytes = std::size_t{1} << 20; // below, faults are few
    if (count * sizeof(double) >= kMinBytes)
        AdviseWholePages(first, count, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)),
                         MADV_POPULATE_WRITE);
}

// Asks for the arrays' storage in huge pages where the system lends them on
// request: a large array then takes a page fault per 2 MiB instead of per
// 4 KiB. Only whole 2 MiB pages inside the storage are asked for.
void AdviseHugePages(const std::vector<double>& v) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    AdviseWholePages(v.data(), v.capacity(), kHuge, MADV_HUGEPAGE);
}

} // namespace

void ReserveNodes(std::vector<double>& a, std::vector<double>& b, std::size_t size) {
    try {
        a.reserve(size);
        b.reserve(size);
    } catch (const std::bad_alloc&) {
        Fail(messages::kOutOfMemory);
    } catch (const std::length_error&) {
        Fail(messages::kOutOfMemory);
    }
    AdviseHugePages(a);
    AdviseHugePages(b);
}

void Fill(std::vector<double>& v, std::size_t size, double value, const Interruptions& run,
          bool caller) {
    while (v.size() < size) {
        const std::size_t piece = std::min<std::size_t>(size - v.size(), kPauseNodes);
        Prefault(v.data() + v.size(), piece);
        v.insert(v.end(), piece, value);
        if (v.size() < size && run.Between(caller))
            return;
    }
}

void ReleaseAside(std::vector<double> a, std::vector<double> b) {
    constexpr std::size_t kLarge = std::size_t{1} << 22; // values: 32 MiB
    if (a.capacity() + b.capacity() < kLarge)
        return;
    try {
        std::thread([a = std::move(a), b = std::move(b)] {}).detach();
    } catch (const std::system_error&) {
    }
}

} // namespace solver_internal
