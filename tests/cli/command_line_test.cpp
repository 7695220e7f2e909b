// Which start the arguments ask for, and how the batch options are read.

#include "cli/batch_options.h"
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts a program name in front, as in main's argv, so {"plate.dn"} arrives as a count of 2. The
// array has no closing null pointer, so the count alone marks its end. The vector is taken by
// value, which leaves the caller's table untouched.
StartRequest Choose(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "platefield");
    return ChooseStart(static_cast<int>(arguments.size()), arguments.data());
}

// After "--" a leading dash no longer makes an option, so "-plate.dn" is a file there. An empty
// argument still counts as a file: the optional then holds an empty string, which differs from
// nullopt. Rows without a window expect no file even when the arguments name one.
TEST(ChooseStart, TheWindowOpensWithoutOptionsAndWithOneFileAtMost) {
    const struct {
        std::vector<const char*> arguments;
        bool window;
        std::optional<QString> file;
    } cases[] = {
        {{}, true, std::nullopt},
        {{"plate.dn"}, true, QString("plate.dn")},
        {{"папка/пластина.dn"}, true, QString("папка/пластина.dn")},
        {{"--", "-plate.dn"}, true, QString("-plate.dn")},
        {{""}, true, QString()}, // loaded, and its failure shown, as a chosen file would be
        {{"--report", "plate.dn"}, false, std::nullopt},
        {{"plate.dn", "--report"}, false, std::nullopt},
        {{"a.dn", "b.dn"}, false, std::nullopt},
        {{"--version"}, false, std::nullopt},
        {{"-"}, false, std::nullopt},
        {{"--"}, false, std::nullopt},
        {{"--", "a.dn", "b.dn"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const StartRequest start = Choose(c.arguments);
        // front() on an empty vector is undefined, so the row without arguments gets a label of
        // its own.
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments.front();
        // The count tells apart rows with the same first argument, such as the three that begin
        // with "--".
        EXPECT_EQ(start.window, c.window) << name << " " << c.arguments.size();
        EXPECT_EQ(start.dataFile, c.file) << name;
    }
}

BatchOptions Parse(const QStringList& arguments) {
    return ParseBatchOptions(QStringList{"platefield"} + arguments);
}

TEST(ParseBatchOptions, OutputsAndTheDataFile) {
    // Mixes the accepted spellings in one call: a value as the next argument, a value after "=",
    // and a long name behind a single dash.
    const BatchOptions all =
        Parse({"--report", "--rtf", "r.doc", "--csv=p.csv", "-history", "h.csv", "plate.dn"});
    // Stops here with the parser's message, since the fields below mean little after a failed
    // parse.
    ASSERT_EQ(all.action, BatchOptions::Action::Run) << all.error.toStdString();
    EXPECT_TRUE(all.report);
    EXPECT_EQ(all.rtfPath, QString("r.doc"));
    EXPECT_EQ(all.csvPath, QString("p.csv"));
    EXPECT_EQ(all.historyPath, QString("h.csv"));
    EXPECT_EQ(all.dataFile, QString("plate.dn"));

    // The data file may also stand before the options.
    const BatchOptions one = Parse({"plate.dn", "--csv", "a.csv", "--csv", "b.csv"});
    ASSERT_EQ(one.action, BatchOptions::Action::Run);
    EXPECT_FALSE(one.report);
    EXPECT_EQ(one.rtfPath, std::nullopt);
    EXPECT_EQ(one.csvPath, QString("b.csv")) << "the last one given counts";
    EXPECT_EQ(one.historyPath, std::nullopt);

    // An empty name is a name, which the save then refuses.
    EXPECT_EQ(Parse({"--rtf", "", "plate.dn"}).rtfPath, QString(""));
}

// An unknown option outranks -h, while help and version outrank a missing output or a second data
// file.
TEST(ParseBatchOptions, HelpVersionAndWrongUsage) {
    const struct {
        QStringList arguments;
        BatchOptions::Action action;
        const char* error;
    } cases[] = {
        {{"--help"}, BatchOptions::Action::Help, ""},
        {{"-h", "--bogus"}, BatchOptions::Action::WrongUsage, "Unknown option 'bogus'."},
        {{"--report", "-h", "plate.dn"}, BatchOptions::Action::Help, ""},
        {{"--version"}, BatchOptions::Action::Version, ""},
        {{"-v", "a.dn", "b.dn"}, BatchOptions::Action::Version, ""},
        {{"--report"}, BatchOptions::Action::WrongUsage, "No data file given."},
        {{"--report", "a.dn", "b.dn"},
         BatchOptions::Action::WrongUsage,
         "More than one data file given."},
        {{"plate.dn"},
         BatchOptions::Action::WrongUsage,
         "No output asked for: give --report, --rtf, --csv, --history or --summary."},
        {{"--csv"}, BatchOptions::Action::WrongUsage, "Missing value after '--csv'."},
        {{"--report=yes", "plate.dn"},
         BatchOptions::Action::WrongUsage,
         "Unexpected value after '--report'."},
    };
    for (const auto& c : cases) {
        const BatchOptions options = Parse(c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.action, c.action) << name;
        // As a std::string the left side is compared by content; two char pointers would be
        // compared by address.
        EXPECT_EQ(options.error.toStdString(), c.error) << name;
    }
}

} // namespace
