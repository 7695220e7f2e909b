#pragma once

// Every failure of a command is an AppError carrying the text the user sees.
// Nothing in the program uses error codes: a command is abandoned where the
// error arises and the one error display shows the message.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message)
        : std::runtime_error(message), message_(std::make_shared<const std::string>(message)) {}

    // The whole message. what() ends at the first NUL, and a cell text quoted
    // in a message may hold one (a data file may have byte 0 in a line).
    const std::string& message() const noexcept { return *message_; }

private:
    // Shared, so that copying the exception cannot throw.
    std::shared_ptr<const std::string> message_;
};

// The calculation's own messages, exactly as the user reads them.
namespace messages {
inline constexpr std::string_view kDivisionByZero = "Floating point division by zero";
inline constexpr std::string_view kInvalidOperation = "Invalid floating point operation";
inline constexpr std::string_view kOverflow = "Floating point overflow";
inline constexpr std::string_view kRangeCheck = "Range check error";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
// A time step that does not move the model time forward (dt <= 0, or so small
// against the elapsed time that the sum rounds back) would never reach t1.
inline constexpr std::string_view kTimeStalled = "Time step does not advance the model time";
// A cylinder's or a sphere's wall around a negative inner radius.
inline constexpr std::string_view kNegativeRadius =
    "Внутренний радиус R не может быть отрицательным";
} // namespace messages

// "'%s' is not a valid floating point value" with the cell text in place of %s.
std::string InvalidFloatMessage(std::string_view text);
// "'%s' is not a valid integer value" with the cell text in place of %s.
std::string InvalidIntegerMessage(std::string_view text);

[[noreturn]] void Fail(std::string_view message);

// Whether a message ending in this character is shown with a full stop
// added: one is added after anything beyond "." (letters, digits, ":", "?",
// every non-ASCII character), never after punctuation up to ".", a space or
// a control character. Any UTF-16 unit or UTF-8 byte of a non-ASCII
// character is beyond ".", so the last unit or byte decides alike.
constexpr bool TakesFullStop(char32_t last) {
    return last > U'.';
}

// The message as the user reads it, in the window's error box as on the
// command line: with the full stop added where it takes one.
std::string DisplayedMessage(std::string_view message);
