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
#include <QLayout>
#include <QLibraryInfo>
#include <QPalette>
#include <QScreen>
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
    const QString program = QFileInfo(QString::fromLocal8Bit(argv0)).canonicalFilePath();
    const QString dir = QFileInfo(program).absolutePath();
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QDir(dir).filePath(QStringLiteral("platforms")).toLocal8Bit());
#else
    Q_UNUSED(argv0);
#endif
}

namespace {

// A window of fixed size never cuts its contents off: when it is shown, a
// fixed size smaller than what its layout needs in the current font (Chinese
// captions run taller and wider than the sizes the forms were drawn for)
// grows to that need, as far as the screen's free area allows; it never
// shrinks below the size it was given.
class FixedSizeFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            fit(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void fit(QWidget *w) {
        if (!w->isWindow() || !w->layout() || w->minimumSize() != w->maximumSize())
            return;
        QLayout *layout = w->layout();
        layout->activate();
        QSize want = layout->totalMinimumSize();
        if (layout->hasHeightForWidth())
            want.setHeight(qMax(want.height(), layout->totalHeightForWidth(qMax(want.width(), w->width()))));
        if (QScreen *screen = w->screen())
            want = want.boundedTo(screen->availableGeometry().size());
        const QSize need = w->size().expandedTo(want);
        if (need != w->size())
            w->setFixedSize(need);
    }
};

}  // namespace

QString programTitle() { return QStringLiteral("Varnek图书馆自动化管理系统"); }

bool prepareApplication(QApplication &app) {
    // Window titles and the window list name the program, not its file.
    QGuiApplication::setApplicationDisplayName(programTitle());
    // The style sheets' grey for placeholder text; Qt 6.4 style sheets cannot
    // set it, the palette can.
    QPalette palette = app.palette();
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    app.setPalette(palette);

    app.installEventFilter(new FixedSizeFitter(&app));

    auto *translator = new QTranslator(&app);
    const QString name = QStringLiteral("qtbase_zh_CN");
    const bool found = translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
                       translator->load(name, QDir(QCoreApplication::applicationDirPath())
                                                  .filePath(QStringLiteral("translations")));
    if (found && QCoreApplication::installTranslator(translator))
        return true;
    guf_function::logErr(QStringLiteral("Qt的中文翻译文件没有找到：") + name);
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
