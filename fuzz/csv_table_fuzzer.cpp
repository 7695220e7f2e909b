// Any doubles through the CSV tables, read back by a small RFC 4180 reader
// written here: the header, one row per node or snapshot, every row ended by
// CR LF, and every field the double it was given, to the bit (a NaN as some
// NaN, since its payload has no text), or empty where no exact value was
// given.

#include "check.h"
#include "files/csv_table.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

class StringSink : public ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// The rows of an RFC 4180 text, each a list of fields; quoted fields are read
// too, though the tables never need quotes. Nullopt when the text breaks the
// format (a row not ended by CR LF, a stray quote).
std::optional<std::vector<std::vector<std::string>>> ReadCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return std::nullopt;
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        }
        if (i >= text.size())
            return std::nullopt;
        if (text[i] == ',') {
            row.push_back(std::move(field));
            field.clear();
            ++i;
        } else if (text.substr(i, 2) == "\r\n") {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            i += 2;
        } else if (text[i] == '"' || text[i] == '\r' || text[i] == '\n') {
            return std::nullopt;
        } else {
            field += text[i++];
        }
    }
    if (!row.empty() || !field.empty())
        return std::nullopt; // the last row has no CR LF
    return rows;
}

bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// A field read back as a double: the shortest round-trip text, or nan/inf.
std::optional<double> Number(const std::string& field) {
    if (field == "nan")
        return std::nan("");
    if (field == "inf")
        return HUGE_VAL;
    if (field == "-inf")
        return -HUGE_VAL;
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

void CheckField(const std::string& field, std::optional<double> expected, const char* what) {
    if (!expected) {
        FUZZ_CHECK(field.empty(), std::string(what) + " should be empty: " + Escaped(field));
        return;
    }
    const std::optional<double> read = Number(field);
    FUZZ_CHECK(read && SameDouble(*read, *expected),
               std::string(what) + " " + Escaped(field) + " is not the double given");
}

// The doubles of the input, 8 bytes each; what is left over is dropped.
std::vector<double> Doubles(const std::uint8_t* data, std::size_t size) {
    std::vector<double> values(size / 8);
    if (!values.empty())
        std::memcpy(values.data(), data, values.size() * 8);
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<double> v = Doubles(data, size);
    if (v.size() < 2)
        return 0;
    // The first value is the thickness, the second the time; then the node
    // values, each with an exact value beside it where its low bit is clear.
    const double H = v[0];
    const double time = v[1];
    const std::vector<double> T(v.begin() + 2, v.end());
    if (T.empty())
        return 0;
    auto exactOf = [&](double value) -> std::optional<double> {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits & 1)
            return std::nullopt;
        return -value;
    };
    const auto N = static_cast<std::int32_t>(T.size() - 1);
    std::size_t asked = 0;
    const ExactSolution exact = [&](double at, double x) -> std::optional<double> {
        FUZZ_CHECK(SameDouble(at, time), "the exact solution asked at another time");
        FUZZ_CHECK(asked < T.size() &&
                       SameDouble(x, NodeDepth(static_cast<std::int32_t>(asked), H, N)),
                   "the exact solution asked once a node, in order, at its depth");
        return exactOf(T[asked++]);
    };

    StringSink profile;
    WriteProfileTable(profile, H, T, time, exact);
    const auto rows = ReadCsv(profile.text);
    FUZZ_CHECK(rows.has_value(), "the profile is no RFC 4180 text: " + Escaped(profile.text));
    FUZZ_CHECK(rows->size() == T.size() + 1, "one row per node and the header");
    FUZZ_CHECK(((*rows)[0] == std::vector<std::string>{"i", "x", "T", "T_exact"}), "the header");
    for (std::size_t i = 0; i < T.size(); ++i) {
        const std::vector<std::string>& row = (*rows)[i + 1];
        FUZZ_CHECK(row.size() == 4, "four fields in a row");
        FUZZ_CHECK(row[0] == std::to_string(i), "the node index " + Escaped(row[0]));
        CheckField(row[1], NodeDepth(static_cast<std::int32_t>(i), H, N), "x");
        CheckField(row[2], T[i], "T");
        CheckField(row[3], exactOf(T[i]), "T_exact");
    }

    // The same values as a history: each node value a sample's time and its
    // neighbours the three temperatures.
    std::vector<HistorySample> history;
    for (std::size_t k = 0; k + 3 < T.size(); k += 4)
        history.push_back({T[k], T[k + 1], T[k + 2], T[k + 3]});
    std::vector<std::optional<double>> given;
    const ExactSolution exactHistory = [&](double, double x) -> std::optional<double> {
        given.push_back(exactOf(x));
        return given.back();
    };
    StringSink table;
    WriteHistoryTable(table, H, N, history, exactHistory);
    const auto historyRows = ReadCsv(table.text);
    FUZZ_CHECK(historyRows.has_value(), "the history is no RFC 4180 text: " + Escaped(table.text));
    FUZZ_CHECK(historyRows->size() == history.size() + 1, "one row per snapshot and the header");
    FUZZ_CHECK(given.size() == 3 * history.size(), "three exact values a snapshot");
    for (std::size_t k = 0; k < history.size(); ++k) {
        const std::vector<std::string>& row = (*historyRows)[k + 1];
        FUZZ_CHECK(row.size() == 7, "seven fields in a row");
        CheckField(row[0], history[k].time, "time");
        CheckField(row[1], history[k].T0, "T_0");
        CheckField(row[2], history[k].Tmid, "T_mid");
        CheckField(row[3], history[k].TN, "T_N");
        for (int j = 0; j < 3; ++j)
            CheckField(row[4 + j], given[3 * k + j], "T_exact");
    }
    return 0;
}
