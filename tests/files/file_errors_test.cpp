/*
 * Checks the two texts made from an errno value: FileErrorText against a table of fixed messages,
 * and SystemErrorText against the system's own wording, then over a range of numbers for how the
 * text ends.
 */
#include "files/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string_view>

namespace {

TEST(FileErrorText, MapsSystemErrorsToTheProgramsMessages) {
    const struct {
        int error;
        // Only the ENOENT rows vary this: the same errno gives "File not found" with false and
        // "Invalid filename" with true.
        bool folderMissing;
        std::string message;
    } cases[] = {
        {ENOENT, false, "File not found"},
        {ENOENT, true, "Invalid filename"},
        {ENOTDIR, false, "Invalid filename"},
        {EMFILE, false, "Too many open files"},
        {ENFILE, false, "Too many open files"},
        {EACCES, false, "File access denied"},
        {EPERM, false, "File access denied"},
        {EISDIR, false, "File access denied"},
        {EROFS, false, "File access denied"},
        {ENOSPC, false, "I/O error 112"},
        {EDQUOT, false, "I/O error 112"},
        {ETXTBSY, false, "I/O error 32"},
        {EBUSY, false, "I/O error 32"},
        {ENAMETOOLONG, false, "I/O error 123"},
        {EINVAL, false, "I/O error 123"},
        {EILSEQ, false, "I/O error 123"},
        // Others carry their own number, even where it equals one of the codes.
        {EIO, false, "I/O error " + std::to_string(EIO)},
        {EFBIG, false, "I/O error " + std::to_string(EFBIG)},
        {ELOOP, false, "I/O error " + std::to_string(ELOOP)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileErrorText(c.error, c.folderMissing), c.message) << "errno " << c.error;
    }
}

TEST(SystemErrorText, IsTheSystemDescriptionWithoutAFullStop) {
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(EISDIR), "Is a directory");
    // Linux assigns errno values up to 133, so the last few numbers check that unknown errors get
    // a text too.
    for (int error = 1; error < 140; ++error) {
        const std::string text = SystemErrorText(error);
        // Must be fatal, since calling back() on an empty string below is undefined.
        ASSERT_FALSE(text.empty()) << error;
        // npos means the last character is neither a full stop nor white space.
        EXPECT_EQ(std::string_view(". \t\r\n").find(text.back()), std::string_view::npos)
            << error << ": " << text;
    }
}

} // namespace
