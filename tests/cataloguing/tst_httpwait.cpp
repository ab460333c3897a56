// The capped wait for one outside reply: only a reply that arrived whole
// counts (a transfer cut short or in a coding that was not asked for fails),
// HTTP error statuses are replies like any other, and redirects, when
// followed, stay within the same deadline and cap.
#include "cataloguing/httpwait.h"
#include "fakehttp.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// "hello" in gzip, and a gzip stream whose data does not inflate.
const QByteArray kGzipHello = QByteArray::fromHex("1f8b08000000000002ffcb48cdc9c9070086a6103605000000");
const QByteArray kGzipBroken = QByteArray::fromHex("1f8b08000000000002ff") + QByteArray(200000, '\x55');

QByteArray withLength(int status, const QByteArray &body, qsizetype announced = -1,
                      const QList<QByteArray> &more = {})
{
    QList<QByteArray> lines = more;
    lines << "Content-Length: " + QByteArray::number(announced < 0 ? body.size() : announced);
    return fakehttp::head(status, lines) + body;
}

}  // namespace

class TestHttpWait : public QObject {
    Q_OBJECT
private slots:
    void transfers_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");   // of a whole reply
        QTest::addColumn<QString>("error");     // part of the error text of a failed one (empty: any)

        const QByteArray half(50000, 'x');
        const QByteArray chunked = fakehttp::head(200, {"Transfer-Encoding: chunked"});

        QTest::newRow("whole") << withLength(200, "hello") << true << 200 << QByteArray("hello") << QString();
        QTest::newRow("no length, ends by closing") << fakehttp::head(200, {}) + half << true << 200 << half << QString();
        QTest::newRow("chunked, whole") << chunked + "5\r\nhello\r\n0\r\n\r\n" << true << 200 << QByteArray("hello")
                                        << QString();
        // HTTP error statuses are replies: their callers read them as before.
        QTest::newRow("404 whole") << withLength(404, "gone") << true << 404 << QByteArray("gone") << QString();
        QTest::newRow("500 whole (a SOAP fault)") << withLength(500, "fault") << true << 500 << QByteArray("fault")
                                                  << QString();
        QTest::newRow("418 whole") << withLength(418, "tea") << true << 418 << QByteArray("tea") << QString();
        QTest::newRow("redirect returned") << withLength(302, "", -1, {"Location: http://127.0.0.1:1/x"}) << true
                                           << 302 << QByteArray() << QString();
        // A transfer that broke off is no reply, whatever its status. (Qt
        // reports the connection closed, or takes the close as the end of
        // the body, which then falls short of its announced length.)
        QTest::newRow("200 closed at half its length") << withLength(200, half, 100000) << false << 0 << QByteArray()
                                                      << QString();
        QTest::newRow("404 closed at half its length") << withLength(404, half, 100000) << false << 0 << QByteArray()
                                                      << QString();
        QTest::newRow("500 closed at half its length") << withLength(500, half, 100000) << false << 0 << QByteArray()
                                                      << QString();
        // Whole chunks under a longer announced length: Qt reads the body by
        // its chunks and reports nothing; the announced length tells.
        QTest::newRow("chunks under a longer length")
            << fakehttp::head(200, {"Content-Length: 100", "Transfer-Encoding: chunked"}) + "5\r\nhello\r\n0\r\n\r\n"
            << false << 0 << QByteArray() << QStringLiteral("应答不完整(收到5字节，应为100字节)");
        // Only the identity coding is asked for: a coded body is refused, as
        // one that would not decode.
        QTest::newRow("gzip body") << withLength(200, kGzipHello, -1, {"Content-Encoding: gzip"}) << false << 0
                                   << QByteArray() << QStringLiteral("应答的内容编码(gzip)无法识别");
        QTest::newRow("undecodable gzip body") << withLength(200, kGzipBroken, -1, {"Content-Encoding: gzip"}) << false
                                               << 0 << QByteArray() << QStringLiteral("应答的内容编码(gzip)无法识别");
        QTest::newRow("undecodable gzip 404") << withLength(404, kGzipBroken, -1, {"Content-Encoding: gzip"}) << false
                                              << 0 << QByteArray() << QStringLiteral("应答的内容编码(gzip)无法识别");
        QTest::newRow("brotli body") << withLength(200, "\x0b\x02\x80hello\x03", -1, {"Content-Encoding: br"}) << false
                                     << 0 << QByteArray() << QStringLiteral("应答的内容编码(br)无法识别");
        QTest::newRow("identity named") << withLength(200, "hello", -1, {"Content-Encoding: Identity"}) << true << 200
                                        << QByteArray("hello") << QString();
        // Of the transfer codings Qt takes off chunked alone: a body in
        // another would come still coded.
        QTest::newRow("gzip transfer coding")
            << fakehttp::head(200, {"Transfer-Encoding: gzip, chunked"}) + "19\r\n" + kGzipHello + "\r\n0\r\n\r\n"
            << false << 0 << QByteArray() << QStringLiteral("应答的传输编码(gzip, chunked)无法识别");
    }
    void transfers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, ok);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        fakehttp::Server peer([&](const fakehttp::Request &) {
            fakehttp::Response r;
            r.raw = raw;
            return r;
        });
        const HttpResult r = httpExchange(QUrl(peer.url()), {}, 5000);
        // Only the body as sent is asked for (Qt itself may send a GET again
        // once when the connection closes early).
        QVERIFY(!peer.requests.isEmpty());
        for (const fakehttp::Request &req : peer.requests)
            QCOMPARE(req.headers.value("accept-encoding"), QByteArray("identity"));
        QCOMPARE(r.ok, ok);
        QVERIFY(!r.timedOut && !r.tooLarge);
        QCOMPARE(r.body, body);
        if (ok)
            QCOMPARE(r.status, status);
        else
            QVERIFY2(!r.error.isEmpty() && r.error.contains(error), qPrintable(r.error));
    }

    // A chunked body cut inside a chunk (ten bytes announced, five sent, then
    // the peer closes), answered as a success and as a SOAP fault. Qt reports
    // the transfer broken when it notices the close while the chunk is still
    // expected, and at times takes the close as the end of the body instead
    // (a limit the README names); a reply it reports broken fails, whatever
    // its status: of forty tries at least one does.
    void chunkedBodyCutInsideAChunk()
    {
        for (const int status : {200, 500}) {
            fakehttp::Server peer([&](const fakehttp::Request &) {
                fakehttp::Response r;
                r.raw = fakehttp::head(status, {"Transfer-Encoding: chunked"}) + "a\r\nhello";
                return r;
            });
            bool refused = false;
            for (int i = 0; i < 40 && !refused; ++i) {
                const HttpResult r = httpExchange(QUrl(peer.url()), {}, 5000);
                QVERIFY(!r.timedOut && !r.tooLarge);
                refused = !r.ok;
                if (refused)
                    QVERIFY2(r.body.isEmpty() && !r.error.isEmpty(), qPrintable(r.error));
            }
            QVERIFY2(refused, qPrintable(QString::number(status)));
        }
    }

    void redirects()
    {
        fakehttp::Server peer([](const fakehttp::Request &) { return fakehttp::Response(); });
        peer.setHandler([&peer](const fakehttp::Request &req) {
            fakehttp::Response r;
            r.contentType = "application/json";
            if (req.target == "/first")
                r.raw = withLength(302, "", -1, {"Location: " + peer.url(QStringLiteral("/final")).toLatin1()});
            else if (req.target == "/loop")
                r.raw = withLength(302, "", -1, {"Location: /loop"});
            else if (req.target == "/to-big")
                r.raw = withLength(301, "", -1, {"Location: /big"});
            else if (req.target == "/big")
                r.streamBytes = 64 * 1024 * 1024;   // no length, ends by closing
            else if (req.target == "/to-silent")
                r.raw = withLength(307, "", -1, {"Location: /silent"});
            else if (req.target == "/silent")
                r.hang = true;
            else
                r.body = "{\"success\":\"0\"}";
            return r;
        });
        // Returned by default, followed when asked.
        HttpResult r = httpExchange(QUrl(peer.url(QStringLiteral("/first"))), {}, 5000);
        QVERIFY(r.ok);
        QCOMPARE(r.status, 302);
        r = httpExchange(QUrl(peer.url(QStringLiteral("/first"))), {}, 5000, QByteArray(), kReplyLimitBytes,
                         HttpRedirects::Followed);
        QVERIFY(r.ok);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{\"success\":\"0\"}"));
        // A loop ends as a failure.
        r = httpExchange(QUrl(peer.url(QStringLiteral("/loop"))), {}, 5000, QByteArray(), kReplyLimitBytes,
                         HttpRedirects::Followed);
        QVERIFY(!r.ok);
        // The cap holds behind a redirect ...
        r = httpExchange(QUrl(peer.url(QStringLiteral("/to-big"))), {}, 20000, QByteArray(), kReplyLimitBytes,
                         HttpRedirects::Followed);
        QVERIFY(!r.ok && r.tooLarge);
        QVERIFY(r.body.isEmpty());
        QVERIFY2(peer.streamed < 32 * 1024 * 1024, qPrintable(QString::number(peer.streamed)));
        // ... and so does the one deadline of the whole exchange.
        QElapsedTimer t;
        t.start();
        r = httpExchange(QUrl(peer.url(QStringLiteral("/to-silent"))), {}, 300, QByteArray(), kReplyLimitBytes,
                         HttpRedirects::Followed);
        QVERIFY(!r.ok && r.timedOut);
        QCOMPARE(r.error, QStringLiteral("连接超时"));
        QVERIFY(t.elapsed() < 20000);   // the 300 ms deadline, not the silent peer's forever
    }
};

QTEST_MAIN(TestHttpWait)
#include "tst_httpwait.moc"
