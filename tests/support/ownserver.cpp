#include "ownserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <signal.h>

namespace vktest {

namespace {

// The steps of the project's server script (scripts/lib/common.sh), run with
// the server folder, the password and a port as $2, $3 and $4.
QStringList scriptArguments(const QString &steps, const QString &dir, const QString &password, const QString &port)
{
    return {QStringLiteral("-c"), QStringLiteral("set -e; source \"$1/scripts/lib/common.sh\"; ") + steps,
            QStringLiteral("vk"), QStringLiteral(VK_SOURCE_DIR), dir, password, port};
}

bool runScript(const QStringList &arguments, QString *output)
{
    QProcess bash;
    bash.setProcessChannelMode(QProcess::MergedChannels);
    bash.start(QStringLiteral("bash"), arguments);
    const bool done = bash.waitForFinished(300000);
    *output = QString::fromUtf8(bash.readAll());
    return done && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
}

const QString kStartSteps = QStringLiteral("vk_db_start \"$2\" \"$3\" \"$4\"; echo \"port=$VK_DB_PORT\"");

}  // namespace

OwnServer::OwnServer(const QString &dir, const QString &password) : m_dir(dir), m_password(password)
{
}

OwnServer::~OwnServer()
{
    if (m_frozen)
        thaw();
    if (m_background)
        finishStart();
    if (m_started)
        stop();
}

bool OwnServer::available()
{
    QString out;
    return runScript(scriptArguments(QStringLiteral("vk_mariadbd >/dev/null"), QString(), QString(), QString()), &out);
}

QString OwnServer::start(const QString &wanted)
{
    // Without a wanted port, the first free one from a port far above where
    // the scripts search (from 23306 up), picked by the process id, so that
    // the test's servers keep clear of them. The port stays claimed for this
    // server while it is stopped (scripts/lib/common.sh), so that no other
    // private server takes it before the server starts again.
    const qint64 from = 24000 + QCoreApplication::applicationPid() % 6000;
    QString out;
    if (!runScript(scriptArguments(QStringLiteral("VK_DB_PORT_FROM=%1 ").arg(from) + kStartSteps, m_dir, m_password, wanted),
                   &out))
        return out;
    m_started = true;
    m_port = QRegularExpression(QStringLiteral("port=(\\d+)")).match(out).captured(1);
    // A server asked back on its port that came up on another would leave
    // the test talking to whatever holds the old one.
    return m_port.isEmpty() || (!wanted.isEmpty() && m_port != wanted) ? out : QString();
}

QString OwnServer::stop()
{
    QString out;
    m_started = !runScript(scriptArguments(QStringLiteral("vk_db_stop \"$2\""), m_dir, m_password, m_port), &out);
    return m_started ? out : QString();
}

namespace {

pid_t serverProcess(const QString &dir)
{
    QFile f(dir + QStringLiteral("/mysqld.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().trimmed().toLongLong());
}

// Whether every thread of the process has stopped. SIGSTOP is sent at once
// but taken by each thread when it next runs: on a loaded machine a thread
// may still answer a statement or two after kill() returned.
bool allThreadsStopped(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return false;
    for (const QString &tid : threads) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;   // a thread that ended meanwhile
        // "tid (name) state ...": the state follows the name's closing bracket.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
            return false;
    }
    return true;
}

}  // namespace

bool OwnServer::freeze()
{
    const pid_t pid = serverProcess(m_dir);
    m_frozen = pid > 0 && ::kill(pid, SIGSTOP) == 0;
    if (!m_frozen)
        return false;
    // Frozen means nothing answers from here on: wait until no thread runs.
    QElapsedTimer waited;
    waited.start();
    while (!allThreadsStopped(pid)) {
        if (waited.elapsed() > 60000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

bool OwnServer::thaw()
{
    const pid_t pid = serverProcess(m_dir);
    const bool done = pid > 0 && ::kill(pid, SIGCONT) == 0;
    if (done)
        m_frozen = false;
    return done;
}

void OwnServer::startInBackground()
{
    m_background = std::make_unique<QProcess>();
    m_background->setProcessChannelMode(QProcess::MergedChannels);
    m_background->start(QStringLiteral("bash"), scriptArguments(kStartSteps, m_dir, m_password, m_port));
    m_started = true;   // stopped at the end, whatever the start's outcome
}

QString OwnServer::finishStart()
{
    if (!m_background)
        return QStringLiteral("no start under way");
    const bool done = m_background->waitForFinished(300000);
    const QString out = QString::fromUtf8(m_background->readAll());
    const bool ok = done && m_background->exitStatus() == QProcess::NormalExit && m_background->exitCode() == 0;
    m_background.reset();
    if (!ok)
        return out;
    const QString port = QRegularExpression(QStringLiteral("port=(\\d+)")).match(out).captured(1);
    return port == m_port ? QString() : out;
}

DbConnectParams OwnServer::params() const
{
    DbConnectParams p;
    p.type = QStringLiteral("MySql");
    p.host = QStringLiteral("127.0.0.1");
    p.port = m_port;
    p.user = QStringLiteral("vkadmin");
    p.password = m_password;
    return p;
}

}  // namespace vktest
