/*
 * Shows a frameless splash and, two seconds after construction, makes one test connection through
 * MSSQL. lb_connect_suc holds the outcome, and lb_connect_finished turns true only once the
 * attempt, including any error box, is over, so a caller can poll both flags.
 */
#include "shell/w_logo.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "shell/shellservices.h"
#include "shell/startup.h"
#include "widgets/fixedsize.h"

#include <QCloseEvent>
#include <QTimerEvent>

w_logo::w_logo() {
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    // The window list names the program while the splash is up.
    setWindowTitle(programTitle());
    setFixedSize(size());
    fitFixedSizeWhenShown(this);
    guf_function::center(this);
    // The id lets timerEvent ignore other timers; it is reset to 0 once the single attempt is
    // done.
    timer = startTimer(2000);
}

void w_logo::timerEvent(QTimerEvent *event) {
    if (event->timerId() != timer)
        return;
    try {
        lb_connect_suc = true;
        lb_connect_finished = false;
        std::shared_ptr<DbConnection> conn;
        try {
            MSSQL ms;
            conn = ms.GetConnect();
        } catch (const std::exception &e) {
            msgBox(QStringLiteral("错误"),
                   QStringLiteral("logo窗口测试连接数据库失败！") + shellsvc::errorText(e),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical);
            lb_connect_suc = false;
        }
        // The connection only proves that the settings work, so it is closed at once; a close
        // error is only logged.
        if (conn) {
            try {
                conn->close();
            } catch (const std::exception &e) {
                guf_function::logErr(e);
            }
        }
    } catch (...) {
        lb_connect_suc = false;
        guf_function::logErr(QStringLiteral("logo窗口测试连接数据库失败！"));
    }
    // Killing the timer here limits the splash to one attempt, whatever the outcome.
    killTimer(timer);
    timer = 0;
    lb_connect_finished = true;
}

void w_logo::closeEvent(QCloseEvent *event) {
    event->accept();
}
