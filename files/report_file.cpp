/*
 * Converts plain text to RTF in memory, then saves it as one whole file. SaveReport hands
 * RtfDocument's finished bytes to ReplaceFileContents, so conversion ends before the target is
 * touched. AppendLine escapes whatever is not plain ASCII text, so the output holds only ASCII
 * bytes.
 */
#include "files/report_file.h"

#include "core/error.h"
#include "files/codec.h"
#include "files/file_errors.h"
#include "files/file_write.h"

#include <QFileInfo>

#include <cstdint>

namespace {

constexpr char kHeader[] = "{\\rtf1\\ansi\\ansicpg1251\\deff0"
                           "{\\fonttbl{\\f0\\fswiss\\fcharset204 MS Sans Serif;}}"
                           "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
constexpr char kParagraphEnd[] = "\\par\r\n";
constexpr char kDocumentEnd[] = "}\r\n";

void AppendHexEscape(QByteArray& rtf, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    rtf += "\\'";
    rtf += kDigits[byte >> 4];
    rtf += kDigits[byte & 0x0F];
}

void AppendLine(QByteArray& rtf, QStringView line) {
    for (const QChar ch : line) {
        const char16_t unit = ch.unicode();
        if (unit == u'\\' || unit == u'{' || unit == u'}') {
            rtf += '\\';
            rtf += static_cast<char>(unit);
        } else if (unit == u'\t') {
            // The space ends the control word; without it, following letters would join its name.
            rtf += "\\tab ";
        } else if (unit < 0x20) {
            // Kept as the byte: a raw control character would be lost.
            AppendHexEscape(rtf, static_cast<unsigned char>(unit));
        } else if (unit < 0x80) {
            rtf += static_cast<char>(unit);
        } else if (const QByteArray byte = ToCp1251(QString(ch)); byte != "?") {
            // A real "?" is below 0x80 and was taken above, so "?" from ToCp1251 marks only
            // unmappable characters.
            AppendHexEscape(rtf, static_cast<unsigned char>(byte[0]));
        } else {
            // A UTF-16 unit (each half of a surrogate pair on its own) as a
            // signed 16-bit number, with "?" for readers without Unicode.
            rtf += "\\u";
            rtf += QByteArray::number(static_cast<int>(static_cast<std::int16_t>(unit)));
            rtf += '?';
        }
    }
}

} // namespace

QByteArray RtfDocument(const QString& text) {
    QByteArray rtf(kHeader);
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        AppendLine(rtf, lines[i]);
        // "a\n" splits into "a" and an empty line, giving one mark; empty text gives none.
        if (i + 1 < lines.size()) {
            rtf += kParagraphEnd;
        }
    }
    rtf += kDocumentEnd;
    return rtf;
}

void SaveReport(const QString& path, const QString& text) {
    const auto failure = ReplaceFileContents(path, RtfDocument(text));
    if (!failure) {
        return;
    }
    if (failure->creating) {
        throw FileError(path, "Cannot create file \"" +
                                  QFileInfo(path).absoluteFilePath().toStdString() + "\". " +
                                  SystemErrorText(failure->posixError));
    }
    throw FileError(path, "Failed to Save Stream");
}
