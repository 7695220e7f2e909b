// A cylinder or a sphere on the command line through the real program: the
// body and its inner radius from --set and from the data file, the summary's
// two last columns, the profile's r column, the report's lines and the
// errors, each named by its place.

#include "data_folder.h"
#include "run_program.h"

#include "files/csv_table.h"
#include "files/report_file.h"
#include "tests/split_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace cli_tests;

class BodyOptionsTest : public DataFolderTest {
protected:
    // The worked example's data file with these lines after the eleven.
    std::string BodyFile(const std::string& lines, const std::string& name) const {
        std::string bytes;
        for (const std::string& row : kWorkedExample) {
            bytes += row + "\r\n";
        }
        WriteFile(name, bytes + lines);
        return Path(name);
    }
};

std::string Joined(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        joined += argument + ' ';
    }
    return joined;
}

// The body and R that reached the calculation, as the summary's last two
// columns tell, or the first line of the error; with the exit status.
TEST_F(BodyOptionsTest, TheBodyAndRadiusComeFromSetAndFromTheDataFile) {
    const std::string plate = DataFile(kWorkedExample);
    const std::string sphere = BodyFile("body=sphere\r\nR=3\r\n", "sphere.dn");
    const std::string negative = BodyFile("body=cylinder\r\nR=-3\r\n", "negative.dn");
    const std::string torus = BodyFile("\r\nbody=torus\r\nR=1\r\n", "torus.dn");
    const std::string lone = BodyFile("body=sphere\n", "lone.dn");
    const std::string old = BodyFile("12\r\nbody=sphere\r\n", "old.dn");
    const std::string refusal = "Внутренний радиус R не может быть отрицательным.";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string result; // the summary's body and R, or the error's first line
    } cases[] = {
        {{plate}, 0, "plate,0"},
        {{"--set", "body=sphere", plate}, 0, "sphere,0"},
        {{"--set", "body=cylinder", "--set", "R=2.5", plate}, 0, "cylinder,2.5"},
        {{"--set", "R=5", "--set", "body=sphere", plate}, 0, "sphere,5"},
        {{"--set", "body=sphere", "--set", "R= 1e-3 ", plate}, 0, "sphere,0.001"},
        {{"--set", "body=sphere", "--set", "body=plate", "--set", "R=abc", plate}, 0, "plate,0"},
        {{sphere}, 0, "sphere,3"},
        {{"--set", "R=4", sphere}, 0, "sphere,4"},
        {{"--set", "body=cylinder", sphere}, 0, "cylinder,3"},
        {{"--set", "body=plate", sphere}, 0, "plate,0"},
        {{lone}, 0, "sphere,0"},
        {{old}, 0, "plate,0"},
        {{"--set", "body=cube", plate},
         1,
         "--set body: 'cube' is not a body: plate, cylinder or sphere."},
        {{"--set", "body=Sphere", plate},
         1,
         "--set body: 'Sphere' is not a body: plate, cylinder or sphere."},
        {{"--set", "body=", plate}, 1, "--set body: '' is not a body: plate, cylinder or sphere."},
        {{"--set", "body=sphere", "--set", "R=2,5", plate},
         1,
         "--set R: '2,5' is not a valid floating point value."},
        {{"--set", "body=sphere", "--set", "R=", plate},
         1,
         "--set R: '' is not a valid floating point value."},
        {{"--set", "body=sphere", "--set", "R=1e309", plate},
         1,
         "--set R: Floating point overflow."},
        {{"--set", "body=sphere", "--set", "R=-1", plate}, 1, "--set R: " + refusal},
        {{"--set", "alfa1=x", "--set", "body=sphere", "--set", "R=-1", plate},
         1,
         "--set alfa1: 'x' is not a valid floating point value."},
        {{negative}, 1, negative + ":13: " + refusal},
        {{"--set", "R=1", negative}, 0, "cylinder,1"},
        {{torus},
         1,
         torus + ": Строка 13 файла данных не читается этой версией программы: неизвестное тело "
                 "«torus»; тела: plate, cylinder, sphere."},
        {{"--set", "R", plate}, 2, "--set 'R': expected NAME=VALUE."},
        {{"--set", "r=1", plate},
         2,
         "--set: unknown name 'r'; the names are Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, "
         "t1, N, body, R."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--summary"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult run = RunPlatefield(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << Joined(arguments) << run.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.result) << Joined(arguments);
            EXPECT_EQ(run.out, "") << Joined(arguments);
            continue;
        }
        ASSERT_FALSE(run.out.empty()) << Joined(arguments) << run.err;
        const Rows row = Split(run.out.substr(0, run.out.size() - 1), ",");
        ASSERT_EQ(row.size(), 22u) << run.out;
        EXPECT_EQ(row[20] + "," + row[21], c.result) << Joined(arguments);
        EXPECT_EQ(Rows(row.begin(), row.begin() + 11),
                  (Rows{"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "30", "5"}))
            << "the eleven columns before stay where they were";
    }

    // The data file from standard input carries its body too, and a line
    // this version cannot read is named as standard input's.
    const ProgramResult piped =
        RunPlatefield({"--summary", "-"}, StandardOutputTo::Capture, sphere);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.out.find(",sphere,3\n"), std::string::npos) << piped.out;
    const ProgramResult unread =
        RunPlatefield({"--summary", "-"}, StandardOutputTo::Capture, torus);
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_EQ(unread.err.rfind("<stdin>: Строка 13 файла данных", 0), 0u) << unread.err;
}

// The profile names its coordinate r on a cylinder or sphere, r = R + x,
// and x on the plate; the summary's header names the two new columns last.
TEST_F(BodyOptionsTest, TheProfileNamesTheRadiusOfABody) {
    const std::string file = DataFile(kWorkedExample); // H = 20 on 5 intervals
    const ProgramResult header = RunPlatefield({"--summary-header"});
    EXPECT_TRUE(header.out.ends_with(",max_abs_dev_all_nodes,body,R\n")) << header.out;
    const struct {
        std::vector<std::string> settings;
        std::string coordinate;
        double R;
    } cases[] = {
        {{}, "x", 0},
        {{"--set", "R=5"}, "x", 0}, // a plate has no radius
        {{"--set", "body=cylinder", "--set", "R=5"}, "r", 5},
        {{"--set", "body=sphere", "--set", "R=0"}, "r", 0},
        {{"--set", "body=sphere", "--set", "R=0.1"}, "r", 0.1},
        {{"--set", "body=cylinder", "--set", "R=1e6"}, "r", 1e6},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--csv", "-"};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        arguments.push_back(file);
        const ProgramResult run = RunPlatefield(arguments);
        ASSERT_EQ(run.exitCode, 0) << Joined(arguments) << run.err;
        std::vector<std::string> lines = Split(run.out, "\r\n");
        lines.pop_back(); // after the last CR LF
        ASSERT_EQ(lines.size(), 7u) << run.out;
        EXPECT_EQ(lines[0], "i," + c.coordinate + ",T,T_exact") << Joined(arguments);
        for (int i = 0; i <= 5; ++i) {
            const Rows row = Split(lines[static_cast<std::size_t>(i) + 1], ",");
            const double r = std::strtod(row[1].c_str(), nullptr);
            // Node i at 4 i mm from the inner face, R itself at node 0.
            const double expected = c.R + 4.0 * i;
            EXPECT_LE(std::fabs(r - expected), std::fabs(expected) * 0x1p-53) << row[1];
            if (i == 0) {
                EXPECT_EQ(r, c.R) << Joined(arguments);
            }
        }
    }
}

// The report names the body after the eleven input lines, on standard output
// and in the RTF file, which holds the same lines.
TEST_F(BodyOptionsTest, TheReportAndItsFileNameTheBody) {
    const std::string file = DataFile(kWorkedExample);
    const struct {
        std::vector<std::string> settings;
        Rows lines; // after line 12
    } cases[] = {
        {{}, {}},
        {{"--set", "body=cylinder", "--set", "R=05"}, {"Тело: = длинный цилиндр", "R, мм: = 05"}},
        {{"--set", "body=sphere", "--set", "R=-0"},
         {"Тело: = шар", "R, мм: = -0", "Tf1 и alfa1: = не участвуют, узел 0 в центре"}},
        {{"--set", "body=cylinder"},
         {"Тело: = длинный цилиндр", "R, мм: = 0", "Tf1 и alfa1: = не участвуют, узел 0 на оси"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--report"};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        arguments.push_back(file);
        const ProgramResult run = RunPlatefield(arguments);
        ASSERT_EQ(run.exitCode, 0) << Joined(arguments) << run.err;
        Rows lines = Split(run.out, "\n");
        lines.pop_back();
        Rows plate = Split(WindowReport(kWorkedExample), "\n");
        plate.pop_back();
        ASSERT_EQ(lines.size(), plate.size() + c.lines.size()) << run.out;
        EXPECT_EQ(Rows(lines.begin(), lines.begin() + 12), Rows(plate.begin(), plate.begin() + 12));
        EXPECT_EQ(Rows(lines.begin() + 12, lines.begin() + 12 + static_cast<long>(c.lines.size())),
                  c.lines)
            << Joined(arguments);
        EXPECT_EQ(lines[12 + c.lines.size()], " ");
        EXPECT_EQ(lines[13 + c.lines.size()], "РЕЗУЛЬТАТ:");

        arguments[0] = "--rtf";
        arguments.insert(arguments.begin() + 1, "-");
        const ProgramResult rtf = RunPlatefield(arguments);
        ASSERT_EQ(rtf.exitCode, 0) << rtf.err;
        EXPECT_EQ(rtf.out, RtfDocument(QString::fromStdString(run.out)).toStdString())
            << Joined(arguments);
    }
}

} // namespace
