#include "core/report.h"

#include <charconv>
#include <cstdlib>

namespace {

template <typename Integer> void AppendInteger(std::string& result, Integer value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    result.append(digits, end);
}

// Appends FormatNumber(x) to result: the report formats its node lines into
// one reused string, with no allocation per line.
void AppendNumber(std::string& result, double x) {
    if (x == 0) {
        result += '0';
        return;
    }

    // The first 18 significant digits, correctly rounded: "d.ddddddddddddddddde±X".
    // (to_chars gives the same text as printf's %.17e, several times faster.)
    char buffer[64];
    *std::to_chars(buffer, buffer + sizeof buffer - 1, x, std::chars_format::scientific, 17).ptr =
        '\0';
    const char* s = buffer;
    if (*s == '-') {
        result += '-';
        ++s;
    }
    char digits[18];
    digits[0] = s[0];
    for (int i = 1; i < 18; ++i)
        digits[i] = s[i + 1];         // skip the point
    int exponent = std::atoi(s + 20); // after "e"

    // A 16th digit of 5 or more adds one unit in the 15th place.
    int count = 15;
    if (digits[15] >= '5') {
        int i = 14;
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            count = 1;
            ++exponent;
        }
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;

    if (exponent >= -4 && exponent <= 14) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; ++i)
                result += i < count ? digits[i] : '0';
            if (count > exponent + 1) {
                result += '.';
                result.append(digits + exponent + 1, digits + count);
            }
        } else {
            result += "0.";
            result.append(static_cast<size_t>(-exponent - 1), '0');
            result.append(digits, digits + count);
        }
    } else {
        result += digits[0];
        if (count > 1) {
            result += '.';
            result.append(digits + 1, digits + count);
        }
        result += 'E';
        AppendInteger(result, exponent); // "-" only when negative
    }
}

} // namespace

std::string FormatNumber(double x) {
    std::string result;
    AppendNumber(result, x);
    return result;
}

bool WriteReport(const std::array<std::string_view, kRowCount>& labels, const SheetTexts& values,
                 std::span<const double> T, const ReportLineSink& sink) {
    return WriteReport(labels, values, ReportedBody{}, T, sink);
}

bool WriteReport(const std::array<std::string_view, kRowCount>& labels, const SheetTexts& values,
                 const ReportedBody& body, std::span<const double> T, const ReportLineSink& sink) {
    std::string line;
    const auto labelled = [&line, &sink](std::string_view label, std::string_view text) {
        line.assign(label);
        line += " = ";
        line += text;
        return sink(line);
    };
    if (!sink("ИСХОДНЫЕ ДАННЫЕ:"))
        return false;
    for (int row = 0; row < kRowCount; ++row) {
        if (!labelled(labels[row], values[row]))
            return false;
    }
    if (body.body != Body::Plate) {
        if (!labelled(kBodyLabel, BodyTitle(body.body)) || !labelled(kRadiusLabel, body.radiusText))
            return false;
        if (IsSolid(body.body, body.R)) {
            std::string note = "не участвуют, ";
            note += SolidNodeZeroPlace(body.body);
            if (!labelled("Tf1 и alfa1:", note))
                return false;
        }
    }
    if (!sink(" ") || !sink("РЕЗУЛЬТАТ:"))
        return false;
    for (std::size_t i = 0; i < T.size(); ++i) {
        line.assign("T[");
        AppendInteger(line, i);
        line += "] = ";
        AppendNumber(line, T[i]);
        if (!sink(line))
            return false;
    }
    return true;
}

std::vector<std::string> BuildReport(const std::array<std::string_view, kRowCount>& labels,
                                     const SheetTexts& values, const std::vector<double>& T) {
    return BuildReport(labels, values, ReportedBody{}, T);
}

std::vector<std::string> BuildReport(const std::array<std::string_view, kRowCount>& labels,
                                     const SheetTexts& values, const ReportedBody& body,
                                     const std::vector<double>& T) {
    std::vector<std::string> lines;
    lines.reserve(17 + T.size());
    WriteReport(labels, values, body, T, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}
