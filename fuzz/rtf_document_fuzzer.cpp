// Any text through the RTF writer: the document is 7-bit, its groups balance
// (one group, closed at the very end), it uses no control word the writer is
// not known to write, and a small RTF reader gets the text back unit for
// unit, lone surrogates included.
//
// Input: UTF-8 (invalid sequences become U+FFFD), or, after a first byte
// 0xFF, little-endian UTF-16 units, which may be lone surrogates.

#include "check.h"
#include "files/codec.h"
#include "files/report_file.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace {

bool IsLetter(char ch) {
    return ch >= 'a' && ch <= 'z';
}

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

int HexValue(char ch) {
    if (IsDigit(ch))
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// The control words of the header and of the text.
const std::set<std::string>& KnownWords() {
    static const std::set<std::string> words = {
        "rtf",      "ansi", "ansicpg", "deff", "fonttbl", "f",   "fswiss", "fcharset",
        "viewkind", "uc",   "pard",    "fs",   "par",     "tab", "u",
    };
    return words;
}

// Why a document cannot be read, and at which byte.
struct Unreadable {
    std::string reason;
    qsizetype at;
};

// Reads a document as RtfDocument writes it: groups; control words of
// lowercase letters with an optional signed number, ended by one blank that
// belongs to them or by any other character; the control symbols \\ \{ \}
// and \'hh (a byte of code page 1251); \uN (a UTF-16 unit as a signed 16-bit
// number) followed by the one fallback character "?" that \uc1 announces;
// \par a line break and \tab a tab. The font table is a destination: its
// text is not the document's. CR and LF in the file are not text. Returns
// the text; throws Unreadable where the document is not as written.
QString ReadRtf(const QByteArray& rtf) {
    QString text;
    int depth = 0;
    int skipDepth = 0; // inside the font table while depth >= this, when set
    bool closed = false;
    qsizetype i = 0;
    const qsizetype n = rtf.size();
    const auto fail = [&](const std::string& reason) { throw Unreadable{reason, i}; };
    const auto append = [&](QChar ch) {
        if (skipDepth == 0)
            text += ch;
    };
    bool groupStart = false; // the last thing read was "{"
    while (i < n) {
        const char ch = rtf[i];
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x80)
            fail("a byte above 127");
        if (closed) {
            if (rtf.mid(i) != "\r\n")
                fail("more than CR LF after the document");
            break;
        }
        if (ch == '\r' || ch == '\n') {
            ++i;
            continue;
        }
        if (byte < 0x20)
            fail("a raw control character");
        const bool atGroupStart = groupStart;
        groupStart = false;
        if (ch == '{') {
            if (depth == 0 && i != 0)
                fail("a second document");
            ++depth;
            ++i;
            groupStart = true;
            continue;
        }
        if (ch == '}') {
            if (depth == 0)
                fail("a group closed that is not open");
            if (depth == skipDepth)
                skipDepth = 0;
            --depth;
            ++i;
            closed = depth == 0;
            continue;
        }
        if (depth == 0)
            fail("text outside the document");
        if (ch != '\\') {
            append(QChar(static_cast<char16_t>(byte)));
            ++i;
            continue;
        }
        // A control word or symbol.
        if (++i >= n)
            fail("a backslash at the end");
        const char next = rtf[i];
        if (next == '\\' || next == '{' || next == '}') {
            append(QChar(static_cast<char16_t>(next)));
            ++i;
            continue;
        }
        if (next == '\'') {
            const int high = i + 1 < n ? HexValue(rtf[i + 1]) : -1;
            const int low = i + 2 < n ? HexValue(rtf[i + 2]) : -1;
            if (high < 0 || low < 0)
                fail("\\' without two hex digits");
            append(FromCp1251(QByteArray(1, static_cast<char>(high * 16 + low))).at(0));
            i += 3;
            continue;
        }
        if (!IsLetter(next))
            fail("an unknown control symbol");
        std::string word;
        while (i < n && IsLetter(rtf[i]))
            word += rtf[i++];
        std::optional<long> parameter;
        if (i < n && (IsDigit(rtf[i]) || (rtf[i] == '-' && i + 1 < n && IsDigit(rtf[i + 1])))) {
            const qsizetype start = i++;
            while (i < n && IsDigit(rtf[i]) && i - start < 12)
                ++i;
            parameter = std::stol(rtf.mid(start, i - start).toStdString());
        }
        if (i < n && rtf[i] == ' ')
            ++i;
        if (!KnownWords().count(word))
            fail("the unknown control word \\" + word);
        if (atGroupStart && word == "fonttbl")
            skipDepth = depth;
        if (word == "rtf" && (parameter != 1 || depth != 1 || i != 6))
            fail("\\rtf1 not at the start");
        if (word == "par") {
            append(u'\n');
        } else if (word == "tab") {
            append(u'\t');
        } else if (word == "u") {
            if (!parameter || *parameter < -32768 || *parameter > 32767)
                fail("\\u without a signed 16-bit number");
            append(QChar(static_cast<char16_t>(*parameter)));
            if (i >= n || rtf[i] != '?')
                fail("\\u without its fallback ?");
            ++i;
        }
    }
    if (!closed)
        fail("the document is not closed");
    return text;
}

std::string Show(const QString& text) {
    std::string out;
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
            out += static_cast<char>(unit);
        } else {
            char code[12];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned{unit});
            out += code;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString text;
    if (size > 0 && data[0] == 0xFF) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    const QByteArray rtf = RtfDocument(text);
    try {
        const QString back = ReadRtf(rtf);
        FUZZ_CHECK(back == text, "read back \"" + Show(back) + "\"\nfrom \"" + Show(text) + "\"");
    } catch (const Unreadable& e) {
        FuzzFailure(__FILE__, __LINE__, "the document reads",
                    e.reason + " at byte " + std::to_string(e.at) + " of " +
                        Escaped(rtf.toStdString()));
    }
    return 0;
}
