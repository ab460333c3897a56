#pragma once
// A second private MariaDB server of a test's own, in a folder under the build
// folder (scripts/lib/common.sh starts and stops it), for cases that stop and
// start a server: stopped whatever the test's outcome (scripts/test also stops
// it, should the test die first). Each test has a folder of its own, so that
// tests running at the same time never share one.
//
//   OwnServer server(QStringLiteral(VK_BUILD_DIR "/testdb-restart"), QStringLiteral("vktest-restart"));
//   QVERIFY2(server.start().isEmpty(), ...);   // "": started; else the script's output
//   DbConnectParams p = server.params();
#include "commonpack/dbclient.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <memory>

namespace vktest {

class OwnServer {
public:
    // dir: the server's folder; password: of the account "vkadmin".
    OwnServer(const QString &dir, const QString &password);
    ~OwnServer();
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    // Whether a MariaDB server program is installed here.
    static bool available();

    // Starts the server (or reuses it, when it runs): on `wanted`, or on a
    // free port of a range that the project's scripts do not search first, so
    // that another server started meanwhile does not take it while this one
    // is stopped. Empty when it runs, else the script's output.
    QString start(const QString &wanted = QString());
    // Stops the server and waits until it is gone. Empty when it stopped.
    QString stop();
    // Starts the server again on its port in the background; finishStart()
    // waits for it (empty when it runs).
    void startInBackground();
    QString finishStart();

    // Stops the server's process where it stands (SIGSTOP), as a server that
    // froze: connections stay open and nothing answers; thaw() lets it go on
    // (SIGCONT; also done at the end). False when there is no process.
    bool freeze();
    bool thaw();

    QString port() const { return m_port; }
    // The account "vkadmin" on 127.0.0.1 and the port, no database chosen.
    DbConnectParams params() const;

private:
    QString m_dir;
    QString m_password;
    QString m_port;
    bool m_started = false;
    bool m_frozen = false;
    std::unique_ptr<QProcess> m_background;
};

// Points the test database support (VK_TEST_DB_*: TestDb, the libraries made
// on it) at another server, such as an OwnServer, while it lives.
class OwnServerEnvironment {
public:
    explicit OwnServerEnvironment(const DbConnectParams &p)
    {
        set("VK_TEST_DB_HOST", p.host);
        set("VK_TEST_DB_PORT", p.port);
        set("VK_TEST_DB_USER", p.user);
        set("VK_TEST_DB_PASSWORD", p.password);
    }
    ~OwnServerEnvironment()
    {
        for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it)
            qputenv(it.key().constData(), it.value());
    }
    OwnServerEnvironment(const OwnServerEnvironment &) = delete;
    OwnServerEnvironment &operator=(const OwnServerEnvironment &) = delete;

private:
    void set(const char *name, const QString &value)
    {
        m_saved.insert(name, qgetenv(name));
        qputenv(name, value.toUtf8());
    }
    QMap<QByteArray, QByteArray> m_saved;
};

}  // namespace vktest
