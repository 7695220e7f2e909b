/*
 * Reads the typed node list into numbers, maps them onto a plate's grid and stores the text with
 * its unit. Parsing knows nothing of the plate: H and N come in only in ChosenNodes, so one stored
 * choice serves runs with different grids. ChosenNodes drops the parse error and falls back to its
 * default nodes, so callers that must report a bad text call ParseNodeChoice themselves.
 */
#include "ui/plot_nodes.h"

#include "core/history.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cmath>

std::optional<std::vector<double>> ParseNodeChoice(const NodeChoice& choice, QString* error) {
    // Between depths a comma with no space after it is a decimal comma.
    static const QRegularExpression depthSeparators(QStringLiteral("[\\s;]+|,(?=\\s)|,$"));
    static const QRegularExpression nodeSeparators(QStringLiteral("[\\s;,]+"));
    const bool depth = choice.unit == NodeChoice::Unit::Depth;
    // Blank text gives an empty list, which counts as success.
    const QStringList words =
        choice.text.split(depth ? depthSeparators : nodeSeparators, Qt::SkipEmptyParts);
    const QString expected =
        depth ? QStringLiteral("Узлы истории: ожидаются до %1 глубин в мм (числа не меньше 0)")
              : QStringLiteral("Узлы истории: ожидаются до %1 номеров узлов (целые числа не "
                               "меньше 0)");
    std::vector<double> numbers;
    for (QString word : words) {
        // A decimal comma inside a depth reads as the decimal point.
        word.replace(u',', u'.');
        bool ok = false;
        const double v = word.toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < 0 || (!depth && (v != std::floor(v) || v > 2e9)) ||
            numbers.size() == kMaxHistoryNodes) {
            if (error != nullptr)
                *error =
                    expected.arg(kMaxHistoryNodes) + QStringLiteral(": \"%1\"").arg(choice.text);
            return std::nullopt;
        }
        numbers.push_back(v);
    }
    return numbers;
}

std::vector<std::int32_t> ChosenNodes(const NodeChoice& choice, double H, std::int32_t N) {
    std::vector<std::int32_t> nodes;
    const std::optional<std::vector<double>> numbers = ParseNodeChoice(choice, nullptr);
    if (numbers && N >= 0) {
        for (const double v : *numbers) {
            double node = v;
            // With H = 20 and N = 300, depth 2.5 gives 37.5, rounded to node 38. An H of 0 or less
            // puts each depth at node 0 instead of dividing by it.
            if (choice.unit == NodeChoice::Unit::Depth)
                node = H > 0 ? std::round(v / H * N) : 0;
            // The limit is applied while the value is still a double, because casting one beyond
            // the int32 range is undefined.
            nodes.push_back(static_cast<std::int32_t>(std::min<double>(node, N)));
        }
    }
    if (nodes.empty())
        nodes = {0, MiddleNode(std::max(N, 0)), std::max(N, 0)};
    // Unique removes only adjacent repeats, so the sort comes first: 150 0 150 becomes 0 150.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

std::unique_ptr<QSettings> ProgramSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("platefield"), QStringLiteral("platefield"));
}

// A missing key reads as an empty string, so a first run gets node numbers and no text.
NodeChoice LoadNodeChoice(QSettings& settings) {
    NodeChoice choice;
    choice.unit =
        settings.value(QStringLiteral("plot/historyUnit")).toString() == QStringLiteral("depth")
            ? NodeChoice::Unit::Depth
            : NodeChoice::Unit::Node;
    choice.text = settings.value(QStringLiteral("plot/historyNodes")).toString();
    return choice;
}

// The unit words must match the one LoadNodeChoice compares with. The text is stored unchecked.
void SaveNodeChoice(QSettings& settings, const NodeChoice& choice) {
    settings.setValue(QStringLiteral("plot/historyUnit"), choice.unit == NodeChoice::Unit::Depth
                                                              ? QStringLiteral("depth")
                                                              : QStringLiteral("node"));
    settings.setValue(QStringLiteral("plot/historyNodes"), choice.text);
}
