// Any bytes into the number and integer parsers and the sheet reader, each
// held to a model of the grammar in core/sheet.h written here the other way
// round (the text cut into its parts rather than scanned), with the C
// library's conversions for the values; and any finite double through
// FormatNumber, held to the digits core/report.h promises and read back.
//
// Input: the whole input is one cell text for ParseNumber and ParseInteger;
// its lines are the eleven rows for ReadInputData; its first eight bytes are
// a double for FormatNumber, and so is every value that parses.

#include "check.h"
#include "core/error.h"
#include "core/report.h"
#include "core/sheet.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <locale.h>

namespace {

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool AllOf(std::string_view text, bool (*test)(char)) {
    for (const char ch : text)
        if (!test(ch))
            return false;
    return true;
}

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

bool IsHexDigit(char ch) {
    return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool IsMantissaChar(char ch) {
    return IsDigit(ch) || ch == '.';
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// A number text by the grammar: blanks cut from both ends, then a sign, a
// mantissa up to the first "e" or "E", and an exponent after it.
struct NumberParts {
    std::string_view sign;     // "", "+" or "-"
    std::string_view mantissa; // digits with at most one "."
    bool exponent = false;     // an "e" or "E" is there
    std::string_view exponentSign;
    std::string_view exponentDigits;
};

std::optional<NumberParts> SplitNumber(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(first, text.find_last_not_of(' ') + 1 - first);
    NumberParts parts;
    if (rest.front() == '+' || rest.front() == '-') {
        parts.sign = rest.substr(0, 1);
        rest.remove_prefix(1);
    }
    const size_t e = rest.find_first_of("eE");
    parts.mantissa = rest.substr(0, e);
    if (parts.mantissa.empty() || !AllOf(parts.mantissa, IsMantissaChar) ||
        parts.mantissa.find('.') != parts.mantissa.rfind('.'))
        return std::nullopt;
    if (e != std::string_view::npos) {
        parts.exponent = true;
        std::string_view exponent = rest.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
            parts.exponentSign = exponent.substr(0, 1);
            exponent.remove_prefix(1);
        }
        if (!AllOf(exponent, IsDigit))
            return std::nullopt;
        // A digit is taken only while the exponent read so far is below 500;
        // what is read before the last digit is the largest such value.
        if (!exponent.empty()) {
            const std::string_view before =
                WithoutLeadingZeros(exponent.substr(0, exponent.size() - 1));
            if (before.size() > 3 || (before.size() == 3 && before >= "500"))
                return std::nullopt;
        }
        parts.exponentDigits = exponent;
    }
    return parts;
}

// The text the C library converts: the parts without blanks, the mantissa
// "." as "0" (the C library has no number without a digit) and an empty
// exponent left out.
std::string ConversionText(const NumberParts& parts) {
    std::string text(parts.sign);
    text += parts.mantissa.find_first_of("0123456789") == std::string_view::npos
                ? std::string_view("0")
                : parts.mantissa;
    if (!parts.exponentDigits.empty()) {
        text += 'e';
        text += parts.exponentSign;
        text += parts.exponentDigits;
    }
    return text;
}

std::string FloatMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

std::string IntegerMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

// ParseNumber's value, or nullopt when the text is to be refused.
std::optional<long double> ModelNumber(std::string_view text) {
    const auto parts = SplitNumber(text);
    if (!parts)
        return std::nullopt;
    const long double value = strtold_l(ConversionText(*parts).c_str(), nullptr, CLocale());
    if (std::isinf(value))
        return std::nullopt; // beyond the extended range
    return value;
}

// ParseInteger's value, or nullopt when the text is to be refused.
std::optional<std::int32_t> ModelInteger(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(first);
    const bool negative = rest.front() == '-';
    if (rest.front() == '+' || rest.front() == '-')
        rest.remove_prefix(1);
    bool hex = true;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        rest.remove_prefix(1);
    else if (rest.starts_with("0x") || rest.starts_with("0X"))
        rest.remove_prefix(2);
    else
        hex = false;
    if (rest.empty() || !AllOf(rest, hex ? IsHexDigit : IsDigit))
        return std::nullopt;
    const std::string significant(WithoutLeadingZeros(rest));
    if (hex) {
        if (significant.size() > 8)
            return std::nullopt;
        // 32 bits of two's complement, negated by the sign.
        auto bits = static_cast<std::uint32_t>(std::strtoul(significant.c_str(), nullptr, 16));
        if (negative)
            bits = ~bits + 1u;
        return static_cast<std::int32_t>(bits);
    }
    if (significant.size() > 10)
        return std::nullopt;
    const long long magnitude = std::strtoll(significant.c_str(), nullptr, 10);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string ErrorOf(auto&& call) {
    try {
        call();
    } catch (const AppError& e) {
        return e.message();
    }
    return "";
}

bool SameBits(long double a, long double b) {
    // The ten bytes of the x87 format; the padding after them is no value.
    return std::memcmp(&a, &b, 10) == 0;
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Show(long double v) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%La (%.21Lg)", v, v);
    return buffer;
}

void CheckParseNumber(std::string_view text) {
    const auto expected = ModelNumber(text);
    long double value = 0;
    const std::string error = ErrorOf([&] { value = ParseNumber(text); });
    if (!expected) {
        FUZZ_CHECK(error == FloatMessage(text),
                   "ParseNumber(" + Escaped(text) + ") gave " +
                       (error.empty() ? Show(value) : "error " + Escaped(error)));
        return;
    }
    FUZZ_CHECK(error.empty() && SameBits(value, *expected),
               "ParseNumber(" + Escaped(text) + ") gave " +
                   (error.empty() ? Show(value) : "error " + Escaped(error)) + ", expected " +
                   Show(*expected));
}

void CheckParseInteger(std::string_view text) {
    const auto expected = ModelInteger(text);
    std::int32_t value = 0;
    const std::string error = ErrorOf([&] { value = ParseInteger(text); });
    const std::string got = error.empty() ? std::to_string(value) : "error " + Escaped(error);
    if (!expected) {
        FUZZ_CHECK(error == IntegerMessage(text),
                   "ParseInteger(" + Escaped(text) + ") gave " + got);
        return;
    }
    FUZZ_CHECK(error.empty() && value == *expected, "ParseInteger(" + Escaped(text) + ") gave " +
                                                        got + ", expected " +
                                                        std::to_string(*expected));
}

// A real row stores the double nearest to the decimal value, rounded once;
// a value within the extended range but beyond the double range overflows.
using RealRow = std::variant<double, std::string>; // the value or the message

RealRow ModelReal(std::string_view text) {
    const auto parts = SplitNumber(text);
    if (!parts || !ModelNumber(text))
        return FloatMessage(text);
    const double value = strtod_l(ConversionText(*parts).c_str(), nullptr, CLocale());
    if (std::isinf(value))
        return std::string("Floating point overflow");
    return value;
}

// Format --------------------------------------------------------------------

// FormatNumber by its contract: the exact value correctly rounded to 18
// significant digits (the C library's %.17e), those rounded half up to 15 by
// integer arithmetic, trailing zeros dropped, then laid out. Also gives the
// 15-digit value as a decimal the C library converts.
struct Formatted {
    std::string text;
    std::string decimal;
};

Formatted ModelFormat(double x) {
    if (x == 0)
        return {"0", "0"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17e", std::fabs(x));
    std::uint64_t eighteen = 0; // "d.ddddddddddddddddde±X" without the point
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            eighteen = eighteen * 10 + static_cast<std::uint64_t>(*p - '0');
    int exponent = std::atoi(p + 1);
    std::uint64_t fifteen = (eighteen + 500) / 1000;
    if (fifteen == 1'000'000'000'000'000) { // 9.99...95 and up carried into a new digit
        fifteen /= 10;
        ++exponent;
    }
    std::string digits = std::to_string(fifteen);
    const std::string decimal = (x < 0 ? "-" : "") + digits + "e" + std::to_string(exponent - 14);
    digits.erase(digits.find_last_not_of('0') + 1);

    std::string text = x < 0 ? "-" : "";
    if (exponent < -4 || exponent > 14) {
        text += digits.substr(0, 1);
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto point = static_cast<size_t>(exponent) + 1;
        if (digits.size() < point)
            digits.append(point - digits.size(), '0');
        text += digits.substr(0, point);
        if (digits.size() > point)
            text += "." + digits.substr(point);
    }
    return {text, decimal};
}

void CheckFormat(double x) {
    if (!std::isfinite(x))
        return;
    const Formatted expected = ModelFormat(x);
    const std::string text = FormatNumber(x);
    char shown[40];
    std::snprintf(shown, sizeof shown, "%a", x);
    FUZZ_CHECK(text == expected.text, "FormatNumber(" + std::string(shown) + ") gave " +
                                          Escaped(text) + ", expected " + Escaped(expected.text));
    // Read back: the extended value and the double nearest to the 15 digits.
    long double back = 0;
    const std::string error = ErrorOf([&] { back = ParseNumber(text); });
    const long double nearest = strtold_l(expected.decimal.c_str(), nullptr, CLocale());
    FUZZ_CHECK(error.empty() && SameBits(back, nearest), "ParseNumber(" + text + ") gave " +
                                                             (error.empty() ? Show(back) : error) +
                                                             ", expected " + Show(nearest));
    // A row stores the double nearest to the 15 digits; the largest doubles
    // print as values beyond the double range, which overflow.
    SheetTexts texts;
    texts.fill("1");
    texts[9] = text;
    double stored = 0;
    const std::string rowError = ErrorOf([&] { stored = ReadInputData(texts).t1; });
    const double nearestDouble = strtod_l(expected.decimal.c_str(), nullptr, CLocale());
    if (std::isinf(nearestDouble)) {
        FUZZ_CHECK(rowError == "Floating point overflow",
                   "the row " + text + " gave " + (rowError.empty() ? Show(stored) : rowError));
        return;
    }
    FUZZ_CHECK(rowError.empty() && SameBits(stored, nearestDouble),
               "the row " + text + " gave " + (rowError.empty() ? Show(stored) : rowError));
}

// The sheet ------------------------------------------------------------------

void CheckReadInputData(std::string_view input) {
    SheetTexts texts;
    for (size_t row = 0; row < texts.size() && !input.empty(); ++row) {
        const size_t end = input.find('\n');
        texts[row] = std::string(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }

    // The rows in order; the first that fails names the error.
    std::string expectedError;
    std::array<double, 10> reals{};
    for (size_t row = 0; row < 10 && expectedError.empty(); ++row) {
        const RealRow real = ModelReal(texts[row]);
        if (const auto* message = std::get_if<std::string>(&real))
            expectedError = *message;
        else
            reals[row] = std::get<double>(real);
    }
    std::optional<std::int32_t> n;
    if (expectedError.empty() && !(n = ModelInteger(texts[10])))
        expectedError = IntegerMessage(texts[10]);

    TInputData data;
    const std::string error = ErrorOf([&] { data = ReadInputData(texts); });
    FUZZ_CHECK(error == expectedError, "ReadInputData gave error " + Escaped(error) +
                                           ", expected " + Escaped(expectedError));
    if (!error.empty())
        return;
    const double stored[] = {data.Tn, data.Tf1, data.Tf2, data.alfa1,   data.alfa2,
                             data.H,  data.p,   data.c,   data.Lyambda, data.t1};
    for (size_t row = 0; row < 10; ++row) {
        FUZZ_CHECK(SameBits(stored[row], reals[row]),
                   "row " + std::to_string(row) + " " + Escaped(texts[row]) + " stored " +
                       Show(stored[row]) + ", expected " + Show(reals[row]));
        CheckFormat(stored[row]);
    }
    FUZZ_CHECK(data.N == *n, "row 10 " + Escaped(texts[10]) + " stored " + std::to_string(data.N));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckParseNumber(text);
    CheckParseInteger(text);
    CheckReadInputData(text);
    if (size >= sizeof(double)) {
        double x;
        std::memcpy(&x, data, sizeof x);
        CheckFormat(x);
    }
    // (Beyond the double range a conversion has no defined value.)
    if (const auto value = ModelNumber(text); value && std::fabs(*value) <= DBL_MAX)
        CheckFormat(static_cast<double>(*value));
    return 0;
}
