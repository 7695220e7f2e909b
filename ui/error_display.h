#pragma once

// The one place where a failed command tells the user why: a modal stop box
// captioned with the program's title. Every command runs through Run(), which
// turns the failure into that box; nothing the command did before it failed
// is undone.

#include <QString>

#include <functional>

class QWidget;

// The program's title from its file path: the file name without its folder,
// cut at its first ".", every character after the first in lower case
// ("C:/bin/CALC.EXE" -> "Calc").
QString ApplicationTitle(const QString& programPath);

// The message as the box shows it: a full stop is added unless the message is
// empty or already ends in a character up to "." (punctuation, a space, a
// control character). The rule is core's DisplayedMessage, which the command
// line shows its messages by.
QString DisplayedMessage(const QString& message);

// Shows caption and text; the default puts up a modal box.
using ErrorSink = std::function<void(const QString& caption, const QString& text)>;

class ErrorDisplay {
public:
    explicit ErrorDisplay(QWidget* owner);

    // Replaces the modal box, e.g. to collect the messages instead.
    void SetSink(ErrorSink sink);

    void Show(const QString& message) const;

    // Runs a command; an AppError, an exhausted memory or any other standard
    // exception it throws ends it and is shown.
    void Run(const std::function<void()>& command) const;

private:
    QWidget* owner_;
    ErrorSink sink_;
};
