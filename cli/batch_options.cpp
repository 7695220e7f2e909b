/*
 * Turns the arguments of a batch run into one BatchOptions value and writes the help texts.
 * ParseBatchOptions parses, then decides in a fixed order: help, version and summary header first,
 * then the outputs, the settings and the data file, and any refusal leaves through WrongUsage with
 * its message. The table kValueHelp stands behind the names --set takes, the row numbers in the
 * settings, the test that all values are given and the data file help, so its order matters to all
 * of them. No file is opened here, and the value texts are passed on without being read as
 * numbers.
 */
#include "cli/batch_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

// The parser and its options, made the same way for reading and for help.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
    QCommandLineOption version{{"v", "version"}, "Show the program's version and exit."};
    QCommandLineOption report{"report",
                              "Write the report (the input as read, the temperature of every "
                              "node) to standard output."};
    QCommandLineOption rtf{"rtf",
                           "Save the report as an RTF file, as the window's menu does "
                           "(- for standard output).",
                           "OUT"};
    QCommandLineOption csv{"csv",
                           "Save the temperature profile at the end of the run as a CSV table "
                           "(- for standard output).",
                           "OUT"};
    QCommandLineOption history{"history",
                               "Save the history of the run (face and middle temperatures over "
                               "time) as a CSV table (- for standard output).",
                               "OUT"};
    QCommandLineOption summary{
        "summary",
        "Write one CSV row to standard output: the eleven inputs, the end time, the number of "
        "steps, T at node 0, the middle node and node N, the exact solution there, the "
        "largest deviation from the exact solution over all nodes, the body and R."};
    QCommandLineOption summaryHeader{"summary-header",
                                     "Write the header of the --summary row alone and exit."};
    // The one option whose repeats all count: ParseBatchOptions takes its whole list of values,
    // where the path options go through LastValue.
    QCommandLineOption set{"set",
                           "Use VALUE for the value NAME (see below) instead of the data "
                           "file's line; repeatable. With all eleven set, no data file is "
                           "needed. body=plate|cylinder|sphere chooses the body, R=VALUE a "
                           "cylinder's or sphere's inner radius (in mm like H; 0, the default, "
                           "a solid body).",
                           "NAME=VALUE"};

    // The option members are initialised before this body runs, so addOptions gets them complete.
    // The parser keeps its own copies; the members remain as the keys with which isSet and values
    // are asked later.
    Parser() {
        parser.setApplicationDescription(
            "Transient one-dimensional temperature field of a plate, a long cylinder or a "
            "sphere heated or cooled by a fluid on each face.\n"
            "Without options: opens the window, with FILE.dn loaded if given.\n"
            "With output options: calculates FILE.dn without a window and writes the outputs.");
        // Makes -report mean --report. By Qt's default it would be read as the run of short
        // options -r -e -p and so on.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({help, version, report, rtf, csv, history, summary, summaryHeader, set});
        parser.addPositionalArgument(
            "FILE.dn", "The data file of the eleven input values (- for standard input).");
    }
};

// What the window's labels say of each value (in English: the command line
// is) with the units of a consistent set (H and p as the window labels them,
// the others to agree with them), and the example file: the worked example of
// a 20 mm plate.
struct ValueHelp {
    const char* name;
    const char* meaning;
    const char* unit;
    const char* example;
};
// The position in this table is the row number: Tn is 0, N is 10. A row added or moved changes the
// numbers ReadSettings stores, and a twelfth row would push body and R off kBodySetting (11) and
// kRadiusSetting (12).
constexpr ValueHelp kValueHelp[] = {
    {"Tn", "initial temperature of the plate", "degrees Celsius", "15"},
    {"Tf1", "fluid temperature at face 1 (node 0)", "degrees Celsius", "300"},
    {"Tf2", "fluid temperature at face 2 (node N)", "degrees Celsius", "-20"},
    {"alfa1", "heat-transfer coefficient at face 1", "kW/(m2 K)", "45.5"},
    {"alfa2", "heat-transfer coefficient at face 2", "kW/(m2 K)", "12"},
    {"H", "plate thickness", "mm", "20"},
    {"p", "density", "g/cm3", "7.8"},
    {"c", "specific heat", "J/(g K)", "0.46"},
    {"Lyambda", "thermal conductivity", "W/(m K)", "0.5"},
    {"t1", "duration", "s", "30"},
    {"N", "number of grid intervals (an integer)", "", "5"},
};

// For an option given more than once the last value wins: --csv a.csv --csv b.csv gives b.csv.
// constLast needs a list that isn't empty, which the isSet test ensures, since parsing fails on an
// option without its value.
std::optional<QString> LastValue(const QCommandLineParser& parser,
                                 const QCommandLineOption& option) {
    if (!parser.isSet(option)) {
        return std::nullopt;
    }
    return parser.values(option).constLast();
}

// Starts from fresh options, so nothing read before the error reaches the caller.
BatchOptions WrongUsage(const QString& error) {
    BatchOptions options;
    options.action = BatchOptions::Action::WrongUsage;
    options.error = error;
    return options;
}

// Reads the --set values; the first wrong one is the error.
std::optional<QString> ReadSettings(const QStringList& values,
                                    std::vector<ValueSetting>& settings) {
    for (const QString& value : values) {
        // The first "=" divides name from text, so "Tn=a=b" gives the text "a=b", and "Tn=" passes
        // here with an empty text.
        const qsizetype equals = value.indexOf(u'=');
        if (equals < 0) {
            return "--set '" + value + "': expected NAME=VALUE.";
        }
        const QString name = value.left(equals);
        // The index among the names is the setting's number: "N=40" becomes {10, "40"} and "R=5"
        // becomes {12, "5"}. The comparison is case-sensitive, so "tn" is unknown.
        const qsizetype row = SettingNames().indexOf(name);
        if (row < 0) {
            return "--set: unknown name '" + name + "'; the names are " +
                   SettingNames().join(", ") + ".";
        }
        // Repeated names are all kept in the order given; nothing is replaced here.
        settings.push_back({static_cast<int>(row), value.mid(equals + 1)});
    }
    return std::nullopt;
}

// Marks rows instead of counting settings, because a name may be repeated: eleven settings with Tn
// twice still leave a row unset.
bool SetsEveryValue(const std::vector<ValueSetting>& settings) {
    bool set[std::size(kValueHelp)] = {};
    for (const ValueSetting& setting : settings) {
        // body (11) and R (12) aren't rows of the data file. Without this bound they would write
        // past the end of the eleven flags.
        if (setting.row < static_cast<int>(std::size(kValueHelp))) {
            set[setting.row] = true;
        }
    }
    return std::all_of(std::begin(set), std::end(set), [](bool s) { return s; });
}

} // namespace

bool IsStandardStream(const QString& path) {
    return path == u"-";
}

const QStringList& ValueNames() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QStringList names = [] {
        QStringList list;
        for (const ValueHelp& value : kValueHelp) {
            list.append(QString::fromLatin1(value.name));
        }
        return list;
    }();
    return names;
}

const QStringList& SettingNames() {
    // body and R must stay behind the row names in this order, which gives them the indexes 11 and
    // 12 of kBodySetting and kRadiusSetting.
    static const QStringList names = ValueNames() + QStringList{"body", "R"};
    return names;
}

BatchOptions ParseBatchOptions(const QStringList& arguments) {
    Parser p;
    // parse reports an error to the caller, where QCommandLineParser's process would print it and
    // exit by itself. An unknown option or a missing value ends here, even beside --help.
    if (!p.parser.parse(arguments)) {
        return WrongUsage(p.parser.errorText());
    }
    BatchOptions options;
    // Help is decided before the outputs and settings are looked at, so --help with a faulty --set
    // still shows the help. It also wins over --version.
    if (p.parser.isSet(p.help)) {
        options.action = BatchOptions::Action::Help;
        return options;
    }
    if (p.parser.isSet(p.version)) {
        options.action = BatchOptions::Action::Version;
        return options;
    }
    if (p.parser.isSet(p.summaryHeader)) {
        // The program's name is the first argument, so a size of 2 means that --summary-header
        // stands alone.
        if (arguments.size() != 2) {
            return WrongUsage("--summary-header takes no other option and no data file.");
        }
        options.action = BatchOptions::Action::SummaryHeader;
        return options;
    }
    options.report = p.parser.isSet(p.report);
    options.summary = p.parser.isSet(p.summary);
    options.rtfPath = LastValue(p.parser, p.rtf);
    options.csvPath = LastValue(p.parser, p.csv);
    options.historyPath = LastValue(p.parser, p.history);
    // Settings are read before the outputs are checked: with a wrong name and no output, the
    // message is about the name.
    if (const auto error = ReadSettings(p.parser.values(p.set), options.settings)) {
        return WrongUsage(*error);
    }
    // A data file alone isn't a batch run. From here on at least one output is known to be asked
    // for.
    if (!options.report && !options.summary && !options.rtfPath && !options.csvPath &&
        !options.historyPath) {
        return WrongUsage(
            "No output asked for: give --report, --rtf, --csv, --history or --summary.");
    }
    // Counts the claims on standard output: --summary with "--csv -" makes 2 and is refused, while
    // "--csv -" with "--rtf out.rtf" makes 1.
    int toStandardOutput = int(options.report) + int(options.summary);
    for (const auto& path : {options.rtfPath, options.csvPath, options.historyPath}) {
        // The && is evaluated before the ?:, so an absent path adds 0 and is never dereferenced.
        toStandardOutput += path && IsStandardStream(*path) ? 1 : 0;
    }
    if (toStandardOutput > 1) {
        return WrongUsage("Only one output can go to standard output (--report, --summary or "
                          "an output named -).");
    }
    const QStringList files = p.parser.positionalArguments();
    if (files.size() > 1) {
        return WrongUsage("More than one data file given.");
    }
    // Without a file each of the eleven rows must come from --set; body and R may be left out.
    // With a file, any number of settings will do.
    if (files.isEmpty() && !SetsEveryValue(options.settings)) {
        return WrongUsage("No data file given.");
    }
    options.action = BatchOptions::Action::Run;
    if (!files.isEmpty()) {
        options.dataFile = files.front();
    }
    return options;
}

QString BatchHelpText() {
    // A parser is built just for its text, so the help lists the same options that
    // ParseBatchOptions accepts.
    return Parser().parser.helpText();
}

QString DataFileHelpText() {
    QString text = QStringLiteral(
        "\nThe data file: the eleven values, one per line, in this order. NAME is the\n"
        "name --set takes. The units are a consistent set (see Units below). A \",\"\n"
        "in a line is read as \".\".\n"
        "  line  NAME     value                                  unit\n");
    int line = 1;
    for (const ValueHelp& value : kValueHelp) {
        // Negative widths pad on the right, positive ones on the left. The longest meaning has 37
        // characters and fits the 38; a longer one wouldn't be cut but would push its unit out of
        // the column.
        QString row = QStringLiteral("  %1    %2 %3 %4")
                          .arg(line++, 2)
                          .arg(QString::fromLatin1(value.name), -8)
                          .arg(QString::fromLatin1(value.meaning), -38)
                          .arg(QString::fromLatin1(value.unit));
        // N has no unit, so its row would otherwise end in the padding of the meaning column.
        while (row.endsWith(u' ')) {
            row.chop(1);
        }
        text += row + u'\n';
    }
    text += QStringLiteral(
        "\nA long cylinder or a sphere: a wall of thickness H around an inner radius R\n"
        "(mm, like H); node 0 at r = R faces fluid 1 (inside), node N at r = R + H\n"
        "fluid 2 (outside). R = 0 is a solid body, whose node 0 lies on the axis or at\n"
        "the centre, where fluid 1 takes no part. Its data file has two lines after\n"
        "the eleven, and --set takes the same names:\n"
        "  body=cylinder     plate, cylinder or sphere (the plate when the line is absent)\n"
        "  R=5               the inner radius, a number as above (0 when absent)\n"
        "A plate reads no R. The tables then name the coordinate r = R + x.\n");
    text +=
        QStringLiteral("\nAn example data file (a 20 mm plate at 15 degrees between fluids at 300 "
                       "and\n-20 degrees, 30 s on 5 intervals), one value per line:\n");
    // Uses the table's order, which is the line order of a data file, so the printed example can
    // be copied as one.
    for (const ValueHelp& value : kValueHelp) {
        text += QStringLiteral("  ") + QString::fromLatin1(value.example) + u'\n';
    }
    // The steel example can be checked by hand. The time scale is 7.8*0.46*20^2/50 = 28.7 s, Bi1 =
    // 0.0182 and Bi2 = 0.0048, so the plate stays nearly uniform. It tends to about 233 degrees
    // with a time constant of 28.7/(0.0182 + 0.0048), about 1250 s. After 3600 s some 12 of the
    // initial 218 degrees of difference remain, which gives the 221 stated. Work this out again
    // when changing any of the numbers.
    text += QStringLiteral(
        "\nUnits: none is converted. The numbers enter the formulas as given and combine\n"
        "only as the time scale p*c*H^2/Lyambda (in s, as t1) and the Biot numbers\n"
        "alfa*H/Lyambda, so they must agree. With H in mm and p in g/cm3, as the window\n"
        "labels them, c in J/(g K) (= kJ/(kg K)), Lyambda in W/(m K) and alfa in\n"
        "kW/(m2 K) (W/(m2 K) divided by 1000) agree; Lyambda/(p*c) is then the\n"
        "diffusivity in mm2/s. A steel plate 20 mm thick at 15 degrees, between gas at\n"
        "300 degrees (45.5 W/(m2 K)) and air at -20 degrees (12 W/(m2 K)), for an hour:\n"
        "  Tn=15 Tf1=300 Tf2=-20 alfa1=0.0455 alfa2=0.012 H=20 p=7.8 c=0.46 Lyambda=50\n"
        "  t1=3600 N=20\n"
        "(it ends at about 221 degrees throughout). The Fourier number is\n"
        "Fo = Lyambda*t/(p*c*H^2), the time in units of that time scale; the Biot\n"
        "numbers are Bi1 = alfa1*H/Lyambda and Bi2 = alfa2*H/Lyambda.\n"
        "\nExamples:\n"
        "  platefield --report plate.dn\n"
        "  platefield --csv - --set N=40 plate.dn\n"
        "  platefield --summary-header; for N in 10 20 40 80; do platefield --summary --set "
        "N=$N plate.dn; done\n"
        "  platefield --summary --set body=sphere --set R=0 plate.dn\n"
        "\nExit status: 0 done, 1 the run failed (the message on standard error, after\n"
        "the file's name if a file failed: \"missing.dn: File not found.\"), 2 wrong\n"
        "usage (also the window with no display), 130 or 143 ended by SIGINT (Ctrl-C)\n"
        "or SIGTERM.\n");
    return text;
}
