#pragma once

// The nodes whose temperatures the plot's history follows: chosen by the
// user as a few node numbers or depths in millimetres, kept in the
// program's settings for the next run, and turned into node numbers for
// each run's plate. Without a choice the history follows the faces and the
// middle, as the tables do.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

struct NodeChoice {
    enum class Unit { Node, Depth };
    Unit unit = Unit::Node;
    // The numbers as the user wrote them, separated by spaces, ";" or ",";
    // empty: the faces and the middle.
    QString text;

    friend bool operator==(const NodeChoice&, const NodeChoice&) = default;
};

// The most nodes the history follows.
constexpr int kMaxHistoryNodes = 6;

// The numbers of a choice's text, separated by spaces, ";" or ",": node
// numbers are whole and not negative, depths not negative, and a comma with
// no space after it inside a depth is its decimal point. Nullopt and the
// reason in `error` when the text is not such a list or holds more than
// kMaxHistoryNodes numbers.
//   nodes  "0 150 300", "0,150;300"  -> {0, 150, 300}
//   depths "0; 2.5, 20", "2,5"       -> {0, 2.5, 20}, {2.5}
//   nodes  "1.5", "-1", "x", "1 2 3 4 5 6 7" -> error
std::optional<std::vector<double>> ParseNodeChoice(const NodeChoice& choice, QString* error);

// The node numbers of a choice on a plate of N intervals and thickness H,
// ascending, without repeats: node numbers beyond N become N, a depth the
// nearest node, beyond H node N. A choice that cannot be read, or an empty
// one, gives 0, N / 2 and N.
std::vector<std::int32_t> ChosenNodes(const NodeChoice& choice, double H, std::int32_t N);

// The program's settings: an INI file in the user's configuration folder
// (QSettings::setPath moves it, as the tests do).
std::unique_ptr<QSettings> ProgramSettings();

// The choice kept in the settings, and keeping one.
NodeChoice LoadNodeChoice(QSettings& settings);
void SaveNodeChoice(QSettings& settings, const NodeChoice& choice);
