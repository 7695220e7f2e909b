/*
 * Formats temperature profiles and histories as comma-separated tables, for a sink or for a file.
 * Each table writer sends its header, then builds one row at a time in a fixed buffer and passes
 * it to the sink before starting the next, so no whole table is assembled here. The saving
 * functions wrap these same writers in a callback, and a failure reported by the file replacement
 * becomes a thrown FileError.
 */
#include "files/csv_table.h"

#include "core/analytic.h"

#include "core/error.h"
#include "files/file_errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kProfileHeader = "i,x,T,T_exact\r\n";
constexpr std::string_view kRadialProfileHeader = "i,r,T,T_exact\r\n";
constexpr std::string_view kHistoryHeader =
    "time,T_0,T_mid,T_N,T_exact_0,T_exact_mid,T_exact_N\r\n";

// One row of a table, formatted in place; no row needs more than a few dozen
// characters (seven numbers of at most 24 characters each, separators).
class Row {
public:
    void Number(double value) {
        if (std::isnan(value)) {
            // to_chars would write "-nan" for a NaN with its sign bit set.
            Append("nan");
            return;
        }
        // No precision: the shortest text that reads back to the same double,
        // and never the locale's decimal separator.
        end_ = std::to_chars(end_, buffer_ + sizeof buffer_, value).ptr;
    }
    void Integer(std::int32_t value) {
        end_ = std::to_chars(end_, buffer_ + sizeof buffer_, value).ptr;
    }
    // An empty value writes nothing; the caller has already put the comma, so the field stays
    // blank and the columns still match the header.
    void Exact(const std::optional<double>& value) {
        if (value) {
            Number(*value);
        }
    }
    void Comma() { *end_++ = ','; }
    void End() {
        *end_++ = '\r';
        *end_++ = '\n';
    }
    // The view points into this row's buffer, so it must be used or copied while the row exists.
    std::string_view Text() const { return {buffer_, static_cast<std::size_t>(end_ - buffer_)}; }

private:
    void Append(std::string_view text) {
        std::memcpy(end_, text.data(), text.size());
        end_ += text.size();
    }

    // The widest row, seven numbers, takes at most 7 * 24 + 6 commas + 2 = 176 characters. Comma,
    // End and Append do not check the bound, so added columns must keep the sum within 256.
    char buffer_[256];
    // Points into the row's own buffer: a copied Row would still write into the original's.
    char* end_ = buffer_;
};

std::optional<double> ExactAt(const ExactSolution& exact, double time, double x) {
    if (!exact) {
        return std::nullopt;
    }
    return exact(time, x);
}

void Save(const QString& path, const ContentWriter& writer) {
    if (const auto failure = ReplaceFileContentsStreamed(path, writer)) {
        throw FileError(path, FileErrorMessage(failure->posixError, path));
    }
}

} // namespace

double NodeRadius(std::int32_t i, double R, double H, std::int32_t N) {
    if (i == 0) {
        return R; // also on a wall of no intervals
    }
    // The long double operand carries the whole expression, which is rounded to double once at the
    // end. With R = 1, H = 2, N = 4, node 3 lies at 1 + 3 * 2 / 4 = 2.5.
    return static_cast<double>(R + i * static_cast<long double>(H) / N);
}

void WriteProfileTable(ByteSink& sink, double H, std::span<const double> T, double time,
                       const ExactSolution& exact, Body body, double R) {
    const bool radial = body != Body::Plate;
    sink.Write(radial ? kRadialProfileHeader : kProfileHeader);
    // The index of the last node. An empty T gives -1, so the loop does not run and only the
    // header is written.
    const auto N = static_cast<std::int32_t>(T.size()) - 1;
    // The exact values a run of nodes at a time: one batch call each.
    constexpr std::int32_t kRun = 1024;
    std::optional<double> exactValues[kRun];
    for (std::int32_t first = 0; first <= N; first += kRun) {
        // The last run may be shorter: 1500 nodes give N = 1499 and runs of 1024 and 1499 - 1024 +
        // 1 = 476.
        const std::int32_t count = std::min(kRun, N - first + 1);
        const std::span<std::optional<double>> values(exactValues, static_cast<std::size_t>(count));
        if (exact) {
            exact.Nodes(time, H, N, first, values);
        } else {
            std::fill(values.begin(), values.end(), std::nullopt);
        }
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t i = first + k;
            Row row;
            row.Integer(i);
            row.Comma();
            row.Number(radial ? NodeRadius(i, R, H, N) : NodeDepth(i, H, N));
            row.Comma();
            row.Number(T[static_cast<std::size_t>(i)]);
            row.Comma();
            row.Exact(values[static_cast<std::size_t>(k)]);
            row.End();
            sink.Write(row.Text());
        }
    }
}

void WriteHistoryTable(ByteSink& sink, double H, std::int32_t N,
                       std::span<const HistorySample> history, const ExactSolution& exact) {
    sink.Write(kHistoryHeader);
    // The depth of the node MiddleNode picks, not simply H / 2; it is the same for every sample.
    const double middle = NodeDepth(MiddleNode(N), H, N);
    for (const HistorySample& sample : history) {
        Row row;
        row.Number(sample.time);
        for (const double value : {sample.T0, sample.Tmid, sample.TN}) {
            row.Comma();
            row.Number(value);
        }
        // The order of the depths must follow the last three header columns.
        for (const double x : {0.0, middle, H}) {
            row.Comma();
            row.Exact(ExactAt(exact, sample.time, x));
        }
        row.End();
        sink.Write(row.Text());
    }
}

std::string CsvNumber(double value) {
    Row row;
    row.Number(value);
    return std::string(row.Text());
}

void SaveProfileTable(const QString& path, double H, std::span<const double> T, double time,
                      const ExactSolution& exact, Body body, double R) {
    // The lambda holds references to the arguments, so it may run only during this call.
    Save(path, [&](ByteSink& sink) { WriteProfileTable(sink, H, T, time, exact, body, R); });
}

void SaveHistoryTable(const QString& path, double H, std::int32_t N,
                      std::span<const HistorySample> history, const ExactSolution& exact) {
    Save(path, [&](ByteSink& sink) { WriteHistoryTable(sink, H, N, history, exact); });
}
