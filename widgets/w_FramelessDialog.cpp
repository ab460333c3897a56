/*
 * A base for frameless dialogs. setupChrome() removes the window frame and installs the dialog as
 * event filter on the close label and the drag areas. eventFilter() then turns presses there into
 * the label's pressed look, a close on release, or a system move. setupFrame() applies the shared
 * style sheet, the fixed size and the title font. done() and closeEvent() route every way of
 * closing through onClosing(), where subclasses save what they remember.
 */
#include "widgets/w_FramelessDialog.h"

#include "commonpack/guf_def.h"
#include "widgets/fixedsize.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

namespace {

const QString kCloseNormal = QStringLiteral(
    "QLabel#label_close{border-image: url(:/reader_ctl/icons/close_normal.png);}"
    "QLabel#label_close:hover{background-color: rgb(245, 244, 254);}");
const QString kClosePressed = QStringLiteral(
    "QLabel#label_close{border-image: url(:/reader_ctl/icons/close_normal.png);"
    "background-color: rgb(224, 219, 252);}");

}  // namespace

w_FramelessDialog::w_FramelessDialog(QWidget *parent) : QDialog(parent)
{
    fitFixedSizeWhenShown(this);
}

void w_FramelessDialog::setupChrome(QLabel *closeLabel, const QList<QWidget *> &dragAreas)
{
    // Changing window flags hides a window that is already shown, so this belongs in setup, before
    // the dialog is shown.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_closeLabel = closeLabel;
    m_dragAreas = dragAreas;
    if (m_closeLabel)
        m_closeLabel->installEventFilter(this);
    for (QWidget *w : m_dragAreas)
        w->installEventFilter(this);
}

void w_FramelessDialog::setupFrame(QLabel *titleLabel, const QString &windowTitle, QSize fixedSize)
{
    guf_function::set_Qss_UI(this, QStringLiteral(":/resqss/themes/style01_light_Dialog.qss"));
    // An empty fixedSize (the default) freezes the form's current size.
    setFixedSize(fixedSize.isEmpty() ? size() : fixedSize);
    setWindowTitle(windowTitle);
    if (titleLabel) {
        QFont titleFont = titleLabel->font();
        titleFont.setPointSize(guf_function::get_os_name() == QLatin1String("macos") ? 19 : 16);
        titleLabel->setFont(titleFont);
    }
}

void w_FramelessDialog::on_label_click()
{
    if (m_closeLabel)
        m_closeLabel->setStyleSheet(kClosePressed);
}

void w_FramelessDialog::on_label_released()
{
    if (m_closeLabel)
        m_closeLabel->setStyleSheet(kCloseNormal);
    // The look is restored first, so a dialog reused after closing shows a normal close label.
    close();
}

void w_FramelessDialog::startMove()
{
    if (windowHandle())
        windowHandle()->startSystemMove();
}

bool w_FramelessDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (m_closeLabel && watched == m_closeLabel) {
        if (event->type() == QEvent::MouseButtonPress) {
            on_label_click();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            // Released outside the label: only the look goes back.
            const auto *me = static_cast<QMouseEvent *>(event);
            // The position is in the label's own coordinates, so testing against rect() tells
            // whether the release was on the label.
            if (m_closeLabel->rect().contains(me->position().toPoint()))
                on_label_released();
            else
                m_closeLabel->setStyleSheet(kCloseNormal);
            // Both press and release are consumed, so nothing further reacts to clicks on the
            // close label.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress && m_dragAreas.contains(qobject_cast<QWidget *>(watched))) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            startMove();
            return true;   // one move per press, not one more from each parent
        }
    }
    return QDialog::eventFilter(watched, event);
}

void w_FramelessDialog::mousePressEvent(QMouseEvent *event)
{
    // The press still goes on to QDialog afterwards.
    if (m_movesFromBackground && event->button() == Qt::LeftButton)
        startMove();
    QDialog::mousePressEvent(event);
}

// Every close of a shown dialog ends in done(): Esc and 取消 reject, OK
// accepts, close() and the window system go through closeEvent to reject().
void w_FramelessDialog::done(int result)
{
    // onClosing runs before QDialog::done hides the dialog and ends exec().
    onClosing();
    QDialog::done(result);
}

void w_FramelessDialog::closeEvent(QCloseEvent *event)
{
    // A dialog that is not shown closes without done().
    if (!isVisible())
        onClosing();
    QDialog::closeEvent(event);
}
