#include "holdings/w_holdings_common.h"

#include "commonpack/guf_def.h"
#include "widgets/w_maincontext.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

namespace holdings_ui {

namespace {

const char *kCloseNormal =
    "QLabel#label_close{border-image: url(:/reader_ctl/icons/close_normal.png);}"
    "QLabel#label_close:hover{background-color: rgb(245, 244, 254);}";
const char *kClosePressed =
    "QLabel#label_close{border-image: url(:/reader_ctl/icons/close_normal.png);"
    "background-color: rgb(224, 219, 252);}";

class CloseLabelFilter : public QObject {
public:
    CloseLabelFilter(QDialog *dialog, QLabel *label) : QObject(dialog), m_dialog(dialog), m_label(label) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label) {
            if (event->type() == QEvent::MouseButtonPress) {
                m_label->setStyleSheet(QString::fromLatin1(kClosePressed));
                return true;
            }
            if (event->type() == QEvent::MouseButtonRelease) {
                m_label->setStyleSheet(QString::fromLatin1(kCloseNormal));
                m_dialog->close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog *m_dialog;
    QLabel *m_label;
};

}  // namespace

std::shared_ptr<MSSQL> mainDatabase(QWidget *mainParent)
{
    w_MainContext *ctx = w_MainContext::of(mainParent);
    return ctx ? ctx->mainMs() : nullptr;
}

void bindCloseLabel(QDialog *dialog, QLabel *label)
{
    label->installEventFilter(new CloseLabelFilter(dialog, label));
}

void moveByMouse(QWidget *window, QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && window->windowHandle())
        window->windowHandle()->startSystemMove();
}

int titlePointSize()
{
    return guf_function::get_os_name() == QLatin1String("macos") ? 19 : 16;
}

void setUpSequenceDialog(QDialog *dialog, QLabel *titleLabel, QLabel *closeLabel, const QString &windowTitle)
{
    guf_function::set_Qss_UI(dialog, QStringLiteral(":/resqss/themes/style01_light_Dialog.qss"));
    dialog->setFixedSize(586, 453);
    dialog->setWindowTitle(windowTitle);
    dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSize(titlePointSize());
    titleLabel->setFont(titleFont);
    bindCloseLabel(dialog, closeLabel);
}

void showNextThree(QLabel *first, QLabel *second, QLabel *third, const QString &head, const QString &value)
{
    const QString next = guf_function::guf_GetNextSN(value);
    first->setText(QStringLiteral("当前第一条书架位置编号： ") + head + value);
    second->setText(QStringLiteral("后续第二条书架位置编号： ") + head + next);
    third->setText(QStringLiteral("后续第三条书架位置编号： ") + head + guf_function::guf_GetNextSN(next));
}

}  // namespace holdings_ui
