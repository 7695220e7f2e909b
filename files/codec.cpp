#include "files/codec.h"

#include <array>

namespace {

// Bytes 0x80..0xBF of code page 1251. 0x98 has no character in the code page;
// it stands for U+0098 so that every byte survives a load and a save.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// 0xC0..0xFF are А..я, U+0410..U+044F, in order.
constexpr char16_t kFirstLetter = 0x0410;
constexpr char16_t kLastLetter = 0x044F;

char16_t CharOf(unsigned char byte) {
    if (byte < 0x80) {
        return byte;
    }
    if (byte < 0xC0) {
        return kUpperHalf[byte - 0x80];
    }
    return static_cast<char16_t>(kFirstLetter + (byte - 0xC0));
}

// The byte of a character, or -1 when code page 1251 has none.
int ByteOf(char16_t ch) {
    if (ch < 0x80) {
        return ch;
    }
    if (ch >= kFirstLetter && ch <= kLastLetter) {
        return 0xC0 + (ch - kFirstLetter);
    }
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] == ch) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

} // namespace

QString FromCp1251(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        text.append(QChar(CharOf(static_cast<unsigned char>(byte))));
    }
    return text;
}

QByteArray ToCp1251(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        // A character outside the basic plane is one character, so one '?'.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            bytes.append('?');
            continue;
        }
        const int byte = ByteOf(ch);
        bytes.append(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
}
