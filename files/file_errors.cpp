/*
 * Turns POSIX error numbers into message texts. FileErrorMessage looks at the disk to settle what
 * ENOENT means, then leaves the wording to FileErrorText, which depends on its arguments alone;
 * SystemErrorText works separately, from the C library's descriptions.
 */
#include "files/file_errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

namespace {

constexpr int kSharingViolation = 32;
constexpr int kDiskFull = 112;
constexpr int kInvalidName = 123;

// Any failure of stat counts as missing, so a folder that cannot be reached for lack of rights
// does too, as does a non-folder in its place.
bool FolderMissing(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat info {};
    return ::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode);
}

// strerror_r comes in two shapes; take whichever this C library has.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
// This shape may return a string of its own and leave the buffer untouched, so the buffer is
// ignored.
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*) {
    return result;
}

} // namespace

std::string FileErrorText(int posixError, bool folderMissing) {
    switch (posixError) {
    case ENOENT:
        return folderMissing ? "Invalid filename" : "File not found";
    case ENOTDIR:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return "File access denied";
    default:
        break;
    }
    // Errors not remapped below keep their errno; ENOSPC becomes 112 and gives "I/O error 112".
    int code = posixError;
    switch (posixError) {
    case ENOSPC:
    case EDQUOT:
        code = kDiskFull;
        break;
    case ETXTBSY:
    case EBUSY:
        code = kSharingViolation;
        break;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        code = kInvalidName;
        break;
    default:
        break;
    }
    return "I/O error " + std::to_string(code);
}

std::string FileErrorMessage(int posixError, const QString& path) {
    const bool folderMissing = posixError == ENOENT && FolderMissing(path);
    return FileErrorText(posixError, folderMissing);
}

std::string SystemErrorText(int posixError) {
    char buffer[256] = {};
    // The return type of strerror_r picks the overload at compile time.
    const char* text = ErrorTextOf(strerror_r(posixError, buffer, sizeof buffer), buffer);
    std::string result = text != nullptr ? text : "Unknown error " + std::to_string(posixError);
    while (!result.empty() &&
           std::string_view(" \t\r\n.").find(result.back()) != std::string_view::npos) {
        result.pop_back();
    }
    return result;
}
