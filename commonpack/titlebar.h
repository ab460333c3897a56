#pragma once
// The width of a window's title as the window system's title bar shows it.
class QWidget;

// The width at which the window system's title bar shows a window's whole
// title: the title as it is shown there (Qt adds " — " and the program's
// display name to it) in a bold face of the window's font, with room for the
// bar's icon and buttons. 0 for a window without a title bar.
int titleBarWidth(const QWidget *window);
