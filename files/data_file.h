#pragma once

// The input data file: the eleven value texts of the parameter sheet, one per
// line in row order, each followed by CR LF, as code-page-1251 bytes written
// and read unchanged. Nothing else: no header, no BOM, no end-of-file byte.
//
// Reading rules: a line ends before LF, before CR LF, at byte 26 (Ctrl-Z, the
// rest of that physical line up to and including its LF is skipped) or at the
// end of the file; a lone CR is dropped from the text; lines past the end of
// the file read as empty; lines after the eleventh are ignored, but for the
// marked lines of a body below.
//
// A cylinder's or a sphere's file carries its body and its inner radius's
// text (as typed, in the unit of H) after the eleven lines, as two marked
// lines, each ended by CR LF like the rest:
//   body=cylinder      (or sphere)
//   R=5
// A plate's file is the eleven lines alone, as it always was.
//
// Reading them back: after the eleventh line, lines are read by the same
// rules as long as each is empty (spaces only count as empty) or marked: a
// name (an ASCII letter, then letters, digits or "_", at most 64 of them),
// spaces before and after it allowed, then "=" and the value. The first other
// line ends the reading, and it and everything after it are ignored, as lines
// after the eleventh always were; so an old file loads as before, as a plate.
// Of the marked lines, "body" takes plate, cylinder or sphere (spaces around
// it allowed) and "R" a number by the rows' syntax after the comma
// conversion; a later line of a name wins. A marked line this version cannot
// read (another name, another body, an R that is no number) fails the whole
// load with a message that names its line:
//   Строка 12 файла данных не читается этой версией программы: неизвестное
//   имя «foo»; эта версия знает только body и R

#include "core/body.h"
#include "core/error.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

using ValueColumn = std::array<QString, 11>;

// The body of a data file and its inner radius's text. A file without a body
// line is a plate's; without an R line the radius is "0" (a solid body).
struct BodyChoice {
    Body body = Body::Plate;
    QString radius = QStringLiteral("0");
    int bodyLine = 0;   // the file's line (1, 2, ...) each came from, 0 where
    int radiusLine = 0; // the file has none

    bool operator==(const BodyChoice&) const = default;
};

// A marked line this version cannot read; a load turns it into a FileError
// of its file.
class MarkedLineError : public AppError {
public:
    using AppError::AppError;
};

// The values of a data file with its body.
struct DataFileContent {
    ValueColumn values;
    BodyChoice body;
};

// The bytes of a data file for these value texts: a plate's.
QByteArray EncodeDataFile(const ValueColumn& values);
// The same for a body with its inner radius's text: a plate's eleven lines
// alone, or a cylinder's or sphere's two marked lines after them.
QByteArray EncodeDataFile(const ValueColumn& values, Body body, const QString& radius);

// The first eleven line texts (before any comma conversion) and the body of
// a data file's bytes, by the reading rules. Throws AppError for a marked
// line this version cannot read (a MarkedLineError).
DataFileContent DecodeDataFile(const QByteArray& bytes);

// The first eleven line texts of a data file's bytes, by the reading rules
// (before any comma conversion).
ValueColumn DecodeDataFileLines(const QByteArray& bytes);

// The line with its first "," replaced by "."; other lines unchanged.
QString CommaToSeparator(const QString& line);

// Writes the value column to path. A failed save leaves the previous file
// intact. Throws FileError with the file message of the failure.
void SaveInputData(const QString& path, const ValueColumn& values);
// The same for a body: a cylinder's or sphere's file carries its marked
// lines. A radius that is no number (read as a load reads it, its first
// comma a point) would make a file that does not load again, so it fails
// first ("'abc' is not a valid floating point value", an AppError) and
// nothing is written.
void SaveInputData(const QString& path, const ValueColumn& values, Body body,
                   const QString& radius);

// Reads path and hands each row's text (comma converted) to store, rows 0..10
// in order. The file is read in pieces and only as far as the end of its
// eleventh line, so a file of any size costs no more than the texts it
// gives. A line longer than the program keeps ends the load with "Out of
// memory", as memory running out would. The texts are all read before the
// first is stored: a failed read stores nothing. Throws FileError with the
// file message of the failure; rows already stored keep their new texts.
// A marked line it cannot read is such a failure (before anything is
// stored). Returns the file's body (the radius comma converted).
BodyChoice LoadInputData(const QString& path,
                         const std::function<void(int row, const QString&)>& store);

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

// The eleven line texts and the body of the bytes `read` hands over, the same
// as DecodeDataFile of all of them; asks for no more bytes once the marked
// lines after the eleventh have ended (a line that cannot be one ends them
// within its first few hundred bytes). The same limit on a kept line.
DataFileContent ReadDataFile(const ReadSome& read, qsizetype maxLineBytes = kMaxLineBytes);

// LoadInputData with a line limit of its own.
BodyChoice LoadInputData(const QString& path,
                         const std::function<void(int row, const QString&)>& store,
                         qsizetype maxLineBytes);

} // namespace data_file_detail
