#include "files/data_file.h"

#include "core/error.h"
#include "files/codec.h"
#include "files/file_errors.h"
#include "files/file_write.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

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
    throw FileError(path, FileErrorMessage(posixError, path));
}

// Splits the bytes of a file, handed over piece by piece, into the first
// eleven lines by the reading rules: the same texts as ReadLine on the whole.
// A CR is never part of a text: before LF it belongs to the line end, and
// anywhere else it is dropped. Either way only the LF ends the line, so a CR
// needs no look at the byte after it, which may come in the next piece.
class LineSplitter {
public:
    explicit LineSplitter(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Takes the next piece of the file; false once the eleventh line has
    // ended, when the rest of the file does not matter.
    bool Take(const char* data, qsizetype size) {
        const char* p = data;
        const char* const end = data + size;
        while (p < end) {
            if (skipping_) {
                // The rest of a line after Ctrl-Z: passed over, never kept.
                const void* lf = std::memchr(p, kLf, static_cast<std::size_t>(end - p));
                if (lf == nullptr)
                    return true;
                p = static_cast<const char*>(lf) + 1;
                skipping_ = false;
                continue;
            }
            const char* plainEnd = p;
            while (plainEnd < end && *plainEnd != kLf && *plainEnd != kCr &&
                   *plainEnd != kEndOfFile)
                ++plainEnd;
            Keep(p, plainEnd - p);
            p = plainEnd;
            if (p == end)
                break;
            const char byte = *p++;
            if (byte != kCr) {
                skipping_ = byte == kEndOfFile;
                if (!EndLine())
                    return false;
            }
        }
        return true;
    }

    // Whether the bytes to come are the rest of a line after Ctrl-Z.
    bool Skipping() const { return skipping_; }

    // The lines once the file has ended: the line being read is the last,
    // the lines past it are empty.
    ValueColumn Finish() {
        if (index_ < lines_.size())
            lines_[index_] = FromCp1251(line_);
        return std::move(lines_);
    }

private:
    void Keep(const char* bytes, qsizetype count) {
        if (count > maxLineBytes_ - line_.size())
            Fail(messages::kOutOfMemory);
        line_.append(bytes, count);
    }

    // Ends the line being read; false when it was the eleventh.
    bool EndLine() {
        lines_[index_++] = FromCp1251(line_);
        line_.resize(0); // keeps its storage for the next line
        return index_ < lines_.size();
    }

    qsizetype maxLineBytes_;
    ValueColumn lines_;
    std::size_t index_ = 0; // the line being read
    QByteArray line_;       // its bytes so far
    bool skipping_ = false; // in the rest of a line after Ctrl-Z
};

// A file descriptor closed on every way out.
class OpenFile {
public:
    explicit OpenFile(const QString& path) : path_(path) {
        const QByteArray name = QFile::encodeName(path);
        do {
            fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0)
            FailFile(path.isEmpty() ? ENOENT : errno, path);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { ::close(fd_); }

    qsizetype Read(char* buffer, qsizetype capacity, bool skipping) {
        if (skipping)
            PassHole();
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, static_cast<std::size_t>(capacity));
            if (got >= 0)
                return got;
            if (errno != EINTR)
                FailFile(errno, path_);
        }
    }

private:
    // Moves on to the next data of a sparse file when the read position is
    // in a hole: a hole reads as zero bytes, and reading gigabytes of them
    // would have the system fill its cache with zeros for seconds. Where
    // the file system cannot tell (or the file is no regular file) nothing
    // moves and the bytes are read.
    void PassHole() {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0)
            return;
        if (::lseek(fd_, at, SEEK_DATA) < 0) {
            if (errno == ENXIO) // no data after the position: only a hole is left
                ::lseek(fd_, 0, SEEK_END);
            else
                ::lseek(fd_, at, SEEK_SET);
        }
    }

    const QString& path_;
    int fd_ = -1;
};

} // namespace

ValueColumn data_file_detail::ReadDataFileLines(const ReadSome& read, qsizetype maxLineBytes) {
    // A data file takes one small piece. Where a file goes on, the pieces
    // grow: a read costs a system call, and reading a gigabyte from the
    // system's cache takes some five times as long in pieces of 64 KiB as in
    // pieces of 4 MiB. Only the part of the buffer a read fills is touched.
    constexpr qsizetype kFirstPiece = qsizetype{1} << 16;
    constexpr qsizetype kLargestPiece = qsizetype{1} << 22;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kLargestPiece);
    LineSplitter lines(maxLineBytes);
    for (qsizetype piece = kFirstPiece;; piece = std::min(2 * piece, kLargestPiece)) {
        const qsizetype got = read(buffer.get(), piece, lines.Skipping());
        if (got == 0 || !lines.Take(buffer.get(), got))
            break;
    }
    return lines.Finish();
}

void data_file_detail::LoadInputData(const QString& path,
                                     const std::function<void(int row, const QString&)>& store,
                                     qsizetype maxLineBytes) {
    ValueColumn lines;
    {
        OpenFile file(path);
        lines = ReadDataFileLines(
            [&file](char* buffer, qsizetype capacity, bool skipping) {
                return file.Read(buffer, capacity, skipping);
            },
            maxLineBytes);
    }
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        store(row, CommaToSeparator(lines[static_cast<std::size_t>(row)]));
    }
}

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
    data_file_detail::LoadInputData(path, store, data_file_detail::kMaxLineBytes);
}
