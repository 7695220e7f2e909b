#include "files/file_write.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNewFileMode = 0666; // narrowed by the umask, as for any new file

WriteFailure CreateFailure(int error) {
    return {true, error};
}
WriteFailure WriteFailed(int error) {
    return {false, error};
}

// Closes a descriptor exactly once when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and reports the error of close (a late write error on some
    // file systems), 0 on success.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all bytes; 0 on success, else the error number.
int WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Thrown through the writer when a write has failed, to stop it.
struct WriteStopped {};

// Gathers the writer's pieces and writes them to the descriptor in blocks.
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd)
        : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

    void Write(std::string_view bytes) override {
        if (bytes.size() > kBufferSize - used_) {
            Flush();
            if (bytes.size() >= kBufferSize) {
                Check(WriteAll(fd_, bytes));
                return;
            }
        }
        Check(0);
        if (bytes.empty()) {
            return; // memcpy must not get the null data() of an empty view
        }
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    void Flush() {
        Check(WriteAll(fd_, std::string_view(buffer_.get(), used_)));
        used_ = 0;
    }

    int error() const { return error_; }

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // A failed write stops this writer for good, even one that caught the
    // first stop and went on.
    void Check(int error) {
        if (error_ == 0) {
            error_ = error;
        }
        if (error_ != 0) {
            throw WriteStopped{};
        }
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
};

// Writes the writer's content to fd: 0 on success, else the error number of
// the failed write. The writer's own exceptions pass on.
int Produce(int fd, const ContentWriter& writer) {
    DescriptorSink sink(fd);
    try {
        writer(sink);
        sink.Flush();
    } catch (const WriteStopped&) {
    }
    return sink.error();
}

// Writes into an already open target, truncating it first.
std::optional<WriteFailure> WriteInPlace(const std::string& path, bool truncate,
                                         const ContentWriter& writer) {
    Fd fd(OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0), kNewFileMode));
    if (fd.get() < 0) {
        return CreateFailure(errno);
    }
    if (const int error = Produce(fd.get(), writer); error != 0) {
        return WriteFailed(error);
    }
    if (const int error = fd.Close(); error != 0) {
        return WriteFailed(error);
    }
    return std::nullopt;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, not yet existing file name in folder. Short and fixed in length, so
// it is a valid name wherever the target's name is.
std::string TemporaryName(const std::string& folder, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char name[64];
    std::snprintf(
        name, sizeof name, "/.platefield-%08x%04x.tmp",
        static_cast<unsigned>(ticks ^ (static_cast<unsigned long long>(::getpid()) << 12)),
        (counter.fetch_add(1) + attempt) & 0xFFFFu);
    return folder + name;
}

void SyncFolder(const std::string& folder) {
    Fd fd(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.get() >= 0) {
        ::fsync(fd.get()); // best effort: the rename has happened either way
    }
}

} // namespace

std::optional<WriteFailure> ReplaceFileContents(const QString& path, const QByteArray& bytes) {
    return ReplaceFileContentsStreamed(path, [&bytes](ByteSink& sink) {
        sink.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    });
}

std::optional<WriteFailure> ReplaceFileContentsStreamed(const QString& path,
                                                        const ContentWriter& writer) {
    std::string target = QFile::encodeName(path).toStdString();
    if (target.empty()) {
        return CreateFailure(ENOENT);
    }

    struct stat old {};
    bool exists = false;
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            return CreateFailure(errno);
        }
        // A new file (or a dangling link: then the file it names is created).
        struct stat link {};
        if (::lstat(target.c_str(), &link) == 0) {
            return WriteInPlace(target, true, writer);
        }
    } else {
        if (S_ISDIR(old.st_mode)) {
            return CreateFailure(EISDIR);
        }
        if (!S_ISREG(old.st_mode)) {
            return WriteInPlace(target, true, writer);
        }
        // The user must be allowed to write the file itself. Opening to append
        // tries it for real (with the rights of this process) and changes nothing.
        if (Fd probe(OpenRetrying(target.c_str(), O_WRONLY | O_APPEND)); probe.get() < 0) {
            return CreateFailure(errno);
        }
        exists = true;
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::string folder = FolderOf(target);

    std::string temporary;
    int fdNumber = -1;
    for (unsigned attempt = 0; fdNumber < 0; ++attempt) {
        temporary = TemporaryName(folder, attempt);
        fdNumber = OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
        if (fdNumber < 0 && (errno != EEXIST || attempt >= 100)) {
            const int error = errno;
            if (exists && (error == EACCES || error == EPERM)) {
                // The folder takes no new files, but the file may be written.
                return WriteInPlace(target, true, writer);
            }
            return CreateFailure(error);
        }
    }
    Fd fd(fdNumber);

    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        return WriteFailed(error);
    };
    if (exists) {
        // Best effort: the replacement should look like the file it replaces.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), old.st_uid, old.st_gid);
        ::fchmod(fd.get(), old.st_mode & 07777);
    }
    int writeError = 0;
    try {
        writeError = Produce(fd.get(), writer);
    } catch (...) {
        // The content could not be made: the target stays as it was.
        ::unlink(temporary.c_str());
        throw;
    }
    if (writeError != 0) {
        return fail(writeError);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return fail(errno);
    }
    if (const int error = fd.Close(); error != 0) {
        return fail(error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    SyncFolder(folder);
    return std::nullopt;
}
