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
// intact. Throws AppError with the file message of the failure.
void SaveInputData(const QString& path, const ValueColumn& values);

// Reads path and hands each row's text (comma converted) to store, rows 0..10
// in order. Throws AppError with the file message of the failure; rows already
// stored keep their new texts.
void LoadInputData(const QString& path, const std::function<void(int row, const QString&)>& store);
