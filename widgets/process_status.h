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

// The notice with the given text for as long as the scope lives, when show
// is set (a large picture being prepared for saving, say); hidden when the
// scope ends, also by an exception, so that a message box that follows is
// not covered by it.
//
//   {
//       const BusyNoticeScope busy(QStringLiteral("正在保存封面..."), coverChosen);
//       saved = store.insert(...);
//   }
//   box(...);
class BusyNoticeScope {
public:
    explicit BusyNoticeScope(const QString &message, bool show = true);
    ~BusyNoticeScope();
    BusyNoticeScope(const BusyNoticeScope &) = delete;
    BusyNoticeScope &operator=(const BusyNoticeScope &) = delete;

private:
    bool m_shown;
};
