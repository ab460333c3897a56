#include "shell/startup.h"

#include "commonpack/guf_def.h"
#include "shell/shellservices.h"
#include "shell/w_conn.h"
#include "shell/w_login.h"
#include "shell/w_logo.h"
#include "shell/w_main.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

void prepareWindowingEnvironment(const char *argv0) {
#if defined(Q_OS_LINUX)
    // Frameless windows are placed by the program, which Wayland does not
    // honour; a platform chosen by the user (or a test) is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Q_UNUSED(argv0);
#elif defined(Q_OS_WIN)
    const QString program = QFileInfo(QString::fromLocal8Bit(argv0)).canonicalFilePath();
    const QString dir = QFileInfo(program).absolutePath();
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QDir(dir).filePath(QStringLiteral("platforms")).toLocal8Bit());
#else
    Q_UNUSED(argv0);
#endif
}

int runStartup(QApplication &app) {
    bool connected = false;
    {
        w_logo logo;
        logo.show();
        logo.lb_connect_suc = false;
        logo.lb_connect_finished = false;
        while (!logo.lb_connect_suc && !logo.lb_connect_finished) {
            QThread::msleep(200);
            QCoreApplication::processEvents();
        }
        connected = logo.lb_connect_suc;
        logo.close();
    }
    if (!connected) {
        w_conn conn;
        shellsvc::runDialog(&conn);
        if (!conn.lb_connect_suc)
            return 0;
    }
    QString user, location;
    {
        w_login login(true);
        shellsvc::runDialog(&login);
        if (!login.loginFlag)
            return 0;
        user = login.loginUserName;
        location = login.CurrentGcdID;
    }
    w_main mainWindow(user);
    if (mainWindow.startupFailure != 0)
        return mainWindow.startupFailure;
    mainWindow.show();
    mainWindow.setStatusText(location, user);
    return app.exec();
}
