#include "files/data_file.h"

#include "core/error.h"
#include "files/codec.h"
#include "files/file_errors.h"
#include "files/file_write.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kEndOfFile = 26; // Ctrl-Z

// Reads one line starting at pos and moves pos past its line end.
QByteArray ReadLine(const QByteArray& bytes, qsizetype& pos) {
    QByteArray line;
    const qsizetype size = bytes.size();
    while (pos < size) {
        const char byte = bytes[pos];
        if (byte == kLf) {
            ++pos;
            return line;
        }
        if (byte == kCr) {
            ++pos;
            if (pos < size && bytes[pos] == kLf) {
                ++pos;
                return line;
            }
            continue; // a CR on its own is dropped
        }
        if (byte == kEndOfFile) {
            const qsizetype lf = bytes.indexOf(kLf, pos);
            pos = lf < 0 ? size : lf + 1;
            return line;
        }
        line.append(byte);
        ++pos;
    }
    return line;
}

[[noreturn]] void FailFile(int posixError, const QString& path) {
    throw AppError(FileErrorMessage(posixError, path));
}

QByteArray ReadWholeFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailFile(path.isEmpty() ? ENOENT : errno, path);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            FailFile(error, path);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

QByteArray EncodeDataFile(const ValueColumn& values) {
    QByteArray bytes;
    for (const QString& value : values) {
        bytes += ToCp1251(value);
        bytes += "\r\n";
    }
    return bytes;
}

ValueColumn DecodeDataFileLines(const QByteArray& bytes) {
    ValueColumn lines;
    qsizetype pos = 0;
    for (QString& line : lines) {
        line = FromCp1251(ReadLine(bytes, pos));
    }
    return lines;
}

QString CommaToSeparator(const QString& line) {
    QString result = line;
    if (const qsizetype comma = result.indexOf(u','); comma >= 0) {
        result[comma] = u'.';
    }
    return result;
}

void SaveInputData(const QString& path, const ValueColumn& values) {
    if (const auto failure = ReplaceFileContents(path, EncodeDataFile(values))) {
        FailFile(failure->posixError, path);
    }
}

void LoadInputData(const QString& path, const std::function<void(int row, const QString&)>& store) {
    const ValueColumn lines = DecodeDataFileLines(ReadWholeFile(path));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        store(row, CommaToSeparator(lines[static_cast<std::size_t>(row)]));
    }
}
