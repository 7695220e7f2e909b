/*
 * Checks how the texts of a sheet's eleven cells become numbers: single reals and integers first,
 * then the whole input record, then the body and its inner radius. Rejected texts are compared by
 * their full message, so the wording and the quoted cell text are part of what is tested. ErrorOf
 * turns a thrown AppError into its text, and ExpectSameDouble compares stored values bit by bit.
 * The whole-sheet tests mostly start from one valid set of texts and spoil or replace single rows,
 * so a result can be traced to the cells changed.
 */
#include "core/sheet.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>

namespace {

// Returns the empty string when nothing is thrown, so the tables can write "" for an accepted
// input. An exception of another type passes through and fails the test.
std::string ErrorOf(auto&& call) {
    try {
        call();
    } catch (const AppError& e) {
        return e.what();
    }
    return "";
}

// Bits, sign of zero included, with hexfloat and decimal on failure.
void ExpectSameDouble(double expected, double actual, const std::string& text) {
    // With == the values 0.0 and -0.0 would count as equal, and the rows for "-." and "-0" would
    // prove nothing about the sign.
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof(double)), 0)
        << "text '" << text << "': expected " << std::hexfloat << expected << " ("
        << std::defaultfloat << std::setprecision(17) << expected << "), got " << std::hexfloat
        << actual << " (" << std::defaultfloat << actual << ")";
}

struct NumberCase {
    const char* text;
    double value;
};

// The accepted forms of a real row, each with the double it stores.
const NumberCase kNumbers[] = {
    {"12", 12},
    {"  12  ", 12},
    {"+12", 12},
    {"1.", 1},
    {".5", 0.5},
    {".", 0},
    {"1e", 1},
    {"1E-", 1},
    {"1e+", 1},
    {"1e3", 1000},
    {"1.5E-3", 0.0015},
    {"-1.5", -1.5},
    {"-.", -0.0},
    {"-0", -0.0},
    {"020.50", 20.5},
    {"0.1", 0.1},
    {"1e-400", 0},
    {"4.9e-324", 4.9e-324},
    {"1.7976931348623157e308", 1.7976931348623157e308},
};

TEST(ParseNumber, AcceptedFormsGiveTheNearestDouble) {
    for (const auto& c : kNumbers) {
        // The text under test goes into row 0. The other rows hold "1", which reads both as a real
        // and as the integer of row 10, so no other cell can raise an error.
        SheetTexts texts;
        texts.fill("1");
        texts[0] = c.text;
        ExpectSameDouble(c.value, ReadInputData(texts).Tn, c.text);
    }
}

TEST(ParseNumber, ExtendedRangeAndExponentDigitRule) {
    // The exact comparisons with L literals below depend on a 64-bit significand, so a platform
    // with another long double stops at compile time.
    static_assert(std::numeric_limits<long double>::digits == 64, "80-bit extended expected");
    // These values lie far beyond the double range, which ends near 1.8e308, but still fit the
    // extended type.
    EXPECT_EQ(ParseNumber("1e0499"), 1e499L);
    EXPECT_EQ(ParseNumber("1e500"), 1e500L);
    EXPECT_EQ(ParseNumber("1e4931"), 1e4931L);
    EXPECT_EQ(ParseNumber("1E-4999"), 0.0L); // too small for extended: zero
    EXPECT_EQ(ParseNumber("1e0500"), 1e500L);
    EXPECT_EQ(ParseNumber("  -2.5e1  "), -25.0L);
    EXPECT_TRUE(std::signbit(ParseNumber("-.")));
    // Extended precision, not double: 0.1 keeps 64 bits.
    EXPECT_EQ(ParseNumber("0.1"), 0.1L);
    // Widening the double 0.1 keeps its 53-bit rounding error, so a parser that went through
    // double would return this value and fail here.
    EXPECT_NE(static_cast<long double>(0.1), ParseNumber("0.1"));
}

TEST(ParseNumber, RejectedTextsNameTheCellTextUnchanged) {
    // "1e5000" and "1e4933" are well formed but exceed the extended range, which ends near
    // 1.19e4932. They get the same message as malformed text.
    const char* rejected[] = {"",      "-",      "e3",     "1,5", "1 e5", "1.2.3",  "0x10",
                              "\t1",   "1e5000", "1e4933", "INF", "NAN",  "+-1",    "1e5 5",
                              "1 000", "1e+-2",  " . . ",  "1\t", "--1",  "1e05000"};
    for (const char* text : rejected) {
        EXPECT_EQ(ErrorOf([&] { ParseNumber(text); }),
                  std::string("'") + text + "' is not a valid floating point value")
            << "text '" << text << "'";
    }
}

// A data file may put byte 0 into a cell; the message quotes the whole text,
// which what() would cut at the NUL.
TEST(ParseNumber, AMessageQuotesACellTextWithANulWhole) {
    // The literal is split because "\03" would be read as a single octal escape. The length 4 is
    // given because construction from a plain C string would stop at the NUL.
    const std::string text("12\0"
                           "3",
                           4);
    // Both stay empty if nothing is thrown, so a text that is wrongly accepted fails the
    // comparisons below.
    std::string number;
    std::string integer;
    try {
        ParseNumber(text);
    } catch (const AppError& e) {
        number = e.message();
    }
    try {
        ParseInteger(text);
    } catch (const AppError& e) {
        integer = e.message();
    }
    EXPECT_EQ(number, "'" + text + "' is not a valid floating point value");
    EXPECT_EQ(integer, "'" + text + "' is not a valid integer value");
}

struct IntegerCase {
    const char* text;
    std::int32_t value;
};

TEST(ParseInteger, AcceptedForms) {
    // Hexadecimal digits fill a 32-bit pattern that is then read as signed: $FFFFFFFF gives -1,
    // and a minus sign in front negates that to 1. Leading zeros do not count towards the width.
    const IntegerCase cases[] = {
        {"10", 10},
        {"  10", 10},
        {"+10", 10},
        {"007", 7},
        {"$A", 10},
        {"0xA", 10},
        {"x0a", 10},
        {"0X0A", 10},
        {"X0a", 10},
        {"-10", -10},
        {"-$A", -10},
        {"$FFFFFFFF", -1},
        {"-$FFFFFFFF", 1},
        {"$80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"0000000000002147483647", INT32_MAX},
        {"$000000000000000F", 15},
        {"0", 0},
        {"-0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInteger(c.text), c.value) << "text '" << c.text << "'";
    }
}

TEST(ParseInteger, RejectedTextsNameTheCellTextUnchanged) {
    // Decimal 2147483648 is refused although $80000000, the same bit pattern, is accepted.
    // $100000000 needs a 33rd bit. Trailing spaces are refused here, unlike in a real.
    const char* rejected[] = {"10 ",         "10.0", "1e1", "2147483648", "",
                              "-2147483649", "$",    "0x",  "$100000000", "-",
                              "1 0",         "$G",   "0xg", "\t1",        "99999999999999999999",
                              "+-1",         "$-1"};
    for (const char* text : rejected) {
        EXPECT_EQ(ErrorOf([&] { ParseInteger(text); }),
                  std::string("'") + text + "' is not a valid integer value")
            << "text '" << text << "'";
    }
}

SheetTexts Example() {
    return {"20", "100", "100", "1", "1", "4", "2.5", "1", "1", "1", "4"};
}

TEST(ReadInputData, StoresEveryRowInOrder) {
    // Every row has a different value, so two fields filled from swapped rows would show up.
    SheetTexts texts = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
    const TInputData d = ReadInputData(texts);
    const double reals[] = {d.Tn, d.Tf1, d.Tf2, d.alfa1, d.alfa2, d.H, d.p, d.c, d.Lyambda, d.t1};
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(reals[row], row + 1) << "row " << row;
    EXPECT_EQ(d.N, 11);
}

TEST(ReadInputData, TheLowestFailingRowIsReported) {
    // The higher row is spoiled first, so the order of the assignments cannot explain which error
    // is reported.
    SheetTexts texts = Example();
    texts[7] = "x";
    texts[3] = "1,5";
    EXPECT_EQ(ErrorOf([&] { ReadInputData(texts); }), "'1,5' is not a valid floating point value");

    // 1e309 fits the extended type but not a double, so row 9 reports an overflow instead of
    // quoting its text, and does so before row 10 is refused.
    texts = Example();
    texts[10] = "4.0";
    texts[9] = "1e309";
    EXPECT_EQ(ErrorOf([&] { ReadInputData(texts); }), "Floating point overflow");

    texts = Example();
    texts[10] = " 4 ";
    EXPECT_EQ(ErrorOf([&] { ReadInputData(texts); }), "' 4 ' is not a valid integer value");

    texts = SheetTexts{};
    EXPECT_EQ(ErrorOf([&] { ReadInputData(texts); }), "'' is not a valid floating point value");
}

TEST(ReadInputData, RoundsOnceToTheNearestDouble) {
    // Halfway cases between neighbouring doubles, where rounding first to
    // extended and then to double would land on the wrong side.
    SheetTexts texts = Example();
    // 9007199254740993 is 2^53 + 1, midway between two doubles, and the tie goes to the even
    // ...992. The added 0.0000000001 lifts it past the middle, to ...994. Extended steps there are
    // 2^-10, about 0.001, so rounding to extended first would lose that excess and give ...992.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"9007199254740993.0000000001", 9007199254740994.0},
        {"9007199254740993", 9007199254740992.0},
        {"1.7976931348623158e308", 1.7976931348623157e308},
        {"-1e-400", -0.0},
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
    };
    for (const auto& c : cases) {
        texts[5] = c.text;
        ExpectSameDouble(c.value, ReadInputData(texts).H, c.text);
    }
}

// The body and its inner radius come after the eleven rows: a row's error
// comes first, a plate never reads the radius, a cylinder or sphere reads it
// as a row's real and refuses a negative one.
TEST(ReadInputData, ReadsTheInnerRadiusOfACylinderOrSphereAfterTheRows) {
    // The R of a plate is expected to be 0 whatever the radius text says, and an empty error marks
    // a case that must be accepted.
    const struct {
        const char* name;
        Body body;
        const char* radius;
        bool badRow; // row 3 holds "x"
        double R;    // the radius read, when no error
        const char* error;
    } cases[] = {
        {"a plate ignores the radius", Body::Plate, "abc", false, 0, ""},
        {"a cylinder's radius", Body::Cylinder, " 5 ", false, 5, ""},
        {"a sphere's radius in the row syntax", Body::Sphere, "2.5e1", false, 25, ""},
        {"a solid sphere", Body::Sphere, "0", false, 0, ""},
        {"-0 is a solid body", Body::Cylinder, "-0", false, -0.0, ""},
        {"a comma is no number", Body::Cylinder, "1,5", false, 0,
         "'1,5' is not a valid floating point value"},
        {"an empty radius", Body::Sphere, "", false, 0, "'' is not a valid floating point value"},
        {"beyond the double range", Body::Sphere, "1e309", false, 0, "Floating point overflow"},
        {"a negative radius", Body::Cylinder, "-1e-300", false, 0,
         "Внутренний радиус R не может быть отрицательным"},
        {"a row's error comes first", Body::Sphere, "abc", true, 0,
         "'x' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        SheetTexts texts = Example();
        if (c.badRow)
            texts[3] = "x";
        EXPECT_EQ(ErrorOf([&] { ReadInputData(texts, c.body, c.radius); }), c.error) << c.name;
        // A case with an expected error ends here, since the unguarded second read would throw out
        // of the test.
        if (*c.error != '\0')
            continue;
        const TInputData d = ReadInputData(texts, c.body, c.radius);
        EXPECT_EQ(d.body, c.body) << c.name;
        // The bitwise comparison also shows that "-0" keeps its sign in R and is not refused as
        // negative.
        ExpectSameDouble(c.R, d.R, c.radius);
        EXPECT_EQ(d.H, 4) << c.name;
    }
}

} // namespace
