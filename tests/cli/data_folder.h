#pragma once

// What the command-line tests share: data files written into a folder of
// their own, the worked example's rows, and the report the window shows for
// them, to compare the program's output with.

#include "core/report.h"
#include "core/sheet.h"
#include "core/solver.h"
#include "files/data_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli_tests {

using Rows = std::vector<std::string>;

// The worked example: a 20 mm steel-like plate at 15 degrees between fluids
// at 300 and -20 degrees, 30 s on 5 intervals.
inline const Rows kWorkedExample = {"15",  "300",  "-20", "45.5", "12", "20",
                                    "7.8", "0.46", "0.5", "30",   "5"};

inline Rows With(Rows rows, std::size_t row, const std::string& text) {
    rows[row] = text;
    return rows;
}

// The value texts as the grid holds them once the file is loaded.
inline SheetTexts TextsOf(const Rows& rows) {
    SheetTexts texts;
    for (std::size_t row = 0; row < texts.size(); ++row) {
        texts[row] = CommaToSeparator(QString::fromStdString(row < rows.size() ? rows[row] : ""))
                         .toStdString();
    }
    return texts;
}

// What the window's report shows for these rows, a line feed after each line.
inline std::string WindowReport(const Rows& rows) {
    const SheetTexts texts = TextsOf(rows);
    const std::vector<double> T = CalculateTemperatureField(ReadInputData(texts), [](int) {});
    std::string report;
    for (const std::string& line : BuildReport(kRowLabels, texts, T)) {
        report += line + "\n";
    }
    return report;
}

// A test with a temporary folder for its files.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    std::string Path(const std::string& name) const {
        return folder_.filePath(QString::fromStdString(name)).toStdString();
    }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        QFile file(QString::fromStdString(Path(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // A data file of these rows (CR LF after each), returned by path.
    std::string DataFile(const Rows& rows, const std::string& name = "plate.dn") const {
        std::string bytes;
        for (const std::string& row : rows) {
            bytes += row + "\r\n";
        }
        WriteFile(name, bytes);
        return Path(name);
    }
    // The folder's entries by name.
    QStringList Entries() const {
        return QDir(folder_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder_;
};

} // namespace cli_tests
