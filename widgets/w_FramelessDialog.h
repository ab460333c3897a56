#pragma once
// A frameless input dialog with its own title strip: the close label shows a
// pressed look while held and closes the dialog when the mouse is released on
// it; a left-button press on the title strip, the title label or the dialog's
// background starts a system move of the window.
//
//   ui.setupUi(this);
//   setupFrame(ui.label_title, QStringLiteral("读者信息"));
//   setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
#include <QDialog>
#include <QList>
#include <QSize>

class QLabel;

class w_FramelessDialog : public QDialog {
    Q_OBJECT
public:
    explicit w_FramelessDialog(QWidget *parent = nullptr) : QDialog(parent) {}

protected:
    // Makes the window frameless and wires the close label and the drag areas.
    void setupChrome(QLabel *closeLabel, const QList<QWidget *> &dragAreas);
    // The usual look of an input dialog: the light dialog style sheet, a fixed
    // size (the form's own when fixedSize is empty), the window title and the
    // title label's point size (19 on macOS, 16 elsewhere).
    void setupFrame(QLabel *titleLabel, const QString &windowTitle, QSize fixedSize = QSize());

    virtual void on_label_click();
    virtual void on_label_released();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void startMove();
    QLabel *m_closeLabel = nullptr;
    QList<QWidget *> m_dragAreas;
};
