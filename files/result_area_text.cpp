/*
 * Collects lines whole, refusing one that would exceed the capacity.
 */
#include "files/result_area_text.h"

namespace {

// text_ stores one '\n' per line, so used_ runs ahead of its size.
constexpr qsizetype kLineBreakCost = 2;

} // namespace

bool ResultAreaText::Append(std::string_view line) {
    const QString paragraph = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    const qsizetype cost = paragraph.size() + kLineBreakCost;
    if (used_ + cost > kResultAreaCapacity) {
        return false;
    }
    text_ += paragraph;
    text_ += u'\n';
    used_ += cost;
    return true;
}
