// The update check against an in-process HTTP server on 127.0.0.1.
#include "commonpack/guf_son_cls.h"
#include "shell/updatecheck.h"
#include "tests/cataloguing/fakehttp.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// Answers every request with one canned reply (or never, when silent).
class FakeUpdateServer : public QObject {
public:
    // Listens on a free local port (port 0 lets the system choose). Each accepted socket gets a
    // handler that gathers bytes until the blank line ending the request head, records the request
    // target, and then answers once unless silent is set.
    FakeUpdateServer() {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    // Bytes may arrive over several readyRead signals, so the per-socket buffer
                    // keeps what came before; without it, a head split across packets would never
                    // be recognised.
                    m_buffer[s] += s->readAll();
                    if (!m_buffer[s].contains("\r\n\r\n"))
                        return;
                    // The request line has the form "METHOD target HTTP/1.1", so the second
                    // space-separated word is the target. For example, "GET
                    // /appupdate/20250326/101 HTTP/1.1" yields "/appupdate/20250326/101", and
                    // value(1) gives an empty string when there is no space.
                    const QByteArray first = m_buffer[s].left(m_buffer[s].indexOf("\r\n"));
                    paths << QString::fromLatin1(first.split(' ').value(1));
                    // A silent server reads and records the request but never replies, so the
                    // client can only stop at its own deadline.
                    if (silent)
                        return;
                    // Content-Length is the byte size of body. Connection: close, together with
                    // the disconnect below, ends the exchange so the client does not wait for
                    // more.
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n"
                                     "Content-Type: application/json\r\nContent-Length: " +
                                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                    s->write(out);
                    s->disconnectFromHost();
                });
            }
        });
    }
    // Built from the port the server actually obtained, so parallel runs do not collide on a fixed
    // port.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Set by a test before the request: status and body form the reply, silent suppresses it, and
    // paths collects each request target in arrival order.
    int status = 200;
    QByteArray body;
    bool silent = false;
    QStringList paths;

private:
    QTcpServer m_server;
    // Keyed by socket pointer; entries are kept for the server's lifetime.
    QHash<QTcpSocket *, QByteArray> m_buffer;
};
}  // namespace

class tst_shell_update : public QObject {
    Q_OBJECT
private slots:
    // Every test starts with empty records and installs hooks. Notices are recorded instead of
    // shown, every question is answered Yes, and opening a link records it and reports success, so
    // no window or browser appears.
    void init() {
        m_boxes.clear();
        m_questions.clear();
        m_opened.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r.text; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            m_questions << r.text;
            return QMessageBox::Yes;
        });
        UpdateCheck::setUrlOpener([this](const QUrl &u) {
            m_opened << u.toString();
            return true;
        });
    }
    // The hooks capture this object's lists, so they are removed before the next test installs
    // fresh ones.
    void cleanup() {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
        UpdateCheck::clearUrlOpener();
    }

    // The base ends in a slash, yet the expected address has a single slash before the path, so
    // the path is joined without doubling it.
    void requestPath() {
        UpdateCheck check(QStringLiteral("http://update.example.invalid:8001/"));
        QCOMPARE(check.requestUrl().toString(), QStringLiteral("http://update.example.invalid:8001/appupdate/20250326/101"));
    }

    // Each row pairs one server reply with what the user should meet: at most one notice, one
    // question and one opened address.
    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("box");        // expected notice, empty when none
        QTest::addColumn<QString>("question");   // expected question, empty when none
        QTest::addColumn<QString>("opened");     // address handed to the browser

        // The expected question names the host of the download address; a non-empty note follows
        // it on a new line, as the second row shows.
        const QString ask = QStringLiteral("检测到更新版本，是否立即打开下载页面？（dl.example.test）");
        QTest::newRow("update, no note") << 200
            << QByteArray("{\"success\":\"1\",\"ls_updateUrl\":\"http://dl.example.test/new\",\"ls_tips\":\"\"}")
            << QString() << ask << QStringLiteral("http://dl.example.test/new");
        QTest::newRow("update true with note") << 200
            << QByteArray("{\"success\":true,\"ls_updateUrl\":\"https://dl.example.test/n\",\"ls_tips\":\"修复若干问题\"}")
            << QString() << ask + QStringLiteral("\n修复若干问题") << QStringLiteral("https://dl.example.test/n");
        QTest::newRow("update number 1, null note") << 200
            << QByteArray("{\"success\":1,\"ls_updateUrl\":\"http://dl.example.test/x\",\"ls_tips\":null}")
            << QString() << ask << QStringLiteral("http://dl.example.test/x");
        QTest::newRow("no update 0") << 200
            << QByteArray("{\"success\":\"0\",\"ls_updateUrl\":\"\",\"ls_tips\":\"\"}")
            << QStringLiteral("当前未检测到更新版本！") << QString() << QString();
        QTest::newRow("no update false") << 200
            << QByteArray("{\"success\":false,\"ls_updateUrl\":\"\",\"ls_tips\":\"\"}")
            << QStringLiteral("当前未检测到更新版本！") << QString() << QString();
        // Only "1", 1 and true count as an update; the string "true" is treated like "0" and
        // false.
        QTest::newRow("text true is no update") << 200
            << QByteArray("{\"success\":\"true\",\"ls_updateUrl\":\"http://dl.example.test/x\",\"ls_tips\":\"\"}")
            << QStringLiteral("当前未检测到更新版本！") << QString() << QString();
        // A reply without ls_tips is reported as a connection failure, whereas a null ls_tips is
        // accepted, as the row above shows.
        QTest::newRow("missing ls_tips") << 200
            << QByteArray("{\"success\":\"1\",\"ls_updateUrl\":\"http://dl.example.test/x\"}")
            << QStringLiteral("更新服务器连接失败！") << QString() << QString();
        QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>")
            << QStringLiteral("更新服务器连接失败！") << QString() << QString();
        // A download address with a file or script scheme is refused, reported as a connection
        // failure, and nothing is opened.
        QTest::newRow("file address refused") << 200
            << QByteArray("{\"success\":\"1\",\"ls_updateUrl\":\"file:///etc/passwd\",\"ls_tips\":\"\"}")
            << QStringLiteral("更新服务器连接失败！") << QString() << QString();
        QTest::newRow("program address refused") << 200
            << QByteArray("{\"success\":\"1\",\"ls_updateUrl\":\"javascript:alert(1)\",\"ls_tips\":\"\"}")
            << QStringLiteral("更新服务器连接失败！") << QString() << QString();
        // For an error status, the notice carries the detail field; without one, a fixed
        // unknown-error text is used.
        QTest::newRow("404 with detail") << 404 << QByteArray("{\"detail\":\"版本不存在\"}")
            << QStringLiteral("错误信息: 版本不存在") << QString() << QString();
        QTest::newRow("500 without detail") << 500 << QByteArray("{\"error\":1}")
            << QStringLiteral("错误信息: 未知错误") << QString() << QString();
    }
    // run is expected to finish its request before returning, because the recorded lists are
    // compared right after it.
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, box);
        QFETCH(QString, question);
        QFETCH(QString, opened);
        FakeUpdateServer server;
        server.status = status;
        server.body = body;
        UpdateCheck(server.base()).run(nullptr);
        // Exactly one request is made, and it goes to the versioned path.
        QCOMPARE(server.paths, QStringList{QStringLiteral("/appupdate/20250326/101")});
        QCOMPARE(m_boxes, box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(m_questions, question.isEmpty() ? QStringList() : QStringList{question});
        QCOMPARE(m_opened, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    // Answering No opens nothing and shows no further notice.
    void answerNoOpensNothing() {
        setQuestionAnswerer([](const MsgBoxRecord &) { return QMessageBox::No; });
        FakeUpdateServer server;
        server.body = "{\"success\":\"1\",\"ls_updateUrl\":\"http://dl.example.test/x\",\"ls_tips\":\"\"}";
        UpdateCheck(server.base()).run(nullptr);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_boxes.isEmpty());
    }

    void noAnswerTimesOut() {
        FakeUpdateServer server;
        server.silent = true;
        QElapsedTimer t;
        t.start();
        // The second constructor argument is the deadline; the loose 9000 bound tolerates slow
        // machines.
        UpdateCheck(server.base(), 500).run(nullptr);
        QVERIFY(t.elapsed() < 9000);   // within the 500 ms asked for, not the default 10 s
        QCOMPARE(m_boxes, QStringList{QStringLiteral("请求异常，更新服务器连接失败！")});
    }

    // The answer is outside input: read within the reply cap and the one
    // deadline, redirects included; a transfer cut short is a failed request.
    void answersWithinTheCap_data() {
        QTest::addColumn<qint64>("streamBytes");   // an answer of this many bytes ...
        QTest::addColumn<qint64>("announced");     // ... announced so (-1: ends by closing)
        QTest::addColumn<QByteArray>("raw");       // else this whole answer
        QTest::addColumn<QString>("box");
        const QByteArray json = "{\"success\":\"0\",\"ls_updateUrl\":\"\",\"ls_tips\":\"\"}";
        const qint64 mib = 1024 * 1024;
        // Rows with streamBytes send that many bytes, and announced -1 means no Content-Length.
        // Both huge rows must fail while the server stays under 64 MiB sent, so the client has to
        // stop reading early.
        QTest::newRow("256 MiB, no length") << 256 * mib << qint64(-1) << QByteArray()
                                            << QStringLiteral("请求异常，更新服务器连接失败！");
        QTest::newRow("600 MiB announced") << 600 * mib << 600 * mib << QByteArray()
                                           << QStringLiteral("请求异常，更新服务器连接失败！");
        // Content-Length promises 100 bytes, but only 30 arrive before the close; a truncated
        // reply counts as a failed request rather than partial JSON.
        QTest::newRow("closed at half its length")
            << qint64(0) << qint64(0) << fakehttp::head(200, {"Content-Length: 100"}) + json.left(30)
            << QStringLiteral("请求异常，更新服务器连接失败！");
        // A gzip-coded reply is refused, even though it is short.
        QTest::newRow("gzip coded") << qint64(0) << qint64(0)
            << fakehttp::head(200, {"Content-Encoding: gzip", "Content-Length: 10"}) + QByteArray::fromHex("1f8b0800000000000003")
            << QStringLiteral("请求异常，更新服务器连接失败！");
        // The 302 to /final is followed; raw applies only to other targets, so /final serves the
        // plain JSON and the result is "no update".
        QTest::newRow("redirected, then whole")
            << qint64(0) << qint64(0) << fakehttp::head(302, {"Location: /final", "Content-Length: 0"})
            << QStringLiteral("当前未检测到更新版本！");
        // An endless stream after a redirect must still hit the cap, so the limit holds across
        // redirects too.
        QTest::newRow("redirected to 256 MiB")
            << 256 * mib << qint64(-1) << fakehttp::head(302, {"Location: /final", "Content-Length: 0"})
            << QStringLiteral("请求异常，更新服务器连接失败！");
    }
    void answersWithinTheCap() {
        QFETCH(qint64, streamBytes);
        QFETCH(qint64, announced);
        QFETCH(QByteArray, raw);
        QFETCH(QString, box);
        // The handler chooses by row: raw for any target other than /final, a stream when
        // streamBytes is positive, otherwise a small JSON. Checking the /final target keeps
        // redirect rows from looping.
        fakehttp::Server server([&](const fakehttp::Request &req) {
            fakehttp::Response r;
            r.contentType = "application/json";
            if (!raw.isEmpty() && req.target != "/final") {
                r.raw = raw;
            } else if (streamBytes > 0) {
                r.streamBytes = streamBytes;
                r.announcedLength = announced;
            } else {
                r.body = "{\"success\":\"0\",\"ls_updateUrl\":\"\",\"ls_tips\":\"\"}";
            }
            return r;
        });
        UpdateCheck(server.url(QString()), 20000).run(nullptr);
        QCOMPARE(server.requests.first().target, QByteArray("/appupdate/20250326/101"));
        QCOMPARE(m_boxes, QStringList{box});
        QVERIFY(m_questions.isEmpty());
        // streamed counts the bytes actually sent; staying under 64 MiB shows the client dropped
        // the connection long before the stream ended.
        QVERIFY2(server.streamed < 64 * 1024 * 1024, qPrintable(QString::number(server.streamed)));
    }

    // Finds a port that was free, then closes the listener as probe leaves the block, so the
    // connection should be refused and reported within the 2 s deadline.
    void serverUnreachable() {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        UpdateCheck(QStringLiteral("http://127.0.0.1:%1").arg(port), 2000).run(nullptr);
        QCOMPARE(m_boxes, QStringList{QStringLiteral("请求异常，更新服务器连接失败！")});
    }

private:
    // Texts collected by the hooks installed in init; they are cleared before each test.
    QStringList m_boxes, m_questions, m_opened;
};

QTEST_MAIN(tst_shell_update)
#include "tst_shell_update.moc"
