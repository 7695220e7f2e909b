#include "ui/run_time.h"

#include <algorithm>

QString DurationText(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 ч %2 мин").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString RunTimeText(qint64 elapsedMs, int position) {
    const QString elapsed = QStringLiteral("прошло ") + DurationText(elapsedMs / 1000);
    if (position <= 0 || position >= 100)
        return elapsed;
    // Rounded up: a run does not end before the time it was told it needs.
    const qint64 leftMs = elapsedMs * (100 - position) / position;
    return elapsed + QStringLiteral(", осталось ") + DurationText((leftMs + 999) / 1000);
}
