#include "core/sheet.h"

#include "core/error.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

const std::array<std::string_view, kRowCount> kRowLabels = {
    "Tн, град. Цельсия:",
    "Tf1, град. Цельсия:",
    "Tf2, град. Цельсия:",
    "alfa1:",
    "alfa2:",
    "H, мм:",
    "p, г/см3:",
    "c:",
    "Lyambda:",
    "t1, сек:",
    "N, шт:",
};

namespace {

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The C library's conversions are correctly rounded; they only need a locale
// whose separator is "." whatever the process locale says.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

// Moves i past leading blanks (character 32 only) and one optional sign;
// true when the sign is "-".
bool SkipBlanksAndSign(std::string_view text, size_t& i) {
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return text[i++] == '-';
    return false;
}

// Checks the text against the number grammar and rewrites it in the one form
// the C library reads the same way everywhere: [-]digits.digitse[-]digits.
// Returns false when the text is not a number.
bool Normalise(std::string_view text, std::string& out) {
    const size_t n = text.size();
    size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);

    const size_t intStart = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    const std::string_view intDigits = text.substr(intStart, i - intStart);
    std::string_view fracDigits;
    bool separator = false;
    if (i < n && text[i] == '.') {
        separator = true;
        const size_t fracStart = ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
        fracDigits = text.substr(fracStart, i - fracStart);
    }
    if (intDigits.empty() && !separator)
        return false; // no mantissa at all

    bool negativeExponent = false;
    int exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        // Digits are taken while the exponent so far is below 500; one more
        // digit after that is not part of any number.
        while (i < n && IsDigit(text[i])) {
            if (exponent >= 500)
                return false;
            exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
    }

    while (i < n && text[i] == ' ')
        ++i;
    if (i != n)
        return false;

    out.clear();
    if (negative)
        out += '-';
    out += intDigits.empty() ? std::string_view("0") : intDigits;
    out += '.';
    out += fracDigits.empty() ? std::string_view("0") : fracDigits;
    out += negativeExponent ? "e-" : "e";
    out += std::to_string(exponent);
    return true;
}

} // namespace

long double ParseNumber(std::string_view text) {
    std::string normal;
    if (!Normalise(text, normal))
        Fail(InvalidFloatMessage(text));
    errno = 0;
    const long double value = strtold_l(normal.c_str(), nullptr, CLocale());
    // Beyond the extended range the text names no number; below it the value
    // has become zero (or an extended denormal) and stands.
    if (errno == ERANGE && std::isinf(value))
        Fail(InvalidFloatMessage(text));
    return value;
}

std::int32_t ParseInteger(std::string_view text) {
    const auto invalid = [&] { Fail(InvalidIntegerMessage(text)); };
    const size_t n = text.size();
    size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);

    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (i == n)
        invalid(); // no digits
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char ch = text[i];
        int digit = 0;
        if (IsDigit(ch)) {
            digit = ch - '0';
        } else if (hex && ch >= 'a' && ch <= 'f') {
            digit = ch - 'a' + 10;
        } else if (hex && ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        } else {
            invalid();
        }
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Leading zeros never count; more than 32 bits of value never fit.
        if (magnitude > 0xFFFFFFFFu)
            invalid();
    }

    if (hex) {
        // A 32-bit two's-complement pattern, then negated by a "-" sign.
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        if (negative)
            bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    if (negative) {
        if (magnitude > 2147483648u)
            invalid();
        return static_cast<std::int32_t>(0 - static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > 2147483647u)
        invalid();
    return static_cast<std::int32_t>(magnitude);
}

namespace {

// Reads one real row and rounds it to double. ParseNumber decides whether the
// text is a number at all; the double is the one nearest to the decimal value
// (correctly rounded in one step, never through the extended value).
double ReadReal(std::string_view text) {
    ParseNumber(text);
    std::string normal;
    Normalise(text, normal);
    errno = 0;
    const double value = strtod_l(normal.c_str(), nullptr, CLocale());
    if (errno == ERANGE && std::isinf(value))
        Fail(messages::kOverflow);
    return value;
}

} // namespace

TInputData ReadInputData(const SheetTexts& values) {
    TInputData data;
    data.Tn = ReadReal(values[0]);
    data.Tf1 = ReadReal(values[1]);
    data.Tf2 = ReadReal(values[2]);
    data.alfa1 = ReadReal(values[3]);
    data.alfa2 = ReadReal(values[4]);
    data.H = ReadReal(values[5]);
    data.p = ReadReal(values[6]);
    data.c = ReadReal(values[7]);
    data.Lyambda = ReadReal(values[8]);
    data.t1 = ReadReal(values[9]);
    data.N = ParseInteger(values[10]);
    return data;
}

double ReadInnerRadius(std::string_view text) {
    const double R = ReadReal(text);
    if (R < 0)
        Fail(messages::kNegativeRadius);
    return R;
}

TInputData ReadInputData(const SheetTexts& values, Body body, std::string_view radiusText) {
    TInputData data = ReadInputData(values);
    data.body = body;
    if (body != Body::Plate)
        data.R = ReadInnerRadius(radiusText);
    return data;
}
