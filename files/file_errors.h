#pragma once

// The messages of failed file operations. The program speaks of file errors by
// the numbers its users know from the system it grew up on: 2 file not found,
// 3 invalid filename (a folder on the way is missing), 4 too many open files,
// 5 access denied, and "I/O error n" for everything else.

#include "core/error.h"

#include <QString>

#include <string>

// A file command's failure: the window's message, and the file it was about.
// The window shows the message alone, as every failure; the command line puts
// the file's name, as the user gave it, before it ("plate.dn: File not
// found."), as it does for the place of a bad value.
class FileError : public AppError {
public:
    FileError(const QString& path, const std::string& message) : AppError(message), path_(path) {}

    const QString& path() const noexcept { return path_; }

private:
    QString path_;
};

// The message of a POSIX error number. ENOENT is "File not found" when the
// file's folder exists and "Invalid filename" when it does not. An error with
// no code of its own reads "I/O error <errno>" (EIO is "I/O error 5", not 5's
// "File access denied").
std::string FileErrorText(int posixError, bool folderMissing);

// The message of a POSIX error met on path (looks at the folder for ENOENT).
std::string FileErrorMessage(int posixError, const QString& path);

// The system's own description of a POSIX error without trailing blanks, line
// breaks and full stops, e.g. "No such file or directory".
std::string SystemErrorText(int posixError);
