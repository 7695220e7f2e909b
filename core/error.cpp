#include "core/error.h"

namespace {

std::string Quoted(std::string_view text, std::string_view tail) {
    // Sized once and filled by copies: GCC 12 warns falsely (-Wrestrict) on
    // chains of appends to a string.
    std::string message(text.size() + tail.size() + 2, '\'');
    text.copy(message.data() + 1, text.size());
    tail.copy(message.data() + text.size() + 2, tail.size());
    return message;
}

} // namespace

std::string InvalidFloatMessage(std::string_view text) {
    return Quoted(text, " is not a valid floating point value");
}

std::string InvalidIntegerMessage(std::string_view text) {
    return Quoted(text, " is not a valid integer value");
}

void Fail(std::string_view message) {
    throw AppError(std::string(message));
}

std::string DisplayedMessage(std::string_view message) {
    std::string shown(message);
    if (!shown.empty() && TakesFullStop(static_cast<unsigned char>(shown.back()))) {
        shown += '.';
    }
    return shown;
}
