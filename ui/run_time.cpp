#include "ui/run_time.h"

#include <algorithm>
#include <cmath>

QString DurationText(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 ч %2 мин").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString RunTimeText(qint64 elapsedMs, std::optional<double> leftSeconds) {
    const QString elapsed = QStringLiteral("прошло ") + DurationText(elapsedMs / 1000);
    if (!leftSeconds || !(*leftSeconds > 0))
        return elapsed;
    // Beyond some ten thousand years the count of hours would not fit.
    const double left = std::min(std::ceil(*leftSeconds), 1e12);
    return elapsed + QStringLiteral(", осталось ") + DurationText(static_cast<qint64>(left));
}

QString StoppedRunText(double modelTime) {
    QString number;
    const double size = std::abs(modelTime);
    if (modelTime == 0) {
        number = QStringLiteral("0");
    } else if (size >= 1e-3 && size < 1e6) {
        // Four significant digits in fixed notation, without trailing zeros.
        const int decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(size))));
        number = QString::number(modelTime, 'f', decimals);
        if (number.contains(u'.')) {
            while (number.endsWith(u'0'))
                number.chop(1);
            if (number.endsWith(u'.'))
                number.chop(1);
        }
    } else {
        // "3.5e-05" as "3.5e-5".
        number = QString::number(modelTime, 'g', 4);
        number.replace(QStringLiteral("e-0"), QStringLiteral("e-"));
        number.replace(QStringLiteral("e+0"), QStringLiteral("e+"));
    }
    return QStringLiteral("Расчет прерван на t = %1 сек").arg(number);
}
