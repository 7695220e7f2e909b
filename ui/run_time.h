#pragma once

// The time a calculation has run and the time it still needs, as the window
// shows them beside the progress bar once a run has lasted a while.

#include <QString>

// A duration in whole seconds, Russian: "12 с", "3 мин 5 с", "2 ч 7 мин".
QString DurationText(qint64 seconds);

// "прошло 12 с, осталось 30 с" for a run at `position` percent after
// `elapsedMs`; the time left is the elapsed time scaled by the percent still
// to go. Before the first percent only the elapsed time is known.
QString RunTimeText(qint64 elapsedMs, int position);
