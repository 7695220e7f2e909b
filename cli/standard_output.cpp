/*
 * Writes bytes to a descriptor, carrying on after partial writes and signals. On other errors
 * WriteAll throws while WriteAsFarAsItGoes quietly gives up. StandardOutput gathers small pieces
 * for WriteAll, and its user must call Flush last.
 */
#include "cli/standard_output.h"

#include "core/error.h"
#include "files/file_errors.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot write to standard output: " + SystemErrorText(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

void WriteAsFarAsItGoes(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes also ends the loop, which would otherwise never advance.
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

StandardOutput::StandardOutput(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

void StandardOutput::Write(std::string_view bytes) {
    if (bytes.size() > kBufferSize - used_) {
        Flush();
        // Flushed first to keep the order; a piece as large as the buffer then skips the copy.
        if (bytes.size() >= kBufferSize) {
            WriteAll(fd_, bytes);
            return;
        }
    }
    if (!bytes.empty()) {
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
}

void StandardOutput::Flush() {
    const std::size_t used = used_;
    // Reset before writing, so after a throw a later Flush does not send these bytes again.
    used_ = 0;
    WriteAll(fd_, std::string_view(buffer_.get(), used));
}
