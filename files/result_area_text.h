#pragma once

// The text of the window's result area, which its report file saves. The
// area holds at most kResultAreaCapacity characters (UTF-16 units), each line
// break counting as two (a carriage return and a line feed). A report line
// that would not fit is refused with "RichEdit line insertion error"; the
// lines before it stay.

#include <QString>

#include <string_view>

inline constexpr qsizetype kResultAreaCapacity = 64 * 1024;
inline constexpr std::string_view kResultAreaFullMessage = "RichEdit line insertion error";

// Gathers report lines as the area takes them: each line followed by "\n",
// the text the area then holds.
class ResultAreaText {
public:
    // Appends the UTF-8 line and its line break when they fit; false, with
    // nothing appended, when they do not.
    bool Append(std::string_view line);

    const QString& text() const { return text_; }

private:
    QString text_;
    qsizetype used_ = 0;
};
