#pragma once

// An empty title bar. Qt gives a window without a title the application's
// name instead (on X11 it writes that name into _NET_WM_NAME, which window
// managers prefer to the empty WM_NAME). ShowEmptyTitle writes the property
// back empty; it must run again whenever the native window is created anew
// or its title set, because Qt writes the name each time.

class QWidget;

void ShowEmptyTitle(QWidget* window);
