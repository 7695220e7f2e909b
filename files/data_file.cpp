#include "files/data_file.h"

#include "core/error.h"
#include "core/sheet.h"
#include "files/codec.h"
#include "files/file_errors.h"
#include "files/file_write.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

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
// Asked to, it goes on after the eleventh line through the marked lines of
// a body (and empty lines) and keeps those.
class LineSplitter {
public:
    LineSplitter(qsizetype maxLineBytes, bool marks) : maxLineBytes_(maxLineBytes), marks_(marks) {}

    // Takes the next piece of the file; false once the lines that matter
    // have ended (the eleventh, or the marked ones after it), when the rest
    // of the file does not matter.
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
            if (!Keep(p, plainEnd - p))
                return false;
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
        else if (mark_ == Mark::Value)
            marked_.push_back({static_cast<int>(index_) + 1, line_});
        return std::move(lines_);
    }

    // The marked lines after the eleventh: each line's number and bytes.
    const std::vector<std::pair<int, QByteArray>>& Marked() const { return marked_; }

private:
    // How far a line after the eleventh has come towards a marked line:
    // spaces, a name, spaces, "=" and the value.
    enum class Mark { Start, Name, AfterName, Value };
    // The most bytes a line may take before its "=" (spaces included): a
    // line of a megabyte that is no marked line ends the reading early.
    static constexpr qsizetype kMaxNameBytes = 64;
    static constexpr qsizetype kMaxBytesBeforeValue = 256;

    // Keeps bytes of the line being read; false when, after the eleventh,
    // they show that it is no marked line.
    bool Keep(const char* bytes, qsizetype count) {
        if (index_ >= lines_.size() && mark_ != Mark::Value) {
            for (qsizetype i = 0; i < count; ++i) {
                if (!Follow(bytes[i]))
                    return false;
                if (mark_ == Mark::Value) {
                    // The name is known: the value is kept as a row's text.
                    Append(bytes, i + 1);
                    return Keep(bytes + i + 1, count - i - 1);
                }
            }
        }
        Append(bytes, count);
        return true;
    }

    void Append(const char* bytes, qsizetype count) {
        if (count > maxLineBytes_ - line_.size())
            Fail(messages::kOutOfMemory);
        line_.append(bytes, count);
    }

    // Moves the mark of a line after the eleventh on by one byte; false
    // when the line cannot be a marked one.
    bool Follow(char byte) {
        const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        const auto nameChar = [&](char c) {
            return letter(c) || (c >= '0' && c <= '9') || c == '_';
        };
        if (++markBytes_ > kMaxBytesBeforeValue)
            return false;
        switch (mark_) {
        case Mark::Start:
            if (byte == ' ')
                return true;
            if (!letter(byte))
                return false;
            mark_ = Mark::Name;
            nameBytes_ = 1;
            return true;
        case Mark::Name:
            if (nameChar(byte))
                return ++nameBytes_ <= kMaxNameBytes;
            [[fallthrough]];
        case Mark::AfterName:
            if (byte == ' ') {
                mark_ = Mark::AfterName;
                return true;
            }
            if (byte != '=')
                return false;
            mark_ = Mark::Value;
            return true;
        case Mark::Value:
            break;
        }
        return true;
    }

    // Ends the line being read; false when the lines that matter are done.
    bool EndLine() {
        if (index_ < lines_.size()) {
            lines_[index_++] = FromCp1251(line_);
        } else {
            // After the eleventh: an empty line goes by, a marked one is
            // kept, any other has ended the reading.
            if (mark_ == Mark::Value)
                marked_.push_back({static_cast<int>(index_) + 1, line_});
            else if (mark_ != Mark::Start)
                return false;
            ++index_;
        }
        line_.resize(0); // keeps its storage for the next line
        mark_ = Mark::Start;
        markBytes_ = 0;
        return marks_ || index_ < lines_.size();
    }

    qsizetype maxLineBytes_;
    bool marks_;
    ValueColumn lines_;
    std::size_t index_ = 0; // the line being read
    QByteArray line_;       // its bytes so far
    bool skipping_ = false; // in the rest of a line after Ctrl-Z
    Mark mark_ = Mark::Start;
    qsizetype markBytes_ = 0;
    qsizetype nameBytes_ = 0;
    std::vector<std::pair<int, QByteArray>> marked_;
};

QString Quoted(const QString& text) {
    return QStringLiteral("«") + text + QStringLiteral("»");
}

[[noreturn]] void FailMarkedLine(int line, const QString& what) {
    throw MarkedLineError(
        (QStringLiteral("Строка %1 файла данных не читается этой версией программы: ").arg(line) +
         what)
            .toStdString());
}

// The body of the marked lines, each "name=value" with spaces around the
// name; throws AppError for a line this version cannot read.
BodyChoice ReadBodyLines(const std::vector<std::pair<int, QByteArray>>& marked) {
    BodyChoice choice;
    for (const auto& [line, bytes] : marked) {
        const QString text = FromCp1251(bytes);
        const qsizetype equals = text.indexOf(u'=');
        const QString name = text.left(equals).trimmed();
        const QString value = text.mid(equals + 1);
        if (name == u"body") {
            QString title = value;
            while (title.startsWith(u' '))
                title.remove(0, 1);
            while (title.endsWith(u' '))
                title.chop(1);
            const auto body = BodyNamed(title.toStdString());
            if (!body)
                FailMarkedLine(line, QStringLiteral("неизвестное тело ") + Quoted(title) +
                                         QStringLiteral("; тела: plate, cylinder, sphere"));
            choice.body = *body;
            choice.bodyLine = line;
        } else if (name == u"R") {
            const QString radius = CommaToSeparator(value);
            try {
                ParseNumber(radius.toStdString());
            } catch (const AppError&) {
                FailMarkedLine(line, QStringLiteral("R = ") + Quoted(value) +
                                         QStringLiteral(" не число"));
            }
            choice.radius = radius;
            choice.radiusLine = line;
        } else {
            FailMarkedLine(line, QStringLiteral("неизвестное имя ") + Quoted(name) +
                                     QStringLiteral("; эта версия знает только body и R"));
        }
    }
    return choice;
}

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

namespace {

// Feeds the splitter the pieces `read` hands over, until the file or the
// lines that matter end.
void Split(const data_file_detail::ReadSome& read, LineSplitter& lines) {
    // A data file takes one small piece. Where a file goes on, the pieces
    // grow: a read costs a system call, and reading a gigabyte from the
    // system's cache takes some five times as long in pieces of 64 KiB as in
    // pieces of 4 MiB. Only the part of the buffer a read fills is touched.
    constexpr qsizetype kFirstPiece = qsizetype{1} << 16;
    constexpr qsizetype kLargestPiece = qsizetype{1} << 22;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kLargestPiece);
    for (qsizetype piece = kFirstPiece;; piece = std::min(2 * piece, kLargestPiece)) {
        const qsizetype got = read(buffer.get(), piece, lines.Skipping());
        if (got == 0 || !lines.Take(buffer.get(), got))
            break;
    }
}

} // namespace

ValueColumn data_file_detail::ReadDataFileLines(const ReadSome& read, qsizetype maxLineBytes) {
    LineSplitter lines(maxLineBytes, false);
    Split(read, lines);
    return lines.Finish();
}

DataFileContent data_file_detail::ReadDataFile(const ReadSome& read, qsizetype maxLineBytes) {
    LineSplitter lines(maxLineBytes, true);
    Split(read, lines);
    DataFileContent content;
    content.values = lines.Finish();
    content.body = ReadBodyLines(lines.Marked());
    return content;
}

BodyChoice
data_file_detail::LoadInputData(const QString& path,
                                const std::function<void(int row, const QString&)>& store,
                                qsizetype maxLineBytes) {
    DataFileContent content;
    {
        OpenFile file(path);
        const ReadSome read = [&file](char* buffer, qsizetype capacity, bool skipping) {
            return file.Read(buffer, capacity, skipping);
        };
        try {
            content = ReadDataFile(read, maxLineBytes);
        } catch (const MarkedLineError& error) {
            throw FileError(path, error.message());
        }
    }
    for (int row = 0; row < static_cast<int>(content.values.size()); ++row) {
        store(row, CommaToSeparator(content.values[static_cast<std::size_t>(row)]));
    }
    return content.body;
}

QByteArray EncodeDataFile(const ValueColumn& values) {
    QByteArray bytes;
    for (const QString& value : values) {
        bytes += ToCp1251(value);
        bytes += "\r\n";
    }
    return bytes;
}

QByteArray EncodeDataFile(const ValueColumn& values, Body body, const QString& radius) {
    QByteArray bytes = EncodeDataFile(values);
    if (body != Body::Plate) {
        bytes += "body=";
        bytes += QByteArray::fromStdString(std::string(BodyName(body)));
        bytes += "\r\nR=";
        bytes += ToCp1251(radius);
        bytes += "\r\n";
    }
    return bytes;
}

DataFileContent DecodeDataFile(const QByteArray& bytes) {
    qsizetype pos = 0;
    return data_file_detail::ReadDataFile(
        [&bytes, &pos](char* buffer, qsizetype capacity, bool) {
            const qsizetype count = std::min(capacity, bytes.size() - pos);
            std::memcpy(buffer, bytes.constData() + pos, static_cast<std::size_t>(count));
            pos += count;
            return count;
        },
        std::numeric_limits<qsizetype>::max());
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

void SaveInputData(const QString& path, const ValueColumn& values, Body body,
                   const QString& radius) {
    if (body != Body::Plate)
        ParseNumber(CommaToSeparator(radius).toStdString()); // as a load reads it
    if (const auto failure = ReplaceFileContents(path, EncodeDataFile(values, body, radius))) {
        FailFile(failure->posixError, path);
    }
}

BodyChoice LoadInputData(const QString& path,
                         const std::function<void(int row, const QString&)>& store) {
    return data_file_detail::LoadInputData(path, store, data_file_detail::kMaxLineBytes);
}
