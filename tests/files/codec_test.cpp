/*
 * Checks the CP1251 conversion in both directions, where each of the 256 bytes must become a
 * character of its own and come back as the same byte. LibraryChar asks the C library's iconv
 * about one byte at a time, as a second source to compare with. Fixed table points and a Cyrillic
 * word cover what needs no converter, and characters without a byte must become question marks
 * counted by character, not by UTF-16 unit.
 */
#include "files/codec.h"

#include <gtest/gtest.h>

#include <QSet>

#include <iconv.h>

#include <optional>

namespace {

QByteArray AllBytes() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

// The character the C library's own CP1251 converter gives for a byte.
std::optional<char32_t> LibraryChar(unsigned char byte) {
    // The LE form writes no byte order mark, so one character fills exactly the four bytes of out,
    // lowest byte first.
    const iconv_t converter = iconv_open("UTF-32LE", "CP1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = 4;
    const size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    // A byte the converter refuses gives -1; an outLeft other than 0 means no whole UTF-32 unit
    // came out.
    if (done == static_cast<size_t>(-1) || outLeft != 0) {
        return std::nullopt;
    }
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(Cp1251, EveryByteRoundTripsToOneDistinctCharacter) {
    const QByteArray bytes = AllBytes();
    const QString text = FromCp1251(bytes);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToCp1251(text), bytes);
    QSet<QChar> distinct(text.begin(), text.end());
    EXPECT_EQ(distinct.size(), 256);
}

TEST(Cp1251, AgreesWithTheSystemConverterOnEveryDefinedByte) {
    // LibraryChar gives no value both for a missing converter and for an undefined byte, so a
    // plain letter tells the two apart.
    if (!LibraryChar('A')) {
        GTEST_SKIP() << "the C library has no CP1251 converter";
    }
    for (int b = 0; b < 256; ++b) {
        const auto expected = LibraryChar(static_cast<unsigned char>(b));
        // FromCp1251 still gives this byte a character, U+0098, which TablePoints checks.
        if (b == 0x98) {
            EXPECT_FALSE(expected.has_value()) << "0x98 is undefined in code page 1251";
            continue;
        }
        ASSERT_TRUE(expected.has_value()) << "byte " << b;
        const QString text = FromCp1251(QByteArray(1, static_cast<char>(b)));
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(static_cast<char32_t>(text[0].unicode()), *expected) << "byte " << b;
    }
}

TEST(Cp1251, TablePoints) {
    const struct {
        unsigned char byte;
        char16_t ch;
    } cases[] = {
        {0x41, u'A'}, {0xA8, u'Ё'}, {0xB8, u'ё'},   {0xB9, u'№'},   {0x88, u'€'},
        {0xC0, u'А'}, {0xFF, u'я'}, {0x98, 0x0098}, {0xA0, 0x00A0}, {0x00, 0x0000},
    };
    for (const auto& c : cases) {
        const QByteArray byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(FromCp1251(byte), QString(QChar(c.ch))) << "byte " << int(c.byte);
        EXPECT_EQ(ToCp1251(QString(QChar(c.ch))), byte) << "byte " << int(c.byte);
    }
}

TEST(Cp1251, CyrillicWordRoundTrips) {
    const QString word = QStringLiteral("Цельсия");
    const QByteArray bytes = ToCp1251(word);
    EXPECT_EQ(bytes, QByteArray("\xD6\xE5\xEB\xFC\xF1\xE8\xFF"));
    EXPECT_EQ(FromCp1251(bytes), word);
}

TEST(Cp1251, CharactersWithoutAByteBecomeOneQuestionMarkEach) {
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("Ω"), "?"},
        {QStringLiteral("a😀b"), "a?b"},       // one character outside the basic plane
        {QString(QChar(0xD800)) + "x", "?x"}, // a lone surrogate
        {QString(QChar(0x0080)), "?"},        // a C1 control other than U+0098
        {QStringLiteral("é"), "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToCp1251(c.text), c.bytes) << c.text.toStdString();
    }
}

} // namespace
