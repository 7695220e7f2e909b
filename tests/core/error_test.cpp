#include "core/error.h"

#include <gtest/gtest.h>

namespace {

// The full-stop rule as the command line shows its messages: the last byte
// decides, and every byte of a UTF-8 character beyond ASCII takes the stop.
TEST(DisplayedMessage, AddsAFullStopAfterAnythingBeyondAFullStop) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"File not found", "File not found."},
        {"I/O error 112", "I/O error 112."},
        {"'' is not a valid floating point value", "'' is not a valid floating point value."},
        {"a:", "a:."},
        {"a~", "a~."},
        {"Ошибка", "Ошибка."},
        {"°", "°."},
        {"done.", "done."},
        {"why!", "why!"},
        {"a-", "a-"},
        {"a,", "a,"},
        {"a ", "a "},
        {"a\n", "a\n"},
        {"/", "/."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayedMessage(c.message), c.shown) << c.message;
    }
}

} // namespace
