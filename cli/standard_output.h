#pragma once

// Standard output (or another descriptor) through a buffer of some KiB, for
// a report of millions of lines. A failed write throws AppError "Cannot
// write to standard output: <system text>"; the process ignores SIGPIPE, so
// that a closed pipe is such a failure instead of the end of the process.
// What is still in the buffer when the object goes is dropped: a run that
// failed writes nothing more.

#include <cstddef>
#include <memory>
#include <string_view>

#include <unistd.h>

// Writes text to fd as far as it goes: for messages that have nowhere else
// to go (standard error).
void WriteAsFarAsItGoes(int fd, std::string_view text);

class StandardOutput {
public:
    explicit StandardOutput(int fd = STDOUT_FILENO);
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    void Write(std::string_view bytes);
    void Flush();

private:
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};
