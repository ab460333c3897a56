#pragma once
// Windows of fixed size that never cut their contents off: each time the
// window is shown, a fixed size smaller than what its layout needs in the
// current font (Chinese captions run taller and wider than the sizes the forms
// were drawn for) grows to that need, as far as the screen's free area allows;
// it never shrinks below the size it was given. Call once, where the window
// sets its fixed size; later calls on the same window do nothing. A window
// with a title bar also grows as wide as its whole title needs there
// (titleBarWidth), so that the window system does not cut the title short.
class QWidget;

void fitFixedSizeWhenShown(QWidget *window);
