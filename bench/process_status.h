#pragma once

// What the benchmarks read of their own process.

#include <cstdlib>
#include <fstream>
#include <string>

// A field of /proc/self/status in KiB (VmRSS, VmHWM, ...), -1 when absent.
inline long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return -1;
}
