// Any bytes as a data file: the eleven texts are those of the reading rules
// in files/data_file.h, written here the other way round (the bytes cut at
// every LF into physical lines, each ended at its first byte 26, every CR
// dropped), so none is longer than the file; saved again they read back the
// same. And any eleven texts of UTF-16 units (the input cut into eleven
// equal slices), saved and read back: a text comes back as its code-page-1251
// form, which is the text itself when every character is in the code page,
// provided that no text up to it has an LF in that form and it has no CR and
// no byte 26; whatever the texts, the lines read are those of the rules.

#include "check.h"
#include "files/codec.h"
#include "files/data_file.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr char kEndOfFile = 26;

ValueColumn LinesByTheRules(const QByteArray& bytes) {
    ValueColumn lines;
    const QList<QByteArray> physical = bytes.split('\n');
    for (qsizetype i = 0; i < physical.size() && i < qsizetype(lines.size()); ++i) {
        QByteArray line = physical[i];
        if (const qsizetype end = line.indexOf(kEndOfFile); end >= 0)
            line.truncate(end);
        line.replace("\r", "");
        lines[static_cast<std::size_t>(i)] = FromCp1251(line);
    }
    return lines;
}

std::string Show(const QString& text) {
    return Escaped(text.toUtf8().toStdString());
}

std::string Show(const ValueColumn& column) {
    std::string out;
    for (const QString& text : column)
        out += Show(text) + " ";
    return out;
}

// The characters of code page 1251, each of which a byte stands for.
const QSet<char16_t>& CodePage() {
    static const QSet<char16_t> characters = [] {
        QSet<char16_t> set;
        for (int byte = 0; byte < 256; ++byte)
            set.insert(FromCp1251(QByteArray(1, static_cast<char>(byte))).at(0).unicode());
        return set;
    }();
    return characters;
}

bool InCodePage(const QString& text) {
    for (const QChar ch : text)
        if (!CodePage().contains(ch.unicode()))
            return false;
    return true;
}

void CheckReading(const QByteArray& bytes) {
    const ValueColumn lines = DecodeDataFileLines(bytes);
    const ValueColumn expected = LinesByTheRules(bytes);
    FUZZ_CHECK(lines == expected, "read " + Show(lines) + "\nexpected " + Show(expected) +
                                      "\nfrom " + Escaped(bytes.toStdString()));
    for (const QString& line : lines)
        FUZZ_CHECK(line.size() <= bytes.size(), "a line longer than the file: " + Show(line));
    // Every line read is in the code page and has no line end in it.
    const ValueColumn again = DecodeDataFileLines(EncodeDataFile(lines));
    FUZZ_CHECK(again == lines, "saved and read again: " + Show(again) + "\nwas " + Show(lines));

    // The marked lines of a body after the eleventh change nothing of the
    // eleven, and a body read is saved and read again the same (or a line
    // this version cannot read says so, with nothing else thrown).
    DataFileContent content;
    try {
        content = DecodeDataFile(bytes);
    } catch (const MarkedLineError&) {
        return;
    }
    FUZZ_CHECK(content.values == lines, "with the body's lines read " + Show(content.values));
    const BodyChoice& body = content.body;
    if (body.body == Body::Plate)
        return;
    const BodyChoice back = DecodeDataFile(EncodeDataFile(lines, body.body, body.radius)).body;
    FUZZ_CHECK(back.body == body.body && back.radius == body.radius,
               "the body saved and read again: " + std::string(BodyName(back.body)) +
                   " R=" + Show(back.radius) + "\nwas " + std::string(BodyName(body.body)) +
                   " R=" + Show(body.radius));
}

void CheckSaving(const ValueColumn& texts) {
    const QByteArray file = EncodeDataFile(texts);
    QByteArray expectedFile;
    for (const QString& text : texts)
        expectedFile += ToCp1251(text) + "\r\n";
    FUZZ_CHECK(file == expectedFile, "saved as " + Escaped(file.toStdString()));

    const ValueColumn lines = DecodeDataFileLines(file);
    FUZZ_CHECK(lines == LinesByTheRules(file), "read back " + Show(lines));
    bool shifted = false; // an LF in a text makes a line of its own
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QByteArray bytes = ToCp1251(texts[i]);
        shifted = shifted || bytes.contains('\n');
        if (shifted || bytes.contains('\r') || bytes.contains(kEndOfFile))
            continue;
        FUZZ_CHECK(lines[i] == FromCp1251(bytes), "text " + std::to_string(i) + " " +
                                                      Show(texts[i]) + " read back as " +
                                                      Show(lines[i]));
        FUZZ_CHECK(!InCodePage(texts[i]) || lines[i] == texts[i],
                   "text " + std::to_string(i) + " " + Show(texts[i]) + " read back as " +
                       Show(lines[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckReading(bytes);

    // The input as little-endian UTF-16 units, lone surrogates and all.
    QString units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    ValueColumn texts;
    const auto n = static_cast<std::size_t>(units.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t from = i * n / texts.size();
        const std::size_t to = (i + 1) * n / texts.size();
        texts[i] = units.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from));
    }
    CheckSaving(texts);
    return 0;
}
