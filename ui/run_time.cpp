/*
 * Turns run times and a stopped run's model time into the Russian texts the window shows. A
 * duration is split by ReadDuration into a unit, a count and a rest, and the wording is chosen
 * here; RunTimeText joins two such texts, elapsed and left. StoppedRunText formats its number
 * itself. Nothing is kept between calls.
 */
#include "ui/run_time.h"

#include "core/duration.h"

#include <algorithm>
#include <cmath>

namespace {

// 1 год, 2 года, 5 лет, 11 лет, 21 год.
QString Years(long long count) {
    // The last two digits decide the exceptions: 111 gives 11 and takes "лет", while 121 gives 21
    // and takes "год".
    const long long tens = count % 100;
    const long long ones = count % 10;
    if (ones == 1 && tens != 11)
        return QStringLiteral("%1 год").arg(count);
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("%1 года").arg(count);
    return QStringLiteral("%1 лет").arg(count);
}

} // namespace

QString DurationText(double seconds) {
    using Unit = DurationReading::Unit;
    const DurationReading d = ReadDuration(seconds);
    switch (d.unit) {
    case Unit::seconds:
        return QStringLiteral("%1 с").arg(d.count);
    case Unit::minutes:
        return QStringLiteral("%1 мин %2 с").arg(d.count).arg(d.rest);
    case Unit::hours:
        return QStringLiteral("%1 ч %2 мин").arg(d.count).arg(d.rest);
    case Unit::days:
        return QStringLiteral("%1 сут %2 ч").arg(d.count).arg(d.rest);
    case Unit::years:
        return Years(d.count);
    case Unit::beyond:
        break;
    }
    return QStringLiteral("более ") + Years(d.count);
}

QString RunTimeText(qint64 elapsedMs, std::optional<double> leftSeconds) {
    const QString elapsed =
        QStringLiteral("прошло ") + DurationText(static_cast<double>(elapsedMs / 1000));
    // The negated comparison also turns away NaN, which "<= 0" would let through.
    if (!leftSeconds || !(*leftSeconds > 0))
        return elapsed;
    // Rounded up, so 0.2 s left reads as 1 s, not 0.
    return elapsed + QStringLiteral(", осталось ") + DurationText(std::ceil(*leftSeconds));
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
        // Without a point the zeros belong to the number: 1200 must not become 12.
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
