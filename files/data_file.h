#pragma once

// The input data file: the eleven value texts of the parameter sheet, one per
// line in row order, each followed by CR LF, as code-page-1251 bytes written
// and read unchanged. Nothing else: no header, no BOM, no end-of-file byte.
//
// Reading rules: a line ends before LF, before CR LF, at byte 26 (Ctrl-Z, the
// rest of that physical line up to and including its LF is skipped) or at the
// end of the file; a lone CR is dropped from the text; lines past the end of
// the file read as empty; lines after the eleventh are ignored.

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

using ValueColumn = std::array<QString, 11>;

// The bytes of a data file for these value texts.
QByteArray EncodeDataFile(const ValueColumn& values);

// The first eleven line texts of a data file's bytes, by the reading rules
// (before any comma conversion).
ValueColumn DecodeDataFileLines(const QByteArray& bytes);

// The line with its first "," replaced by "."; other lines unchanged.
QString CommaToSeparator(const QString& line);

// Writes the value column to path. A failed save leaves the previous file
// intact. Throws FileError with the file message of the failure.
void SaveInputData(const QString& path, const ValueColumn& values);

// Reads path and hands each row's text (comma converted) to store, rows 0..10
// in order. The file is read in pieces and only as far as the end of its
// eleventh line, so a file of any size costs no more than the texts it
// gives. A line longer than the program keeps ends the load with "Out of
// memory", as memory running out would. The texts are all read before the
// first is stored: a failed read stores nothing. Throws FileError with the
// file message of the failure; rows already stored keep their new texts.
void LoadInputData(const QString& path, const std::function<void(int row, const QString&)>& store);

namespace data_file_detail {

// The most bytes a kept line may have. A value text is a number, and the
// longest that still means something (a double written out in full) has
// some hundreds of characters; the report shows a text only on a line of the
// result area, which holds 64 K characters. A megabyte is far beyond any of
// that, yet eleven such lines cost under 30 MB (the texts, the bytes of the
// line being read and the read buffer) and about a tenth of a second to
// read, where an unbounded line of a big file chosen by mistake would cost
// its whole size, and seconds.
inline constexpr qsizetype kMaxLineBytes = qsizetype{1} << 20;

// Hands over the next bytes of a file: copies up to `capacity` of them to
// `buffer` and returns how many, 0 at the end of the file. While `skipping`
// (the rest of a line after Ctrl-Z, passed over up to its LF) it may first
// pass over bytes it knows hold no LF, such as a hole in a sparse file.
using ReadSome = std::function<qsizetype(char* buffer, qsizetype capacity, bool skipping)>;

// The first eleven line texts of the bytes `read` hands over, the same as
// DecodeDataFileLines of all of them; asks for no more bytes once the
// eleventh line has ended. Skipped bytes (the rest of a line after Ctrl-Z) are
// not kept; a line with more than maxLineBytes bytes throws AppError "Out of
// memory".
ValueColumn ReadDataFileLines(const ReadSome& read, qsizetype maxLineBytes = kMaxLineBytes);

// LoadInputData with a line limit of its own.
void LoadInputData(const QString& path, const std::function<void(int row, const QString&)>& store,
                   qsizetype maxLineBytes);

} // namespace data_file_detail
