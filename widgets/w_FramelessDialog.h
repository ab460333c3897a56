#pragma once
// A frameless input dialog with its own title strip: the close label shows a
// pressed look while held and closes the dialog when the mouse is released on
// it; a left-button press on the title strip or the title label starts a
// system move of the window (a dialog may let its background move it too).
//
//   ui.setupUi(this);
//   setupFrame(ui.label_title, QStringLiteral("读者信息"));
//   setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
//
// Dialogs that remember choices in the settings file when they close write
// them in onClosing, which runs however the dialog closes.
#include <QDialog>
#include <QList>
#include <QSize>

class QLabel;

class w_FramelessDialog : public QDialog {
    Q_OBJECT
public:
    explicit w_FramelessDialog(QWidget *parent = nullptr);

protected:
    // Makes the window frameless and wires the close label and the drag areas.
    void setupChrome(QLabel *closeLabel, const QList<QWidget *> &dragAreas);
    // A left press on any empty spot of the dialog moves the window as well;
    // off unless a dialog asks for it.
    void setMovesFromBackground(bool on) { m_movesFromBackground = on; }
    // The usual look of an input dialog: the light dialog style sheet, a fixed
    // size (the form's own when fixedSize is empty), the window title and the
    // title label's point size (19 on macOS, 16 elsewhere).
    void setupFrame(QLabel *titleLabel, const QString &windowTitle, QSize fixedSize = QSize());

    virtual void on_label_click();
    virtual void on_label_released();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

    // Hands the window to the window system's move.
    virtual void startMove();

    // Runs each time the dialog closes: the close label, Esc, OK, 取消, the
    // window system, or the dialog closing itself.
    virtual void onClosing() {}
    void done(int result) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_closeLabel = nullptr;
    QList<QWidget *> m_dragAreas;
    bool m_movesFromBackground = false;
};
