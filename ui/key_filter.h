#pragma once

// Which characters may be typed into a value cell. Only what a number needs
// gets through: digits, "-", the decimal separator, and Backspace and Enter
// for the editing itself. Both "," and "." stand for the separator, which is
// always "." (the core reads numbers with "." only).

#include <QChar>

// The character that takes the typed one's place, or a null QChar when the
// character is discarded.
QChar FilterGridCharacter(QChar typed);
