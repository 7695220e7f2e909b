#pragma once

// The report file: the result area's text as an RTF document in "MS Sans Serif"
// 10 pt with the Cyrillic of code page 1251. Each line of the text is one
// paragraph; a text ending in a line break ends with a paragraph mark. The
// file name's extension never changes the bytes.

#include <QByteArray>
#include <QString>

// The RTF bytes of a plain text whose lines are separated by '\n'.
QByteArray RtfDocument(const QString& text);

// Writes RtfDocument(text) to path. A failed save leaves the previous file
// intact. Throws FileError: "Cannot create file "<path>". <system text>" when
// the file cannot be created, "Failed to Save Stream" when writing fails.
void SaveReport(const QString& path, const QString& text);
