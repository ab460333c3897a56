#pragma once
// A frameless input dialog with its own title strip: the close label shows a
// pressed look while held and closes the dialog when the mouse is released on
// it; a left-button press on the title strip, the title label or the dialog's
// background starts a system move of the window.
//
//   ui.setupUi(this);
//   setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
#include <QDialog>
#include <QList>

class QLabel;

class w_FramelessDialog : public QDialog {
    Q_OBJECT
public:
    explicit w_FramelessDialog(QWidget *parent = nullptr) : QDialog(parent) {}

protected:
    // Makes the window frameless and wires the close label and the drag areas.
    void setupChrome(QLabel *closeLabel, const QList<QWidget *> &dragAreas);

    virtual void on_label_click();
    virtual void on_label_released();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void startMove();
    QLabel *m_closeLabel = nullptr;
    QList<QWidget *> m_dragAreas;
};
