#include "core/report.h"

#include "core/sheet.h"
#include "core/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The formatting examples: 15 significant digits through an 18-digit
// intermediate whose 16th digit rounds half up.
TEST(FormatNumber, Examples) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.30000000000000004, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100.0 / 3, "33.3333333333333"},
        {20.000000000000004, "20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5E-5, "1.5E-5"},
        {1E14, "100000000000000"},
        {1e15 - 0.4, "1E15"},
        {1.234567890123456E15, "1.23456789012346E15"},
        {1.000000000000005E15, "1.00000000000001E15"},
        {-1E-100, "-1E-100"},
        // The 18-digit rule: exactly 45.70070586639184995..., a correctly
        // rounded 15-digit conversion would end in 8.
        {45.70070586639185, "45.7007058663919"},
        {65.459456, "65.459456"},
        {-19.7102199608461, "-19.7102199608461"},
        {0.00012345, "0.00012345"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {9.9999999999999995e-5, "0.0001"}, // the carry moves it into fixed notation
        {1e300, "1E300"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {4.9406564584124654e-324, "4.94065645841247E-324"},
        {-2.5e-5, "-2.5E-5"},
        {1e-4, "0.0001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatNumber(c.value), c.text) << std::hexfloat << c.value;
    }
}

// Format then parse recovers the value to 15 digits, and the text is one the
// number parser reads back: every printed temperature can be typed again.
TEST(FormatNumber, ReadsBackWithinFifteenDigits) {
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        const double mantissa = 1 + (state >> 8) / double(1 << 24);
        state = state * 1103515245u + 12345u;
        const int exponent = int(state >> 16) % 80 - 40;
        const double x = ((state & 1) ? -1 : 1) * std::ldexp(mantissa, exponent);
        const std::string text = FormatNumber(x);
        const double back = static_cast<double>(ParseNumber(text));
        EXPECT_LE(std::fabs(back - x), std::fabs(x) * 6e-15) << text;
        EXPECT_EQ(text.find_first_of("+ "), std::string::npos) << text;
    }
}

TEST(BuildReport, WorkedExampleLines) {
    const SheetTexts values = {"20", "100", "100", "1", "1", "4", "2.5", "1", "1", "1", "4"};
    const std::vector<double> T =
        CalculateTemperatureField(ReadInputData(values), [](std::int32_t) {});
    const std::vector<std::string> expected = {
        "ИСХОДНЫЕ ДАННЫЕ:",
        "Tн, град. Цельсия: = 20",
        "Tf1, град. Цельсия: = 100",
        "Tf2, град. Цельсия: = 100",
        "alfa1: = 1",
        "alfa2: = 1",
        "H, мм: = 4",
        "p, г/см3: = 2.5",
        "c: = 1",
        "Lyambda: = 1",
        "t1, сек: = 1",
        "N, шт: = 4",
        " ",
        "РЕЗУЛЬТАТ:",
        "T[0] = 62.24",
        "T[1] = 31.52",
        "T[2] = 22.56",
        "T[3] = 31.52",
        "T[4] = 62.24",
    };
    EXPECT_EQ(BuildReport(kRowLabels, values, T), expected);
}

TEST(BuildReport, KeepsValueTextsAsTypedAndCountsLines) {
    SheetTexts values;
    values.fill("");
    values[0] = "020.50";
    values[10] = "  $1";
    const std::vector<std::string> lines = BuildReport(kRowLabels, values, {1.5, -0.0});
    ASSERT_EQ(lines.size(), 16u); // N = 1
    EXPECT_EQ(lines[1], "Tн, град. Цельсия: = 020.50");
    EXPECT_EQ(lines[2], "Tf1, град. Цельсия: = "); // an emptied cell
    EXPECT_EQ(lines[11], "N, шт: =   $1");
    EXPECT_EQ(lines[14], "T[0] = 1.5");
    EXPECT_EQ(lines[15], "T[1] = 0");

    const std::vector<std::string> large =
        BuildReport(kRowLabels, values, std::vector<double>(1001));
    ASSERT_EQ(large.size(), 14u + 1001u);
    EXPECT_EQ(large.back(), "T[1000] = 0");
}

// A sink that stops the report gets no line after the one it refused, in
// the header as well as among the nodes; one that takes everything gets
// every line.
TEST(WriteReport, StopsWhereTheSinkRefuses) {
    SheetTexts values;
    values.fill("1");
    const std::vector<double> T = {10, 20.5, 30};
    const std::vector<std::string> all = BuildReport(kRowLabels, values, T);
    ASSERT_EQ(all.size(), 17u);
    for (std::size_t refused = 0; refused <= all.size(); ++refused) {
        std::vector<std::string> seen;
        const bool complete = WriteReport(kRowLabels, values, T, [&](std::string_view line) {
            seen.emplace_back(line);
            return seen.size() <= refused;
        });
        const std::size_t expected = std::min(refused + 1, all.size());
        EXPECT_EQ(complete, refused >= all.size()) << refused;
        EXPECT_EQ(seen, std::vector<std::string>(all.begin(), all.begin() + expected)) << refused;
    }
}

// A cylinder's or sphere's report names the body and the radius as typed in
// lines of their own after the eleven input lines, and a solid body says
// that fluid 1 takes no part; the rest of the report is the plate's.
TEST(BuildReport, NamesTheBodyAfterTheInputLines) {
    SheetTexts values;
    values.fill("1");
    const std::vector<double> T = {10, 20};
    const std::vector<std::string> plate = BuildReport(kRowLabels, values, T);
    const struct {
        const char* name;
        ReportedBody body;
        std::vector<std::string> lines; // after line 12
    } cases[] = {
        {"a plate has none", {Body::Plate, "5", 5}, {}},
        {"a hollow cylinder",
         {Body::Cylinder, "05.0", 5},
         {"Тело: = длинный цилиндр", "R, мм: = 05.0"}},
        {"a hollow sphere", {Body::Sphere, "1e-3", 1e-3}, {"Тело: = шар", "R, мм: = 1e-3"}},
        {"a solid cylinder",
         {Body::Cylinder, "0", 0},
         {"Тело: = длинный цилиндр", "R, мм: = 0", "Tf1 и alfa1: = не участвуют, узел 0 на оси"}},
        {"a solid sphere typed -.",
         {Body::Sphere, "-.", -0.0},
         {"Тело: = шар", "R, мм: = -.", "Tf1 и alfa1: = не участвуют, узел 0 в центре"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = plate;
        expected.insert(expected.begin() + 12, c.lines.begin(), c.lines.end());
        EXPECT_EQ(BuildReport(kRowLabels, values, c.body, T), expected) << c.name;
        // The streamed report stops where its sink refuses, in the body's
        // lines too.
        std::vector<std::string> seen;
        EXPECT_FALSE(WriteReport(kRowLabels, values, c.body, T, [&](std::string_view line) {
            seen.emplace_back(line);
            return seen.size() < 14;
        }));
        EXPECT_EQ(seen, std::vector<std::string>(expected.begin(), expected.begin() + 14))
            << c.name;
    }
}

} // namespace
