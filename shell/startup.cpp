/*
 * Runs the program's start-up in a fixed order: the windowing platform is set before the
 * application object exists, application-wide settings right after, then runStartup waits on the
 * splash window's connection flags, falls back to the connection dialog, asks for a login and
 * opens the main window. Each dialog lives in its own block, so it is destroyed before the next
 * step, and a refused step returns 0 without entering the event loop.
 */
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
#include <QLibraryInfo>
#include <QPalette>
#include <QThread>
#include <QTranslator>

void prepareWindowingEnvironment(const char *argv0) {
#if defined(Q_OS_LINUX)
    // Frameless windows are placed by the program, which Wayland does not
    // honour; a platform chosen by the user (or a test) is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Q_UNUSED(argv0);
#elif defined(Q_OS_WIN)
    // The platform plugins are looked for in a "platforms" folder beside the program's resolved
    // path.
    const QString program = QFileInfo(QString::fromLocal8Bit(argv0)).canonicalFilePath();
    const QString dir = QFileInfo(program).absolutePath();
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QDir(dir).filePath(QStringLiteral("platforms")).toLocal8Bit());
#else
    Q_UNUSED(argv0);
#endif
}

QString programTitle() { return QStringLiteral("Varnek图书馆自动化管理系统"); }

bool prepareApplication(QApplication &app) {
    // Window titles and the window list name the program, not its file.
    QGuiApplication::setApplicationDisplayName(programTitle());
    // The style sheets' grey for placeholder text; Qt 6.4 style sheets cannot
    // set it, the palette can.
    QPalette palette = app.palette();
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    app.setPalette(palette);

    auto *translator = new QTranslator(&app);
    const QString name = QStringLiteral("qtbase_zh_CN");
    // Qt's own translation folder is tried first; the "translations" folder beside the program
    // only when that load fails.
    const bool found = translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
                       translator->load(name, QDir(QCoreApplication::applicationDirPath())
                                                  .filePath(QStringLiteral("translations")));
    if (found && QCoreApplication::installTranslator(translator))
        return true;
    guf_function::logErr(QStringLiteral("Qt的中文翻译文件没有找到：") + name);
    // The translator was never installed, so it is deleted here rather than kept until the
    // application object goes.
    delete translator;
    return false;
}

int runStartup(QApplication &app) {
    bool connected = false;
    {
        w_logo logo;
        logo.show();
        logo.lb_connect_suc = false;
        logo.lb_connect_finished = false;
        // Events are processed every 200 ms until the splash reports success or that its attempt
        // finished; finished without success falls through to the connection dialog.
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
    // A non-zero startupFailure becomes the exit code before the window is ever shown.
    if (mainWindow.startupFailure != 0)
        return mainWindow.startupFailure;
    mainWindow.show();
    mainWindow.setStatusText(location, user);
    return app.exec();
}
