#pragma once
// The busy notice: one frameless, always-on-top window with a spinner glyph and
// a line of text, shown while the GUI thread does long blocking work.
#include <QString>

class QDialog;

// Shows the notice with the given text (creating it on first use) and returns
// with the notice drawn. A second call while it is shown only replaces the text.
void openbox(const QString &message);
// Hides the notice if it exists.
void closebox();
// The notice window, or nullptr before the first openbox.
QDialog *busyNoticeWindow();
