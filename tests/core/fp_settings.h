#pragma once

// The rounding settings the solver tests change under a run, and a guard
// that gives the calling thread its floating-point environment back.

#include <cfenv>
#include <cstdint>

// Restores the calling thread's floating-point environment on leaving.
class FpEnvironmentGuard {
public:
    FpEnvironmentGuard() { std::fegetenv(&saved_); }
    ~FpEnvironmentGuard() { std::fesetenv(&saved_); }
    FpEnvironmentGuard(const FpEnvironmentGuard&) = delete;
    FpEnvironmentGuard& operator=(const FpEnvironmentGuard&) = delete;

private:
    std::fenv_t saved_;
};

// The x87 unit rounds its results to 53-bit significands.
inline void SetX87Precision53() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    cw = static_cast<std::uint16_t>((cw & ~0x300) | 0x200);
    asm volatile("fldcw %0" : : "m"(cw));
}

// Sets bits of MXCSR (flush to zero 0x8000, denormals as zero 0x0040, the
// rounding field 0x6000).
inline void SetMxcsrBits(std::uint32_t bits) {
    std::uint32_t csr;
    asm volatile("stmxcsr %0" : "=m"(csr));
    csr |= bits;
    asm volatile("ldmxcsr %0" : : "m"(csr));
}

// Settings under which the x87 results differ from the defaults'.
struct RoundingSetting {
    const char* name;
    void (*set)();
};
inline constexpr RoundingSetting kX87RoundingSettings[] = {
    {"rounding upward", [] { std::fesetround(FE_UPWARD); }},
    {"rounding toward zero", [] { std::fesetround(FE_TOWARDZERO); }},
    {"53-bit precision", &SetX87Precision53},
};
