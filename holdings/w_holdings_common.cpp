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

MSSQL *mainDatabase(QWidget *mainParent)
{
    auto *ctx = dynamic_cast<w_MainContext *>(mainParent);
    return ctx ? ctx->context_main_ms() : nullptr;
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

}  // namespace holdings_ui
