#pragma once

// The options of a batch run (see cli/command_line.h for the starts).

#include <QString>
#include <QStringList>

#include <optional>

struct BatchOptions {
    enum class Action { Run, Help, Version, WrongUsage };
    Action action = Action::WrongUsage;
    // WrongUsage: what is wrong, one line.
    QString error;

    // Run: the data file and the outputs asked for (at least one).
    QString dataFile;
    bool report = false; // the report lines on standard output
    std::optional<QString> rtfPath;
    std::optional<QString> csvPath;
    std::optional<QString> historyPath;
};

// Reads the arguments (the first one the program). Needs the application
// object.
BatchOptions ParseBatchOptions(const QStringList& arguments);

// The usage and the options, for --help and after wrong usage.
QString BatchHelpText();
