// The command line's options for studies through the real program: "-" for
// standard input and output, --set, --summary, errors that name their place,
// and a run ended by a signal on a terminal.

#include "data_folder.h"
#include "run_program.h"

#include "cli/run_summary.h"
#include "core/history.h"
#include "core/report.h"
#include "core/solver.h"
#include "files/csv_table.h"
#include "files/data_file.h"
#include "tests/split_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace cli_tests;

std::string Joined(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        joined += argument + ' ';
    }
    return joined;
}

class StudyOptionsTest : public DataFolderTest {
protected:
    std::string ReadFile(const std::string& name) const {
        QFile file(QString::fromStdString(Path(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll().toStdString();
    }
};

TEST_F(StudyOptionsTest, DashIsStandardInputAndOutput) {
    const std::string file = DataFile(kWorkedExample);
    const ProgramResult files =
        RunPlatefield({"--csv", Path("profile.csv"), "--history", Path("history.csv"), "--rtf",
                       Path("report.doc"), file});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {"the report from standard input", {"--report", "-"}, WindowReport(kWorkedExample)},
        {"the profile to standard output", {"--csv", "-", "-"}, ReadFile("profile.csv")},
        {"the history to standard output", {"--history=-", "-"}, ReadFile("history.csv")},
        {"the RTF report to standard output", {"--rtf", "-", "-"}, ReadFile("report.doc")},
        {"a file beside standard output",
         {"--csv", Path("again.csv"), "--history", "-", "-"},
         ReadFile("history.csv")},
    };
    for (const auto& c : cases) {
        const ProgramResult run = RunPlatefield(c.arguments, StandardOutputTo::Capture, file);
        EXPECT_EQ(run.exitCode, 0) << c.name << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
    EXPECT_EQ(ReadFile("again.csv"), ReadFile("profile.csv"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("-")))) << "no file named -";
    // A line of standard input that is not a number names standard input.
    DataFile(With(kWorkedExample, 6, "7;8"), "bad.dn");
    const ProgramResult bad =
        RunPlatefield({"--report", "-"}, StandardOutputTo::Capture, Path("bad.dn"));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "<stdin>:7: '7;8' is not a valid floating point value.\n");
    EXPECT_EQ(bad.out, "");
}

// --help lists the eleven values in file order, with the names --set takes,
// and an example file that a user can copy and run.
TEST_F(StudyOptionsTest, HelpListsTheValuesAndAnExampleFile) {
    const ProgramResult help = RunPlatefield({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const char* const rows[] = {
        "   1    Tn       initial temperature of the plate       degrees Celsius",
        "   2    Tf1      fluid temperature at face 1 (node 0)   degrees Celsius",
        "   3    Tf2      fluid temperature at face 2 (node N)   degrees Celsius",
        "   4    alfa1    heat-transfer coefficient at face 1    kW/(m2 K)",
        "   5    alfa2    heat-transfer coefficient at face 2    kW/(m2 K)",
        "   6    H        plate thickness                        mm",
        "   7    p        density                                g/cm3",
        "   8    c        specific heat                          J/(g K)",
        "   9    Lyambda  thermal conductivity                   W/(m K)",
        "  10    t1       duration                               s",
        "  11    N        number of grid intervals (an integer)",
    };
    std::size_t at = 0;
    for (const char* row : rows) {
        at = help.out.find(std::string("\n") + row + "\n", at);
        ASSERT_NE(at, std::string::npos) << row << " in order";
    }
    // The example: the eleven indented lines after its heading.
    const std::size_t example = help.out.find("one value per line:\n");
    ASSERT_NE(example, std::string::npos);
    const Rows lines = Split(help.out.substr(example), "\n");
    ASSERT_GT(lines.size(), 12u);
    Rows values;
    for (std::size_t i = 1; i <= 11; ++i) {
        ASSERT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
        values.push_back(lines[i].substr(2));
    }
    const ProgramResult run = RunPlatefield({"--report", DataFile(values)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, WindowReport(values));
}

// The units --help gives agree with each other: its steel plate, run as
// given, ends where a plate of steel in SI units does. With Biot numbers of
// 0.02 and less the plate stays nearly uniform, so it follows the lumped
// estimate Te + (Tn - Te) exp(-t / tau), Te the fluids' mean weighted by their
// coefficients, tau = rho c H / (h1 + h2), to within a degree and a half at
// the faces (a wrong factor of 1000 in any unit would be hundreds of degrees
// off, or leave the plate at 15).
TEST_F(StudyOptionsTest, TheUnitsExampleInTheHelpIsASteelPlate) {
    const ProgramResult help = RunPlatefield({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::size_t from = help.out.find("\n  Tn=15 ");
    ASSERT_NE(from, std::string::npos) << help.out;
    const std::size_t to = help.out.find("\n(", from);
    ASSERT_NE(to, std::string::npos);
    std::vector<std::string> arguments{"--summary"};
    std::istringstream settings(help.out.substr(from, to - from));
    for (std::string setting; settings >> setting;) {
        arguments.push_back("--set");
        arguments.push_back(setting);
    }
    ASSERT_EQ(arguments.size(), 23u) << "all eleven values set";
    const ProgramResult run = RunPlatefield(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Rows row = Split(run.out.substr(0, run.out.find('\n')), ",");
    ASSERT_EQ(row.size(), 22u) << run.out;

    // Steel: 7800 kg/m3, 460 J/(kg K), 20 mm; gas at 300 with 45.5 W/(m2 K),
    // air at -20 with 12 W/(m2 K), an hour from 15 degrees.
    const double h1 = 45.5, h2 = 12, rho = 7800, c = 460, H = 0.020, t = 3600;
    const double Te = (h1 * 300 + h2 * -20) / (h1 + h2);
    const double lumped = Te + (15 - Te) * std::exp(-t / (rho * c * H / (h1 + h2)));
    for (const int column : {13, 14, 15}) { // T_0, T_mid, T_N
        EXPECT_NEAR(std::stod(row[static_cast<std::size_t>(column)]), lumped, 1.5)
            << "column " << column << " of " << run.out;
    }
    EXPECT_NE(help.out.find("about " + std::to_string(std::lround(lumped)) + " degrees"),
              std::string::npos)
        << "the help says where it ends";
}

TEST_F(StudyOptionsTest, AtMostOneOutputGoesToStandardOutput) {
    const std::string file = DataFile(kWorkedExample);
    const std::vector<std::string> cases[] = {
        {"--report", "--summary", file},
        {"--report", "--csv", "-", file},
        {"--summary", "--history", "-", file},
        {"--csv", "-", "--history", "-", file},
        {"--rtf", "-", "--csv", "-", file},
        {"--report", "--rtf", "-", "--csv", Path("profile.csv"), file},
    };
    for (const auto& arguments : cases) {
        const ProgramResult run = RunPlatefield(arguments);
        EXPECT_EQ(run.exitCode, 2) << Joined(arguments);
        EXPECT_EQ(run.out, "") << Joined(arguments);
        EXPECT_EQ(run.err.rfind("Only one output can go to standard output", 0), 0u)
            << Joined(arguments) << run.err;
    }
    EXPECT_EQ(Entries(), QStringList{"plate.dn"}) << "no output of a wrong start";
}

// --set replaces a value after the file is read, the text as typed is what
// the report shows, and a bad one is named by the option.
TEST_F(StudyOptionsTest, SetReplacesEachOfTheElevenValues) {
    const std::string file = DataFile(kWorkedExample);
    // A new text for each row, in the row order of kWorkedExample.
    const Rows texts = {"16", "290", "-15", "40", "10.5", "21", "7.9", "0.47", "0.55", "20", "6"};
    const char* const names[] = {"Tn", "Tf1", "Tf2",     "alfa1", "alfa2", "H",
                                 "p",  "c",   "Lyambda", "t1",    "N"};
    for (std::size_t row = 0; row < texts.size(); ++row) {
        const std::string set = std::string(names[row]) + "=" + texts[row];
        const ProgramResult run = RunPlatefield({"--report", "--set", set, file});
        EXPECT_EQ(run.exitCode, 0) << set << run.err;
        EXPECT_EQ(run.out, WindowReport(With(kWorkedExample, row, texts[row]))) << set;
    }
    // All eleven: no data file; the last --set of a name counts; the text
    // is used as typed, blanks and all.
    std::vector<std::string> all = {"--report", "--set", "N=99"};
    for (std::size_t row = 0; row < texts.size(); ++row) {
        all.push_back("--set");
        all.push_back(std::string(names[row]) + "=" + (row == 0 ? " 16." : texts[row]));
    }
    const ProgramResult everything = RunPlatefield(all);
    EXPECT_EQ(everything.exitCode, 0) << everything.err;
    EXPECT_EQ(everything.out, WindowReport(With(texts, 0, " 16.")));
    // A bad line of the file that --set replaces is never read.
    const ProgramResult mended = RunPlatefield(
        {"--report", "--set", "alfa1=45.5", DataFile(With(kWorkedExample, 3, "x"), "bad.dn")});
    EXPECT_EQ(mended.exitCode, 0) << mended.err;
    EXPECT_EQ(mended.out, WindowReport(kWorkedExample));

    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err; // its first line
    } failures[] = {
        {{"--report", "--set", "alfa1=4,5", file},
         1,
         "--set alfa1: '4,5' is not a valid floating point value."},
        {{"--report", "--set", "N=5.0", file}, 1, "--set N: '5.0' is not a valid integer value."},
        {{"--report", "--set", "t1=", file},
         1,
         "--set t1: '' is not a valid floating point value."},
        {{"--report", "--set", "H=1e309", file}, 1, "--set H: Floating point overflow."},
        {{"--report", "--set", "alfa=1", file},
         2,
         "--set: unknown name 'alfa'; the names are Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, "
         "Lyambda, t1, N, body, R."},
        {{"--report", "--set", "n=5", file},
         2,
         "--set: unknown name 'n'; the names are Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, "
         "Lyambda, t1, N, body, R."},
        {{"--report", "--set", "N", file}, 2, "--set 'N': expected NAME=VALUE."},
        {{"--report", "--set", "N=5"}, 2, "No data file given."},
    };
    for (const auto& f : failures) {
        const ProgramResult run = RunPlatefield(f.arguments);
        EXPECT_EQ(run.exitCode, f.exitCode) << Joined(f.arguments);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), f.err) << Joined(f.arguments);
        EXPECT_EQ(run.out, "") << Joined(f.arguments);
    }
}

TEST_F(StudyOptionsTest, ABadLineIsNamedByFileAndLine) {
    const std::string name = "plate (1).dn";
    for (std::size_t row = 0; row < kWorkedExample.size(); ++row) {
        const std::string text = row == 10 ? "5.0" : " 4x ";
        const std::string message = row == 10 ? "'5.0' is not a valid integer value."
                                              : "' 4x ' is not a valid floating "
                                                "point value.";
        const std::string path = DataFile(With(kWorkedExample, row, text), name);
        const ProgramResult run = RunPlatefield({"--csv", Path("profile.csv"), path});
        EXPECT_EQ(run.exitCode, 1) << row;
        EXPECT_EQ(run.err, path + ":" + std::to_string(row + 1) + ": " + message + "\n");
    }
    // The file name as given, relative too; the first bad line of several;
    // an overflow; a line the file does not have is an empty one.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    const struct {
        Rows rows;
        std::string err;
    } cases[] = {
        {With(With(kWorkedExample, 7, "a"), 3, "b"),
         "plate.dn:4: 'b' is not a valid floating point value.\n"},
        {With(kWorkedExample, 0, "1e309"), "plate.dn:1: Floating point overflow.\n"},
        {Rows(kWorkedExample.begin(), kWorkedExample.begin() + 9),
         "plate.dn:10: '' is not a valid floating point value.\n"},
    };
    for (const auto& c : cases) {
        DataFile(c.rows);
        const ProgramResult run = RunPlatefield({"--report", "plate.dn"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.err);
    }
    QDir::setCurrent(before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("profile.csv"))));
}

// A CSV row's fields as doubles.
double Read(const std::string& field) {
    return std::strtod(field.c_str(), nullptr);
}

// The summary row holds the values of the report and the tables of the same
// run, field for field in the same text, and the largest deviation over
// every node of the profile.
TEST_F(StudyOptionsTest, SummaryHoldsTheReportsAndTheTablesValues) {
    for (const std::string N : {"1", "2", "5", "40", "101"}) {
        const Rows rows = With(kWorkedExample, 10, N);
        const std::string file = DataFile(rows);
        const ProgramResult run = RunPlatefield(
            {"--summary", "--csv", Path("profile.csv"), "--history", Path("history.csv"), file});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(run.out.back(), '\n');
        const Rows summary = Split(run.out.substr(0, run.out.size() - 1), ",");
        const ProgramResult header = RunPlatefield({"--summary-header"});
        EXPECT_EQ(header.exitCode, 0);
        const Rows names = Split(header.out.substr(0, header.out.size() - 1), ",");
        ASSERT_EQ(names.size(), 22u);
        ASSERT_EQ(summary.size(), names.size()) << run.out;
        EXPECT_EQ(names[19], "max_abs_dev_all_nodes");
        EXPECT_EQ((Rows{names[20], names[21]}), (Rows{"body", "R"}));
        EXPECT_EQ((Rows{summary[20], summary[21]}), (Rows{"plate", "0"}));

        std::vector<Rows> profile;
        for (const std::string& line : Split(ReadFile("profile.csv"), "\r\n")) {
            profile.push_back(Split(line, ","));
        }
        profile.pop_back(); // after the last CR LF
        std::vector<Rows> history;
        for (const std::string& line : Split(ReadFile("history.csv"), "\r\n")) {
            history.push_back(Split(line, ","));
        }
        history.pop_back();
        const std::size_t nodes = profile.size() - 1;
        ASSERT_EQ(std::to_string(nodes - 1), N);
        const Rows& first = profile[1];
        const Rows& middle = profile[1 + (nodes - 1) / 2];
        const Rows& last = profile.back();
        const Rows& end = history.back();

        // The inputs as read, the end time and the nodes.
        const Rows expected = {"15",  "300",  "-20", "45.5", "12", "20",
                               "7.8", "0.46", "0.5", "30",   N};
        EXPECT_EQ(Rows(summary.begin(), summary.begin() + 11), expected);
        EXPECT_EQ(summary[11], end[0]) << "the end time";
        EXPECT_EQ((Rows{summary[13], summary[14], summary[15]}), (Rows{end[1], end[2], end[3]}));
        EXPECT_EQ((Rows{summary[13], summary[14], summary[15]}),
                  (Rows{first[2], middle[2], last[2]}));
        EXPECT_EQ((Rows{summary[16], summary[17], summary[18]}),
                  (Rows{first[3], middle[3], last[3]}));
        double largest = 0;
        for (std::size_t i = 1; i < profile.size(); ++i) {
            ASSERT_FALSE(profile[i][3].empty());
            largest = std::max(largest, std::fabs(Read(profile[i][2]) - Read(profile[i][3])));
        }
        EXPECT_EQ(summary[19], CsvNumber(largest)) << "N = " << N;

        // The steps as the solver counts them, and the report's temperatures.
        const ProgramResult report = RunPlatefield({"--report", file});
        const Rows lines = Split(report.out, "\n");
        EXPECT_EQ(lines[14], "T[0] = " + FormatNumber(Read(summary[13])));
        EXPECT_EQ(lines[14 + nodes - 1], "T[" + N + "] = " + FormatNumber(Read(summary[15])));
        std::int64_t steps = 0;
        SheetTexts texts;
        std::copy(rows.begin(), rows.end(), texts.begin());
        CalculateTemperatureField(ReadInputData(texts), [&steps](int) { ++steps; });
        EXPECT_EQ(summary[12], std::to_string(steps));
    }
}

// Where the exact solution is missing its fields are empty, and the
// deviation is empty unless every node has one.
TEST(RunSummary, EmptyFieldsWhereTheExactSolutionIsMissing) {
    TInputData input;
    input.Tn = 1;
    input.H = 2;
    input.N = 4;
    input.t1 = 0.5;
    const std::vector<double> T = {1, 2, 3, 4.5, 5};
    const struct {
        const char* name;
        ExactSolution exact;
        std::string tail;
    } cases[] = {
        {"none", {}, ",,,,"},
        {"everywhere", [](double, double x) { return x; }, ",0,1,2,3"},
        {"one node missing",
         [](double, double x) { return x == 1.5 ? std::nullopt : std::optional<double>(x); },
         ",0,1,2,"},
        {"not at the middle",
         [](double, double x) { return x == 1 ? std::nullopt : std::optional<double>(x); },
         ",0,,2,"},
    };
    for (const auto& c : cases) {
        const std::string row = SummaryRow(SummariseRun(input, T, 0.75, 3, c.exact));
        EXPECT_EQ(row, "1,0,0,0,0,2,0,0,0,0.5,4,0.75,3,1,3,5" + c.tail + ",plate,0\n") << c.name;
    }
}

// Ctrl-C or SIGTERM during a run started on a terminal: the progress line is
// cleared, the status tells the signal, the old output file is kept and no
// new one is left; a report on standard output ends with a whole line.
TEST_F(StudyOptionsTest, ASignalEndsARunCleanly) {
    // Some 3 * 10^9 node updates: minutes, far longer than the test waits.
    const std::string file = DataFile(With(With(kWorkedExample, 9, "3000"), 10, "2000"));
    WriteFile("profile.csv", "the old table\n");
    for (const int signal : {SIGINT, SIGTERM}) {
        const TerminalRunResult run =
            RunPlatefieldOnTerminal({"--csv", Path("profile.csv"), file}, signal, ProgressShown);
        ASSERT_TRUE(run.signalSent) << run.terminal;
        EXPECT_EQ(run.exitCode, 128 + signal) << run.terminal;
        EXPECT_EQ(run.out, "");
        // What the terminal shows last: the line of blanks that clears it,
        // the cursor back at the start.
        ASSERT_FALSE(run.terminal.empty());
        EXPECT_EQ(run.terminal.back(), '\r') << run.terminal;
        const std::size_t start = run.terminal.rfind('\r', run.terminal.size() - 2);
        ASSERT_NE(start, std::string::npos);
        const std::string last = run.terminal.substr(start + 1, run.terminal.size() - start - 2);
        EXPECT_GE(last.size(), std::string(" 0%  elapsed 0:01").size());
        EXPECT_EQ(last.find_first_not_of(' '), std::string::npos) << run.terminal;
        EXPECT_TRUE(ReadFile("profile.csv") == "the old table\n") << "the old table replaced";
        EXPECT_EQ(Entries(), (QStringList{"plate.dn", "profile.csv"}));
        EXPECT_EQ(run.terminal.find('\n'), std::string::npos) << "nothing but the progress";
    }
    // Signalled while a table is being saved (its new file has appeared):
    // the new file goes, the old one stays.
    const Rows large = With(With(kWorkedExample, 9, "-1"), 10, "3000000");
    const std::string largeFile = DataFile(large, "large.dn");
    const QStringList before = Entries();
    const TerminalRunResult saving =
        RunPlatefieldOnTerminal({"--csv", Path("profile.csv"), largeFile}, SIGTERM,
                                [&](const TerminalRunResult&) { return Entries() != before; });
    ASSERT_TRUE(saving.signalSent);
    EXPECT_EQ(saving.exitCode, 143);
    EXPECT_TRUE(ReadFile("profile.csv") == "the old table\n") << "the old table replaced";
    EXPECT_EQ(Entries(), before);

    // Signalled once the report has started: what came out ends at a line's
    // end, and it is the beginning of the report.
    const TerminalRunResult report =
        RunPlatefieldOnTerminal({"--report", largeFile}, SIGINT, OutputHasStarted);
    ASSERT_TRUE(report.signalSent);
    EXPECT_EQ(report.exitCode, 130);
    ASSERT_FALSE(report.out.empty());
    EXPECT_EQ(report.out.back(), '\n');
    EXPECT_EQ(report.out.rfind("ИСХОДНЫЕ ДАННЫЕ:\n", 0), 0u);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(report.out.begin(), report.out.end(), '\n'));
    EXPECT_LT(lines, 3'000'015u) << "ended before the whole report";
}

} // namespace
