#pragma once

// Splitting a test's text output into its parts.

#include <cstddef>
#include <string>
#include <vector>

// The parts of `text` between the separators: n separators give n + 1
// parts, empty ones included.
inline std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + separator.size();
    }
}
