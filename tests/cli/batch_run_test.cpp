// The real program on the command line, with no display: the report on
// standard output, the tables, the messages and exit statuses, a very large
// plate streamed, and standard output that cannot be written.

#include "data_folder.h"
#include "run_program.h"

#include "core/analytic.h"
#include "core/history.h"
#include "core/report.h"
#include "core/solver.h"
#include "files/csv_table.h"
#include "files/data_file.h"
#include "tests/split_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace cli_tests;

class BatchRunTest : public DataFolderTest {};

std::string ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return file.readAll().toStdString();
}

// A CSV table's rows (without the final empty piece after the last CR LF),
// each split into fields.
std::vector<Rows> CsvRows(const std::string& text) {
    std::vector<std::string> lines = Split(text, "\r\n");
    EXPECT_EQ(lines.back(), "");
    lines.pop_back();
    std::vector<Rows> rows;
    for (const std::string& line : lines) {
        rows.push_back(Split(line, ","));
    }
    return rows;
}

// The field as the double it reads back to, compared bit for bit with value.
::testing::AssertionResult SameDouble(const std::string& field, double value) {
    const double read = std::strtod(field.c_str(), nullptr);
    if (std::memcmp(&read, &value, sizeof read) == 0) {
        return ::testing::AssertionSuccess();
    }
    std::ostringstream expected;
    expected.precision(17);
    expected << value;
    return ::testing::AssertionFailure() << field << " is not " << expected.str();
}

::testing::AssertionResult SameExact(const std::string& field, const std::optional<double>& value) {
    if (!value) {
        return field.empty() ? ::testing::AssertionSuccess()
                             : ::testing::AssertionFailure() << field << " where none applies";
    }
    return SameDouble(field, *value);
}

TEST_F(BatchRunTest, TheReportIsTheWindowsReportLineForLine) {
    const struct {
        const char* name;
        Rows rows;
    } cases[] = {
        {"worked example", kWorkedExample},
        {"decimal commas", With(With(kWorkedExample, 3, "45,5"), 7, "0,46")},
        {"texts kept as typed", With(With(kWorkedExample, 0, "  15."), 10, "$5")},
    };
    for (const auto& c : cases) {
        const ProgramResult run = RunPlatefield({"--report", DataFile(c.rows)});
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.out, WindowReport(c.rows)) << c.name;
    }
    // The comma rule and the texts show in the report.
    const ProgramResult commas =
        RunPlatefield({"--report", DataFile(With(kWorkedExample, 3, "45,5"))});
    EXPECT_NE(commas.out.find("\nalfa1: = 45.5\n"), std::string::npos) << commas.out;
}

TEST_F(BatchRunTest, FailuresShowTheWindowsMessageAndWriteNoReport) {
    // A report too long for the window's result area: one step on 5000 intervals.
    const std::string large = DataFile(With(With(kWorkedExample, 9, "-1"), 10, "5000"), "large.dn");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        // The window's message after the place of the value.
        {"a bad number",
         {"--report", DataFile(With(kWorkedExample, 3, "4x5"), "bad.dn")},
         Path("bad.dn") + ":4: '4x5' is not a valid floating point value.\n"},
        {"a bad integer",
         {"--report", DataFile(With(kWorkedExample, 10, "5.0"), "badint.dn")},
         Path("badint.dn") + ":11: '5.0' is not a valid integer value.\n"},
        {"a fault in the calculation",
         {"--report", DataFile(With(kWorkedExample, 10, "0"), "zero.dn")},
         "Floating point division by zero.\n"},
        {"a report beyond the result area's capacity as RTF",
         {"--report", "--csv", Path("profile.csv"), "--rtf", Path("report.doc"), large},
         "RichEdit line insertion error.\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult run = RunPlatefield(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, c.message) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // The failed RTF was found before any file was written.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("profile.csv"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("report.doc"))));
    // Without --rtf the large report is no problem.
    const ProgramResult streamed = RunPlatefield({"--report", large});
    EXPECT_EQ(streamed.exitCode, 0);
    EXPECT_EQ(streamed.outLines, 5015u);
}

// A file that cannot be read or saved: its name as given (not made absolute,
// "./" and ".." kept), ": ", then the window's message to the byte, status 1.
TEST_F(BatchRunTest, FileFailuresNameTheFileBeforeTheWindowsMessage) {
    const std::string good = DataFile(kWorkedExample, "good.dn");
    ASSERT_TRUE(QDir(QString::fromStdString(Path(""))).mkdir("folder"));
    const std::string folder = Path("folder");
    const std::string roundabout = Path("folder/../missing.dn");
    const std::string noFolder = Path("missing/out");
    const std::string longLine =
        DataFile({"15", std::string(std::size_t{1} << 21, '3')}, "long.dn");
    const std::string absoluteNoFolder =
        QFileInfo(QString::fromStdString(noFolder) + ".doc").absoluteFilePath().toStdString();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"a missing data file",
         {"--report", Path("missing.dn")},
         Path("missing.dn") + ": File not found.\n"},
        {"a data file named the long way round",
         {"--report", roundabout},
         roundabout + ": File not found.\n"},
        {"a data file in a missing folder",
         {"--report", noFolder + ".dn"},
         noFolder + ".dn: Invalid filename.\n"},
        {"a folder as the data file", {"--summary", folder}, folder + ": File access denied.\n"},
        {"a data file with a line too long to keep",
         {"--report", longLine},
         longLine + ": Out of memory.\n"},
        {"a profile in a missing folder",
         {"--csv", noFolder + ".csv", good},
         noFolder + ".csv: Invalid filename.\n"},
        {"a history in place of a folder",
         {"--report", "--history", folder, good},
         folder + ": File access denied.\n"},
        {"a report file in a missing folder",
         {"--rtf", noFolder + ".doc", good},
         noFolder + ".doc: Cannot create file \"" + absoluteNoFolder +
             "\". No such file or directory.\n"},
        {"the second of two outputs",
         {"--csv", Path("profile.csv"), "--history", folder, good},
         folder + ": File access denied.\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult run = RunPlatefield(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, c.message) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // The files before the failing one were saved, and nothing else was left.
    EXPECT_EQ(Entries(), (QStringList{"folder", "good.dn", "long.dn", "profile.csv"}));
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty());
}

TEST_F(BatchRunTest, WrongUsageShowsTheUsageWithExitStatus2) {
    const std::string file = DataFile(kWorkedExample);
    const std::vector<std::string> cases[] = {
        {"--bogus", file},        {"--report"},
        {"--report", file, file}, {"--csv"},
        {"--csv", file},          {"--rtf", "out.doc", "--report"},
        {file, "other.dn"},       {"-x", "--report", file},
    };
    for (const auto& arguments : cases) {
        const ProgramResult run = RunPlatefield(arguments);
        std::string joined;
        for (const std::string& argument : arguments) {
            joined += argument + " ";
        }
        EXPECT_EQ(run.exitCode, 2) << joined;
        EXPECT_EQ(run.out, "") << joined;
        EXPECT_NE(run.err.find("Usage: "), std::string::npos) << joined << run.err;
        EXPECT_NE(run.err.find("--history <OUT>"), std::string::npos) << joined;
    }
    EXPECT_EQ(Entries(), QStringList{"plate.dn"}) << "no output of a wrong start";
}

// The window without a display: one line that says so and points to the
// command line, the status of wrong usage, and no abort. Only a platform
// asked for (QT_QPA_PLATFORM) lets Qt try; "offscreen" needs no display.
TEST_F(BatchRunTest, TheWindowWithoutADisplaySaysSoAndEndsWithStatus2) {
    const std::string file = DataFile(kWorkedExample);
    const std::string refusal = "platefield: the window needs a display (neither DISPLAY nor "
                                "WAYLAND_DISPLAY is set); for runs without a window see "
                                "platefield --help\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
    } cases[] = {
        {"the bare window", {}, {}},
        {"a data file to load", {file}, {}},
        {"a data file after --", {"--", file}, {}},
        {"display variables set but empty", {file}, {"DISPLAY=", "WAYLAND_DISPLAY="}},
    };
    for (const auto& c : cases) {
        const ProgramResult run =
            RunPlatefield(c.arguments, StandardOutputTo::Capture, {}, c.environment);
        EXPECT_EQ(run.signal, 0) << c.name;
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.err, refusal) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // A platform named, even one that cannot start, is Qt's to decide: its
    // own failure, not the refusal.
    const ProgramResult qt =
        RunPlatefield({}, StandardOutputTo::Capture, {}, {"QT_QPA_PLATFORM=nosuchplatform"});
    EXPECT_NE(qt.exitCode, 0);
    EXPECT_EQ(qt.err.find("needs a display"), std::string::npos) << qt.err;
    EXPECT_NE(qt.err.find("nosuchplatform"), std::string::npos) << qt.err;
}

TEST_F(BatchRunTest, VersionAndHelp) {
    for (const char* option : {"--version", "-v"}) {
        const ProgramResult run = RunPlatefield({option});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, std::string("platefield ") + PLATEFIELD_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
    const ProgramResult help = RunPlatefield({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--report", "--rtf <OUT>", "--csv <OUT>", "--history <OUT>"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

// The tables of one run hold the calculation's own values: the profile the
// result to the bit, node by node, the history one row per snapshot; beside
// them the exact series solution.
TEST_F(BatchRunTest, TablesHoldTheCalculationsValues) {
    const Rows rows = With(kWorkedExample, 10, "40");
    const ProgramResult run = RunPlatefield(
        {"--csv", Path("profile.csv"), "--history", Path("history.csv"), DataFile(rows)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "") << "no report asked for";
    EXPECT_EQ(run.err, "");

    const SheetTexts texts = TextsOf(rows);
    const TInputData input = ReadInputData(texts);
    std::vector<HistorySample> history;
    RunObserver recording;
    recording.onSnapshot = RecordHistory(history);
    const std::vector<double> T = Calculate(input, RunOptions{}, recording).T;
    const std::vector<std::string> report = BuildReport(kRowLabels, texts, T);
    // The exact columns hold the plate's series solution.
    const AnalyticSolution series(input);
    ASSERT_TRUE(series.Applies());
    const auto exactAt = [&](double time, double x) { return series.At(time, x); };
    const double end = history.back().time;
    ASSERT_TRUE(exactAt(end, input.H).has_value());

    // The profile's exact column is the solution's batch call for the grid,
    // within 1e-12 of the range of At node by node (core/analytic.h).
    std::vector<double> exactProfile(T.size());
    ASSERT_TRUE(series.Profile(end, input.N, 0, exactProfile));

    const std::vector<Rows> profile = CsvRows(ReadFile(Path("profile.csv")));
    ASSERT_EQ(profile.size(), T.size() + 1);
    EXPECT_EQ(profile[0], (Rows{"i", "x", "T", "T_exact"}));
    for (std::size_t i = 0; i < T.size(); ++i) {
        const Rows& fields = profile[i + 1];
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(fields[0], std::to_string(i));
        const double x = NodeDepth(static_cast<std::int32_t>(i), input.H, input.N);
        EXPECT_TRUE(SameDouble(fields[1], x));
        EXPECT_TRUE(SameDouble(fields[2], T[i]));
        EXPECT_TRUE(SameExact(fields[3], exactProfile[i]));
        EXPECT_NEAR(exactProfile[i], exactAt(end, x).value_or(0), 1e-12 * 320);
        // The report shows the same temperature, to 15 digits.
        EXPECT_EQ(report[14 + i], "T[" + std::to_string(i) + "] = " +
                                      FormatNumber(std::strtod(fields[2].c_str(), nullptr)));
    }

    const std::vector<Rows> table = CsvRows(ReadFile(Path("history.csv")));
    ASSERT_EQ(table.size(), history.size() + 1);
    ASSERT_GT(history.size(), 50u);
    EXPECT_EQ(table[0],
              (Rows{"time", "T_0", "T_mid", "T_N", "T_exact_0", "T_exact_mid", "T_exact_N"}));
    const double middle = NodeDepth(MiddleNode(input.N), input.H, input.N);
    for (std::size_t k = 0; k < history.size(); ++k) {
        const Rows& fields = table[k + 1];
        const HistorySample& sample = history[k];
        ASSERT_EQ(fields.size(), 7u);
        EXPECT_TRUE(SameDouble(fields[0], sample.time));
        EXPECT_TRUE(SameDouble(fields[1], sample.T0));
        EXPECT_TRUE(SameDouble(fields[2], sample.Tmid));
        EXPECT_TRUE(SameDouble(fields[3], sample.TN));
        EXPECT_TRUE(SameExact(fields[4], exactAt(sample.time, 0)));
        EXPECT_TRUE(SameExact(fields[5], exactAt(sample.time, middle)));
        EXPECT_TRUE(SameExact(fields[6], exactAt(sample.time, input.H)));
    }
    // The last snapshot is the result.
    EXPECT_TRUE(SameDouble(table.back()[1], T.front()));
    EXPECT_TRUE(SameDouble(table.back()[3], T.back()));
}

// Two million nodes in one step: every line reaches standard output, and the
// program's memory grows by the node arrays, not by the report (some 60 MB
// of text) or a copy of it. The bound is functional, three node arrays
// above the same program's peak on a small plate.
TEST_F(BatchRunTest, AReportOfMillionsOfNodesIsStreamed) {
    constexpr std::int32_t N = 2'000'000;
    const Rows rows = With(With(kWorkedExample, 9, "-1"), 10, std::to_string(N));
    const ProgramResult small = RunPlatefield({"--report", DataFile(kWorkedExample, "small.dn")});
    const ProgramResult run =
        RunPlatefield({"--report", DataFile(rows)}, StandardOutputTo::CountLines);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.outLines, static_cast<std::size_t>(N) + 15);
    EXPECT_EQ(run.firstOutLine, "ИСХОДНЫЕ ДАННЫЕ:");

    const std::vector<double> T =
        CalculateTemperatureField(ReadInputData(TextsOf(rows)), [](int) {});
    EXPECT_EQ(run.lastOutLine, "T[2000000] = " + FormatNumber(T.back()));

    const long nodeArrayKiB = static_cast<long>((N + 1) * sizeof(double) / 1024);
    const long growthKiB = run.maxRssKiB - small.maxRssKiB;
    std::printf(
        "[ memory   ] peak %ld KiB, small plate %ld KiB, growth %ld KiB = %.2f node arrays\n",
        run.maxRssKiB, small.maxRssKiB, growthKiB, double(growthKiB) / nodeArrayKiB);
#ifndef PLATEFIELD_SANITIZED
    EXPECT_LT(growthKiB, 3 * nodeArrayKiB);
#endif
}

TEST_F(BatchRunTest, StandardOutputThatCannotBeWrittenFailsCleanly) {
    const std::string file = DataFile(kWorkedExample);
    const struct {
        const char* name;
        StandardOutputTo to;
        std::string message;
    } cases[] = {
        {"a full device", StandardOutputTo::DevFull,
         "Cannot write to standard output: No space left on device.\n"},
        {"a closed pipe", StandardOutputTo::ClosedPipe,
         "Cannot write to standard output: Broken pipe.\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult run = RunPlatefield({"--report", file}, c.to);
        EXPECT_EQ(run.signal, 0) << c.name;
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, c.message) << c.name;
    }
}

} // namespace
