/*
 * Gives the file tests a temporary folder, raw file access and a way to run code under limits the
 * test process must not take on itself. RunInChild forks, and the child applies the options, runs
 * the action and sends its string back through a pipe. The parent reads the pipe to its end, then
 * uses the exit status to tell a result, a refused setup and a failure apart.
 */
#include "test_support.h"

#include "core/error.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kNobody = 65534;
constexpr int kCannotSwitch = 77;

// The mode is set before listing, as a folder without read permission cannot be listed. Links to
// folders are not followed, so folders outside this one keep their modes.
void MakeWritable(const QString& folder) {
    SetMode(folder, 0700);
    QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) {
            MakeWritable(entry.filePath());
        }
    }
}

} // namespace

ScratchFolder::ScratchFolder() {
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/platefield-files-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed, errno " << errno;
        return;
    }
    path_ = QFile::decodeName(pattern);
}

ScratchFolder::~ScratchFolder() {
    // Empty when mkdtemp failed. QDir takes an empty path as the current folder, which must not be
    // removed.
    if (!path_.isEmpty()) {
        MakeWritable(path_);
        QDir(path_).removeRecursively();
    }
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void SetMode(const QString& path, unsigned mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& error) {
        return error.what();
    }
    return "";
}

std::optional<std::string> RunInChild(const ChildOptions& options,
                                      const std::function<std::string()>& action) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (options.asNobody && ::geteuid() == 0) {
            // The groups go first, because after setuid the child has no right to change them.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(kCannotSwitch);
            }
        }
        if (options.fileLimit) {
            const rlimit limit{static_cast<rlim_t>(*options.fileLimit),
                               static_cast<rlim_t>(*options.fileLimit)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                ::_exit(kCannotSwitch);
            }
        }
        if (options.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit counts for files, not pipes, so the result still reaches the parent.
            const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                               static_cast<rlim_t>(*options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(kCannotSwitch);
            }
        }
        std::string result;
        try {
            result = action();
        } catch (const std::exception& error) {
            result = std::string("unexpected exception: ") + error.what();
        }
        const char* data = result.data();
        std::size_t left = result.size();
        // write may take only part of the data, so the rest is sent in further rounds.
        while (left > 0) {
            const ssize_t written = ::write(pipeEnds[1], data, left);
            if (written <= 0) {
                ::_exit(1);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    // Reading comes before waitpid: a child with more output than the pipe holds would otherwise
    // block in write and never exit.
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitch) {
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "child process failed, status " << status;
        return std::nullopt;
    }
    return result;
}

int LowestFreeDescriptor() {
    // open returns the lowest free number, and closing frees it again. With 0 to 4 in use the
    // result is 5, and a limit of 5 allows only 0 to 4.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}
