#include "cli/batch_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The parser and its options, made the same way for reading and for help.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
    QCommandLineOption version{{"v", "version"}, "Show the program's version and exit."};
    QCommandLineOption report{"report",
                              "Write the report (the input as read, the temperature of every "
                              "node) to standard output."};
    QCommandLineOption rtf{"rtf", "Save the report as an RTF file, as the window's menu does.",
                           "OUT"};
    QCommandLineOption csv{
        "csv", "Save the temperature profile at the end of the run as a CSV table.", "OUT"};
    QCommandLineOption history{
        "history",
        "Save the history of the run (face and middle temperatures over time) as a CSV table.",
        "OUT"};

    Parser() {
        parser.setApplicationDescription(
            "Transient one-dimensional temperature field of a plate heated or cooled by a "
            "fluid on each face.\n"
            "Without options: opens the window, with FILE.dn loaded if given.\n"
            "With output options: calculates FILE.dn without a window and writes the outputs.");
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({help, version, report, rtf, csv, history});
        parser.addPositionalArgument("FILE.dn", "The data file of the eleven input values.");
    }
};

std::optional<QString> LastValue(const QCommandLineParser& parser,
                                 const QCommandLineOption& option) {
    if (!parser.isSet(option)) {
        return std::nullopt;
    }
    return parser.values(option).constLast();
}

BatchOptions WrongUsage(const QString& error) {
    BatchOptions options;
    options.action = BatchOptions::Action::WrongUsage;
    options.error = error;
    return options;
}

} // namespace

BatchOptions ParseBatchOptions(const QStringList& arguments) {
    Parser p;
    if (!p.parser.parse(arguments)) {
        return WrongUsage(p.parser.errorText());
    }
    BatchOptions options;
    if (p.parser.isSet(p.help)) {
        options.action = BatchOptions::Action::Help;
        return options;
    }
    if (p.parser.isSet(p.version)) {
        options.action = BatchOptions::Action::Version;
        return options;
    }
    options.report = p.parser.isSet(p.report);
    options.rtfPath = LastValue(p.parser, p.rtf);
    options.csvPath = LastValue(p.parser, p.csv);
    options.historyPath = LastValue(p.parser, p.history);
    if (!options.report && !options.rtfPath && !options.csvPath && !options.historyPath) {
        return WrongUsage("No output asked for: give --report, --rtf, --csv or --history.");
    }
    const QStringList files = p.parser.positionalArguments();
    if (files.isEmpty()) {
        return WrongUsage("No data file given.");
    }
    if (files.size() > 1) {
        return WrongUsage("More than one data file given.");
    }
    options.action = BatchOptions::Action::Run;
    options.dataFile = files.front();
    return options;
}

QString BatchHelpText() {
    return Parser().parser.helpText();
}
