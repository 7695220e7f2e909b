#pragma once

// The texts under the progress bar: the time a calculation has run and the
// time it still needs once it has lasted a while, and after a stop the model
// time the stopped run had reached.

#include <QString>

#include <optional>

// A duration cut to whole seconds, Russian: "12 с", "3 мин 5 с", "2 ч 7 мин",
// "3 сут 4 ч", "12 лет", and past a thousand years "более 1000 лет".
QString DurationText(double seconds);

// "прошло 12 с, осталось 30 с" for a run `elapsedMs` into it that needs
// `leftSeconds` more (rounded up: a run does not end before the time it was
// told it needs; one that never will reads as more than a thousand years).
// Only the elapsed time while nothing is known of the time left, or none
// is left.
QString RunTimeText(qint64 elapsedMs, std::optional<double> leftSeconds);

// "Расчет прерван на t = 0.7123 сек": the model time a stopped run reached,
// to four significant digits, in fixed notation from 0.001 s to 10^6 s and
// in the shortest form beyond ("t = 3.5e-5 сек").
QString StoppedRunText(double modelTime);
