// The CSV tables: their exact bytes, numbers that read back to the same
// doubles whatever the locale, rows streamed with bounded memory, and the
// safe write's failures.

#include "files/csv_table.h"

#include "test_support.h"

#include "core/error.h"
#include "tests/split_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

class StringSink final : public ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

std::string Profile(double H, const std::vector<double>& T, double time,
                    const ExactSolution& exact) {
    StringSink sink;
    WriteProfileTable(sink, H, T, time, exact);
    return sink.text;
}

std::string History(double H, std::int32_t N, const std::vector<HistorySample>& history,
                    const ExactSolution& exact) {
    StringSink sink;
    WriteHistoryTable(sink, H, N, history, exact);
    return sink.text;
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Each depth is the double nearest to i * H / N (3 * (1.5 / 5) would be
// 0.8999999999999999); the exact solution covers only part of the plate.
TEST(CsvTable, ProfileBytes) {
    const ExactSolution exact = [](double time, double x) -> std::optional<double> {
        EXPECT_EQ(time, 2.5);
        if (x > 1) {
            return std::nullopt;
        }
        return -x;
    };
    const std::vector<double> T = {15, 1.0 / 3, 1e-7, 300, -0.5, 2};
    EXPECT_EQ(Profile(1.5, T, 2.5, exact), "i,x,T,T_exact\r\n"
                                           "0,0,15,-0\r\n"
                                           "1,0.3,0.3333333333333333,-0.3\r\n"
                                           "2,0.6,1e-07,-0.6\r\n"
                                           "3,0.9,300,-0.9\r\n"
                                           "4,1.2,-0.5,\r\n"
                                           "5,1.5,2,\r\n");
    EXPECT_EQ(Profile(20, {-20, 45.5}, 1, ExactSolution()), "i,x,T,T_exact\r\n"
                                                            "0,0,-20,\r\n"
                                                            "1,20,45.5,\r\n");
}

// A cylinder's or sphere's profile names its coordinate r, the radius
// R + x computed as x is and rounded once (R = 0.1 and node 4 of 7 on
// H = 1.5: once 0.95714285714285718, through the rounded depth
// 0.95714285714285707), while the exact solution is still asked at the
// depth x.
TEST(CsvTable, ABodysProfileNamesTheRadius) {
    std::vector<double> depths;
    const ExactSolution exact = [&depths](double, double x) -> std::optional<double> {
        depths.push_back(x);
        return x;
    };
    StringSink sink;
    WriteProfileTable(sink, 0.3, std::vector<double>{1, 2}, 1, exact, Body::Sphere, 0.1);
    EXPECT_EQ(sink.text, "i,r,T,T_exact\r\n"
                         "0,0.1,1,0\r\n"
                         "1,0.4,2,0.3\r\n");
    EXPECT_EQ(depths, (std::vector<double>{0, 0.3}));
    StringSink solid;
    WriteProfileTable(solid, 2, std::vector<double>{1, 2, 3}, 1, ExactSolution(), Body::Cylinder,
                      0);
    EXPECT_EQ(solid.text, "i,r,T,T_exact\r\n0,0,1,\r\n1,1,2,\r\n2,2,3,\r\n");
    StringSink plate;
    WriteProfileTable(plate, 2, std::vector<double>{1, 2, 3}, 1, ExactSolution(), Body::Plate, 5);
    EXPECT_EQ(plate.text, "i,x,T,T_exact\r\n0,0,1,\r\n1,1,2,\r\n2,2,3,\r\n")
        << "a plate has no radius";
    EXPECT_EQ(NodeRadius(4, 0.1, 1.5, 7), 0.95714285714285718);
    EXPECT_EQ(0.1 + NodeDepth(4, 1.5, 7), 0.95714285714285707) << "rounded twice";
    EXPECT_EQ(NodeRadius(7, 0.1, 1.5, 7), 1.6);
    EXPECT_EQ(NodeRadius(0, 0.1, 1.5, 0), 0.1) << "no intervals";
}

TEST(CsvTable, HistoryBytes) {
    // The exact values at the faces and at the middle node (2 of 5, at 0.8).
    const ExactSolution exact = [](double time, double x) -> std::optional<double> {
        if (time == 0) {
            return std::nullopt;
        }
        return x * 10 + time;
    };
    const std::vector<HistorySample> history = {
        {0, 15, 15, 15},
        {0.25, 100.5, 0.1 + 0.2, -20},
        {1e-3, -0.0, 5e-324, 1e308},
    };
    EXPECT_EQ(History(2, 5, history, exact),
              "time,T_0,T_mid,T_N,T_exact_0,T_exact_mid,T_exact_N\r\n"
              "0,15,15,15,,,\r\n"
              "0.25,100.5,0.30000000000000004,-20,0.25,8.25,20.25\r\n"
              "0.001,-0,5e-324,1e+308,0.001,8.001,20.001\r\n");
    EXPECT_EQ(History(2, 5, {{0, 1, 2, 3}}, ExactSolution()),
              "time,T_0,T_mid,T_N,T_exact_0,T_exact_mid,T_exact_N\r\n"
              "0,1,2,3,,,\r\n");
}

// The plate's own solution fills every exact cell of both tables for valid
// plates at any time from 1e-9 of the diffusion time H^2 / a on, with the
// value At gives at that depth (to 1e-12 of the range: the profile takes the
// batch call), across the runs of nodes the profile asks at once.
TEST(CsvTable, ExactColumnsAreFilledAtEveryTime) {
    // Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
    const TInputData plates[] = {
        {15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, 0}, // the second worked example
        {20, 100, -30, 0, 100, 1, 1, 1, 1, 0, 0},           // face 1 insulated
        {20, 100, -30, 0.01, 0.01, 1, 1, 1, 1, 0, 0},       // Biot numbers 0.01
        {-5, 40, 300, 1e6, 3e4, 3, 2, 1, 40, 0, 0},         // huge Biot numbers
    };
    constexpr std::int32_t N = 2500;
    for (const TInputData& in : plates) {
        const ExactSolution exact = ExactSolutionOf(in);
        ASSERT_TRUE(exact);
        const AnalyticSolution solution(in);
        const double range = std::max(
            {std::fabs(in.Tn - in.Tf1), std::fabs(in.Tn - in.Tf2), std::fabs(in.Tf1 - in.Tf2)});
        const double diffusion = in.H * in.H * in.p * in.c / in.Lyambda;
        std::vector<HistorySample> history;
        for (double fourier : {1e-9, 3e-8, 1e-6, 1e-4, 4.4e-4, 4.6e-4, 0.02, 0.5, 30.0}) {
            const double time = fourier * diffusion;
            history.push_back({time, 0, 0, 0});
            const std::vector<std::string> lines =
                Split(Profile(in.H, std::vector<double>(N + 1, 0.0), time, exact), "\r\n");
            ASSERT_EQ(lines.size(), N + 3u); // the header, the nodes, nothing after the last CR LF
            for (std::int32_t i = 0; i <= N; ++i) {
                const std::string& line = lines[static_cast<std::size_t>(i) + 1];
                const std::string cell = line.substr(line.rfind(',') + 1);
                ASSERT_FALSE(cell.empty()) << "Fo " << fourier << ", node " << i;
                const double at = *solution.At(time, NodeDepth(i, in.H, N));
                EXPECT_NEAR(std::strtod(cell.c_str(), nullptr), at, 1e-12 * range)
                    << "Fo " << fourier << ", node " << i;
            }
        }
        const std::vector<std::string> rows = Split(History(in.H, N, history, exact), "\r\n");
        ASSERT_EQ(rows.size(), history.size() + 2);
        for (std::size_t k = 1; k <= history.size(); ++k)
            EXPECT_EQ(rows[k].find(",,"), std::string::npos) << rows[k];
    }
}

// A checked solution gives the same values and calls its check before each
// value and each run of nodes, so that a check that throws stops a table.
TEST(CsvTable, CheckedExactSolutionChecksAndStops) {
    // Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
    const TInputData in{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, 0};
    const ExactSolution plain = ExactSolutionOf(in);
    int checks = 0;
    const ExactSolution checked = plain.Checked([&] { ++checks; });
    const std::vector<double> T(3001, 0.0);
    EXPECT_EQ(Profile(in.H, T, 0.5, checked), Profile(in.H, T, 0.5, plain));
    EXPECT_EQ(checks, 3); // runs of 1024, 1024 and 953 nodes
    EXPECT_EQ(checked(0.5, 1.0), plain(0.5, 1.0));
    EXPECT_EQ(checks, 4);
    // A check that throws stops the table.
    const ExactSolution stopping = plain.Checked([&] {
        if (++checks > 5)
            throw std::runtime_error("stopped");
    });
    EXPECT_THROW(Profile(in.H, T, 0.5, stopping), std::runtime_error);
    EXPECT_EQ(checks, 6);
    // A function's every value is checked; an empty solution stays empty.
    const ExactSolution function = [](double, double x) -> std::optional<double> { return x; };
    checks = 0;
    EXPECT_EQ(Profile(in.H, {1, 2, 3}, 0.5, function.Checked([&] { ++checks; })),
              Profile(in.H, {1, 2, 3}, 0.5, function));
    EXPECT_EQ(checks, 3);
    EXPECT_FALSE(ExactSolution().Checked([&] { ++checks; }));
}

// A locale whose decimal separator is a comma, made current for the C
// library: a system one if installed, else one generated for the test.
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8"}) {
            if (Use(name)) {
                return;
            }
        }
        // Generated from the locale sources into a folder of the test's own.
        const QByteArray folder = QFile::encodeName(folder_.path());
        const std::string command = "localedef -i de_DE -f UTF-8 '" + folder.toStdString() +
                                    "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", folder.constData(), 1);
            Use("de_DE.UTF-8");
        }
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    bool Use(const char* name) {
        active_ = std::setlocale(LC_ALL, name) != nullptr &&
                  std::strcmp(std::localeconv()->decimal_point, ",") == 0;
        return active_;
    }

    ScratchFolder folder_;
    bool active_ = false;
};

// Written under a comma locale, every number reads back (in the C locale) to
// the same double, bit for bit, and no row has a field too many.
TEST(CsvTable, NumbersReadBackBitForBitUnderACommaLocale) {
    std::vector<double> values = {5e-324,
                                  1e308,
                                  -0.0,
                                  0.1 + 0.2,
                                  1.0 / 3,
                                  DBL_MAX,
                                  DBL_MIN,
                                  -DBL_TRUE_MIN * 3,
                                  123456.789,
                                  1e21,
                                  1e-5,
                                  9007199254740993.0,
                                  45.70070586639185,
                                  -19.7102199608461};
    unsigned long long state = 99;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double value;
        std::memcpy(&value, &state, sizeof value);
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    const double H = 0.7;
    std::string text;
    {
        CommaLocale locale;
        if (!locale.active()) {
            GTEST_SKIP() << "no locale with a decimal comma can be made here";
        }
        text = Profile(H, values, 1, [](double, double x) { return x / 3; });
    }

    const std::vector<std::string> rows = Split(text, "\r\n");
    ASSERT_EQ(rows.size(), values.size() + 2); // the header, the rows, "" after the last CR LF
    EXPECT_EQ(rows.back(), "");
    const auto N = static_cast<std::int32_t>(values.size()) - 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::vector<std::string> fields = Split(rows[i + 1], ",");
        ASSERT_EQ(fields.size(), 4u) << rows[i + 1];
        const double x = NodeDepth(static_cast<std::int32_t>(i), H, N);
        const double read[] = {std::strtod(fields[1].c_str(), nullptr),
                               std::strtod(fields[2].c_str(), nullptr),
                               std::strtod(fields[3].c_str(), nullptr)};
        const double expected[] = {x, values[i], x / 3};
        EXPECT_EQ(std::memcmp(read, expected, sizeof read), 0) << rows[i + 1];
    }
}

TEST(CsvTable, NonFiniteValuesAreWrittenNotRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(History(1, 1, {{1, nan, -nan, inf}}, [&](double, double) { return -inf; }),
              "time,T_0,T_mid,T_N,T_exact_0,T_exact_mid,T_exact_N\r\n"
              "1,nan,nan,inf,-inf,-inf,-inf\r\n");
}

// The header's examples: one number alone is written as in a table.
TEST(CsvTable, CsvNumberIsATablesNumber) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {-0.0, "-0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvNumber(c.value), c.text);
        const std::string row = History(1, 1, {{c.value, 0, 0, 0}}, {});
        EXPECT_EQ(row.substr(row.find("\r\n") + 2, std::strlen(c.text) + 1),
                  c.text + std::string(","));
    }
}

// Two million nodes go to the file as they are made: the process's peak
// memory grows by a small part of the table's size.
TEST(CsvTable, ALargeProfileIsStreamedWithBoundedMemory) {
    ScratchFolder folder;
    const QString path = folder.File("profile.csv");
    constexpr std::int32_t N = 2'000'000;
    const auto growth = RunInChild({}, [&] {
        std::vector<double> T(N + 1);
        for (std::int32_t i = 0; i <= N; ++i) {
            T[static_cast<std::size_t>(i)] = 0.25 * i;
        }
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        SaveProfileTable(path, 20, T, 30, [](double, double x) { return x; });
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        return std::to_string(after.ru_maxrss - before.ru_maxrss); // KiB
    });
    ASSERT_TRUE(growth.has_value());
    const qint64 size = QFileInfo(path).size();
    EXPECT_GT(size, 25LL * N);
    EXPECT_LT(std::stoll(*growth) * 1024, size / 10) << "peak growth " << *growth << " KiB";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(size - 64));
    const QByteArray tail = file.readAll();
    EXPECT_TRUE(tail.endsWith("\r\n2000000,20,5e+05,20\r\n")) << tail.toStdString();
}

TEST(CsvTable, SaveFailuresNameTheCauseAndKeepTheOldFile) {
    ScratchFolder folder;
    const QString target = folder.File("table.csv");
    const QByteArray old = "old table\r\n";
    WriteBytes(target, old);
    const std::vector<double> T(300000, 1.5);
    const std::vector<HistorySample> history(100000, HistorySample{1, 2, 3, 4});
    // The exact solution fails a long way into the table.
    int calls = 0;
    const ExactSolution failing = [&](double, double x) -> std::optional<double> {
        if (++calls == 250000) {
            Fail("the exact solution failed");
        }
        return x;
    };
    const struct {
        const char* name;
        std::function<void(const QString&, const ExactSolution&)> save;
    } tables[] = {
        {"profile", [&](const QString& path,
                        const ExactSolution& exact) { SaveProfileTable(path, 1, T, 1, exact); }},
        {"history",
         [&](const QString& path, const ExactSolution& exact) {
             SaveHistoryTable(path, 1, 4, history, exact);
         }},
    };
    for (const auto& table : tables) {
        EXPECT_EQ(MessageOf([&] { table.save(folder.File("missing/out.csv"), {}); }),
                  "Invalid filename")
            << table.name;
        EXPECT_EQ(MessageOf([&] { table.save(folder.path(), {}); }), "File access denied")
            << table.name;
        calls = 0;
        EXPECT_EQ(MessageOf([&] { table.save(target, failing); }), "the exact solution failed")
            << table.name;
        EXPECT_EQ(ReadBytes(target), old) << table.name;
        EXPECT_EQ(Entries(folder.path()), QStringList{"table.csv"}) << table.name;
        if (QFileInfo::exists("/dev/full")) {
            EXPECT_EQ(MessageOf([&] { table.save("/dev/full", {}); }), "I/O error 112")
                << table.name;
        }
    }
}

} // namespace
