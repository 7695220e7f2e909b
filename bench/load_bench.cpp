// What loading a data file costs when the file is huge: a 4 GiB file chosen
// by mistake must cost no more than the eleven lines the program keeps.
// The first three files are sparse, 4 GiB with a hole after their first
// bytes (no disk; the hole reads as zero bytes):
//   lines_first   eleven short lines, then 4 GiB of zero bytes: the load
//                 reads the lines and stops;
//   huge_line     4 GiB of zero bytes without a line end: the first line
//                 grows past the longest line kept and the load ends with
//                 "Out of memory";
//   ctrl_z_rest   a line ended by Ctrl-Z, whose rest (4 GiB without LF) is
//                 skipped unkept; the hole is passed over, not read;
//   longest_lines the most a load keeps: eleven lines of the longest kept
//                 length, in a file of just those lines (no hole).
// Besides the time of a load, each case shows the memory it took at its
// peak: how far the peak resident size (VmHWM, reset before each load) rose
// above what the process held before it. A summary ends the output.

#include "bench/process_status.h"
#include "files/data_file.h"

#include "core/error.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr off_t kFileSize = off_t{4} << 30;

struct Case {
    const char* name;
    QByteArray head;      // the bytes before the hole
    const char* expected; // the load's message, "" for none
    off_t size;           // the file's size
};

QByteArray ElevenLines() {
    QByteArray bytes;
    for (int row = 1; row <= 11; ++row)
        bytes += QByteArray::number(row * 1.5) + "\r\n";
    return bytes;
}

QByteArray LongestLines() {
    return (QByteArray(data_file_detail::kMaxLineBytes, '7') + "\r\n").repeated(11);
}

const Case kCases[] = {
    {"lines_first", ElevenLines(), "", kFileSize},
    {"huge_line", "", "Out of memory", kFileSize},
    {"ctrl_z_rest", "15\x1a", "", kFileSize},
    {"longest_lines", LongestLines(), "", 11 * (data_file_detail::kMaxLineBytes + 2)},
};

// The folder of the files, removed at the end of the program.
class Folder {
public:
    Folder() {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/platefield-load-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = QFile::decodeName(pattern);
    }
    ~Folder() { QDir(path_).removeRecursively(); }
    QString File(const char* name) const { return path_ + "/" + name + ".dn"; }

private:
    QString path_;
};

Folder& Files() {
    static Folder folder;
    return folder;
}

bool MakeFile(const QString& path, const QByteArray& head, off_t size) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(head) == head.size() && file.resize(size);
}

// Sets the peak resident size back to the present one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Summary {
    double ms = 0; // a load's time, set by the reporter
    double peakMiB = 0;
};
std::map<std::string, Summary> summaries;

void BM_Load(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const QString path = Files().File(c.name);
    if (!MakeFile(path, c.head, c.size)) {
        state.SkipWithError("cannot make the sparse file");
        return;
    }
    long peakKiB = 0;
    std::string message;
    ValueColumn texts;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const long start = StatusKiB("VmRSS");
        state.ResumeTiming();
        try {
            LoadInputData(path, [&texts](int row, const QString& text) {
                texts[static_cast<std::size_t>(row)] = text;
            });
            message.clear();
        } catch (const AppError& error) {
            message = error.what();
        }
        state.PauseTiming();
        peakKiB = std::max(peakKiB, StatusKiB("VmHWM") - start);
        state.ResumeTiming();
    }
    QFile::remove(path);
    if (message != c.expected) {
        state.SkipWithError(("unexpected result: \"" + message + "\"").c_str());
        return;
    }
    if (c.head == ElevenLines() && texts.back() != "16.5") {
        state.SkipWithError("the eleventh line is not 16.5");
        return;
    }
    state.SetLabel(c.name);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
    summaries[c.name].peakMiB = peakKiB / 1024.0;
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                summaries[r.report_label].ms =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        }
    }
};

} // namespace

BENCHMARK(BM_Load)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Blocks of 128 KiB and more come from the system and go back to it
    // when freed, so that each load's peak shows what that load took rather
    // than what an earlier one left to the allocator.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nloading a data file (ms per load, peak memory the load took):\n");
    for (const auto& [name, s] : summaries)
        std::printf("  %-14s %10.3f ms %8.1f MiB\n", name.c_str(), s.ms, s.peakMiB);
    benchmark::Shutdown();
    return 0;
}
