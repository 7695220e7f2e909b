#pragma once

// Helpers for the file tests: a private scratch folder, whole-file reads and
// writes, and running a piece of code in a child process (as an unprivileged
// user, or with a small file limit) that reports back a message.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>

// A fresh folder under the system's temporary folder, removed with all its
// content (permissions restored first) when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const QString& path() const { return path_; }
    QString File(const QString& name) const { return path_ + "/" + name; }

private:
    QString path_;
};

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);
void SetMode(const QString& path, unsigned mode);

// The message of the AppError that action throws, or "" when it throws none.
std::string MessageOf(const std::function<void()>& action);

// Runs action in a forked child and returns the string it produced. With
// asNobody the child (when run by root) first becomes user and group 65534;
// nullopt when that switch is not possible. fileLimit, when set, becomes the
// child's RLIMIT_NOFILE before action runs; fileSizeLimit its RLIMIT_FSIZE
// (a write past it then fails with EFBIG instead of a signal).
struct ChildOptions {
    bool asNobody = false;
    std::optional<int> fileLimit;
    std::optional<long> fileSizeLimit;
};
inline ChildOptions AsNobody() {
    ChildOptions options;
    options.asNobody = true;
    return options;
}
inline ChildOptions WithFileLimit(int limit) {
    ChildOptions options;
    options.fileLimit = limit;
    return options;
}
inline ChildOptions WithFileSizeLimit(long limit) {
    ChildOptions options;
    options.fileSizeLimit = limit;
    return options;
}
std::optional<std::string> RunInChild(const ChildOptions& options,
                                      const std::function<std::string()>& action);

// The lowest free file descriptor now: a file limit of this value leaves the
// process unable to open anything more.
int LowestFreeDescriptor();
