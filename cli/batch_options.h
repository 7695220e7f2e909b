#pragma once

// The options of a batch run (see cli/command_line.h for the starts).
//
// "-" as an output (--rtf, --csv, --history) is standard output, and as the
// data file standard input. At most one output goes to standard output:
// --report, --summary or an output named "-".

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A value set on the command line: --set NAME=VALUE.
struct ValueSetting {
    int row = 0;  // the sheet row NAME names (0..10), or kBodySetting, kRadiusSetting
    QString text; // the value text, used as the grid's text would be
};

// The settings beside the rows: the body (plate, cylinder, sphere) and a
// cylinder's or sphere's inner radius R.
inline constexpr int kBodySetting = 11;
inline constexpr int kRadiusSetting = 12;

struct BatchOptions {
    enum class Action { Run, Help, Version, SummaryHeader, WrongUsage };
    Action action = Action::WrongUsage;
    // WrongUsage: what is wrong, one line.
    QString error;

    // Run: the data file (empty when --set gives all eleven values) and the
    // outputs asked for (at least one).
    QString dataFile;
    std::vector<ValueSetting> settings; // in the order given; a later one wins
    bool report = false;                // the report lines on standard output
    bool summary = false;               // the summary row on standard output
    std::optional<QString> rtfPath;
    std::optional<QString> csvPath;
    std::optional<QString> historyPath;
};

// The name "-" given for an output or the data file.
bool IsStandardStream(const QString& path);

// The names of the rows, in row order: Tn, Tf1, Tf2, alfa1, alfa2, H, p, c,
// Lyambda, t1, N.
const QStringList& ValueNames();
// The names --set takes: the rows', then body and R (index = setting).
const QStringList& SettingNames();

// Reads the arguments (the first one the program). Needs the application
// object.
BatchOptions ParseBatchOptions(const QStringList& arguments);

// The usage and the options, for --help and after wrong usage.
QString BatchHelpText();

// The eleven values of a data file with their names and units, and an
// example file: the end of --help.
QString DataFileHelpText();
