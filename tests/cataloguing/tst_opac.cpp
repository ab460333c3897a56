// The outside catalogue look-up: the field readers on page texts, and the
// fetches against a fake catalogue on 127.0.0.1 (record, login and foreign
// pages, status variants, session renewal with its counter and settings).
#include "cataloguing/get_InfoFields_from_internet.h"
#include "commonpack/config.h"
#include "fakehttp.h"
#include "testdb.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a record page in the catalogue's layout. The ISBN and price line comes before the 题名与责任
// row, so a caller can split the page there, giving the price reader the head and the field reader
// the rest. The host goes into the title because the lookup tests treat a page that names the
// catalogue's host as the catalogue's own. %3 puts 200 dots in an HTML comment after the title
// row, and the carrier cell can be swapped per test.
QString recordPage(const QString &host, const QString &carrier = QStringLiteral("320页&nbsp;;&nbsp;26cm&nbsp;+&nbsp;光盘1片"))
{
    return QStringLiteral(
               "<html><head><title>%1 OPAC</title></head><body>FMT: BK<br>ISBN: 978-7-02-000220-7 (平装) "
               "CNY59.70\nTITLE: x<table>"
               "<tr><td>题名与责任</td><td class=td1 ><A href='/x' onclick='a;'>红楼梦&nbsp;/&nbsp;曹雪芹著</A></td></tr><!-- %3 -->"
               "<tr><td>版本项</td><td class=td1 align=left >第3版</td></tr>"
               "<tr><td>出版项</td><td><A onclick='b;'>北京&nbsp;:&nbsp;人民文学出版社,&nbsp;,&nbsp;1996</A></td></tr>"
               "<tr><td>载体形态项</td><td class=td1 align=left > %2</td></tr>"
               "<tr><td>丛编项</td><td><A onclick='c;'>中国古典文学读本丛书</A></td></tr>"
               "<tr><td>语言</td><td align=left > chi</td></tr>"
               "<tr><td>一般附注</td><td align=left > 据庚辰本&rsquo;整理</td></tr>"
               "<tr><td>内容提要</td><td align=left >一部长篇\n小说。</td></tr>"
               "<tr><td>题名</td><td><A onclick='d;'>石头记</A></td></tr>"
               "<tr><td>主题</td><td><A onclick='e;'>章回小说--中国--清代</A></td></tr>"
               "<tr><td>中图分类号</td><td><A onclick='f;'>I242.4</A></td></tr></table></body></html>")
        .arg(host, carrier, QString(200, u'.'));
}

// Builds a session login page: a "login" marker in a comment, a post form whose action is the
// address the lookup should renew to, and the host text. The tests vary only the action.
QString loginPage(const QString &action)
{
    return QStringLiteral("<html><!-- login--><body><form method=post action=\"%1\"><input name=x></form>"
                          "<p>127.0.0.1</p></body></html>")
        .arg(action);
}

// Class-name lookup handed to the readers. It maps I242.4 to its name and returns an empty string
// for every other number, so Flm is filled only for that class.
QString className(const QString &n)
{
    return n == QLatin1String("I242.4") ? QStringLiteral("古代章回小说") : QString();
}

}  // namespace

class TestOpac : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // HOME as it was before the run, put back by cleanupTestCase.
    QByteArray m_oldHome;

    // Fake catalogue served from a page table keyed by path. Because pages is declared before
    // server, it is built first, and the handler reads the table at request time. Tests can
    // therefore change pages between lookups.
    struct Catalogue {
        // path (without query) -> {status, page}
        QMap<QByteArray, QPair<int, QByteArray>> pages;
        fakehttp::Server server{[this](const fakehttp::Request &r) {
            fakehttp::Response out;
            QByteArray path = r.target;
            // The query is cut off so that a search such as /F/S?func=... gets the page registered
            // under /F/S.
            const qsizetype q = path.indexOf('?');
            if (q >= 0)
                path.truncate(q);
            // Unregistered paths answer 404 with a page that does not name the host.
            const auto page = pages.value(path, {404, QByteArray("<html>not here</html>")});
            out.status = page.first;
            out.body = page.second;
            out.contentType = "text/html; charset=utf-8";
            // Status 0 in the table means the server accepts the connection and never answers.
            // silentPeer relies on this.
            if (page.first == 0)
                out.hang = true;
            return out;
        }};
        QString host() const { return QStringLiteral("127.0.0.1"); }
        // The entry address under /F. A failed search turns to it, which is the second fetch
        // counted in statusAndPageKinds.
        QString entry() const { return server.url(QStringLiteral("/F")); }
        // Pages stored through set are UTF-8 encoded. Tests that need raw bytes insert into pages
        // directly.
        void set(const QByteArray &path, int status, const QString &page) { pages.insert(path, {status, page.toUtf8()}); }
    };

private slots:
    // HOME points at the temporary directory for the whole run, so settings the lookup saves land
    // there. It is restored in cleanupTestCase.
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }
    // The renewal counter is static and some tests leave it non-zero (renewalWithOtherStatus ends
    // with 2 before its last step). It is reset before every test.
    void init() { OpacLookup::gli_getfrom_internet_times() = 0; }

    // uf_get_bookinfo_filed(text, start, end, from) returns the text between the markers and the
    // position just after the end marker. In that text &nbsp; becomes a space, CR and LF are
    // dropped, and the result is trimmed: " x&nbsp;y\r\nz " gives "x yz". If either marker is
    // missing, it returns an empty string and leaves the position unchanged.
    void fieldReader()
    {
        const QString t = QStringLiteral("a<b> x&nbsp;y\r\nz </b><b>2</b>");
        auto r = uf_get_bookinfo_filed(t, QStringLiteral("<b>"), QStringLiteral("</b>"), 0);
        QCOMPARE(r.first, QStringLiteral("x yz"));
        // The position points just past the four characters of "</b>", so the next call starting
        // there finds the second <b> field, "2".
        QCOMPARE(r.second, t.indexOf(QStringLiteral("</b>")) + 4);
        QCOMPARE(uf_get_bookinfo_filed(t, QStringLiteral("<b>"), QStringLiteral("</b>"), r.second).first,
                 QStringLiteral("2"));
        QCOMPARE(uf_get_bookinfo_filed(t, QStringLiteral("<i>"), QStringLiteral("</b>"), 3),
                 (QPair<QString, qsizetype>(QString(), 3)));
        QCOMPARE(uf_get_bookinfo_filed(t, QStringLiteral("<b>"), QStringLiteral("</i>"), 3),
                 (QPair<QString, qsizetype>(QString(), 3)));
    }

    // The price reader gets the page up to the title row and the field reader gets the rest. The
    // title cell has a "/" but no ":", so it yields title and author but no subtitle. 出版项 splits
    // into place, publisher and year, skipping the empty ", ," part. &rsquo; becomes ', the
    // newline in the summary is dropped, and "--" in the subject becomes ",".
    void recordPageFields()
    {
        const QString page = recordPage(QStringLiteral("h"));
        const qsizetype p = page.indexOf(QStringLiteral("题名与责任"));
        OpacFields f;
        uf_getinfo_from_chinalib_only_price(f, page.left(p));
        uf_getinfo_from_chinalib(f, page.mid(p), &className);
        // Jg is the text after the ISBN number up to TITLE, trimmed. Zdbm is the binding inside
        // its parentheses.
        QCOMPARE(f.value(BookField::Jg), QStringLiteral("(平装) CNY59.70"));
        QCOMPARE(f.value(BookField::Zdbm), QStringLiteral("平装"));
        QCOMPARE(f.value(BookField::Ztm), QStringLiteral("红楼梦"));
        QCOMPARE(f.value(BookField::Bzz), QStringLiteral("曹雪芹著"));
        QVERIFY(!f.contains(BookField::Ftm));
        QCOMPARE(f.value(BookField::Bc), QStringLiteral("第3版"));
        QCOMPARE(f.value(BookField::Cbd), QStringLiteral("北京"));
        QCOMPARE(f.value(BookField::Cbs), QStringLiteral("人民文学出版社"));
        QCOMPARE(f.value(BookField::Cbrq), QStringLiteral("1996"));
        QCOMPARE(f.value(BookField::Ym), QStringLiteral("320页"));
        QCOMPARE(f.value(BookField::Kb), QStringLiteral("26cm"));
        QCOMPARE(f.value(BookField::Fj), QStringLiteral("+ 光盘1片"));
        QCOMPARE(f.value(BookField::Cbtm), QStringLiteral("中国古典文学读本丛书"));
        QCOMPARE(f.value(BookField::Yz), QStringLiteral("chi"));
        QCOMPARE(f.value(BookField::Fz), QStringLiteral("据庚辰本'整理"));
        QCOMPARE(f.value(BookField::Zy), QStringLiteral("一部长篇小说。"));
        QCOMPARE(f.value(BookField::Ztc), QStringLiteral("章回小说,中国,清代"));
        QCOMPARE(f.value(BookField::Flh), QStringLiteral("I242.4"));
        QCOMPARE(f.value(BookField::Flm), QStringLiteral("古代章回小说"));
        // ISBN, Jch and Wxlb are never set by these two readers, even though the page shows an
        // ISBN.
        QVERIFY(!f.contains(BookField::Isbn) && !f.contains(BookField::Jch) && !f.contains(BookField::Wxlb));
    }

    // The carrier cell is split into pages, size and extra at ";" and "+". In the comma form the
    // part after the comma becomes the pages, with the leading space left by &nbsp;, and no size
    // is set.
    void carrierVariants_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("extra");
        QTest::newRow("with plus") << "320页&nbsp;;&nbsp;26cm&nbsp;+&nbsp;光盘1片" << "320页" << "26cm" << "+ 光盘1片";
        QTest::newRow("no plus") << "320页&nbsp;;&nbsp;26cm" << "320页" << "26cm" << "<none>";
        QTest::newRow("no semicolon, comma") << "2册,&nbsp;1200页" << " 1200页" << "<none>" << "<none>";
        QTest::newRow("pages only") << "88页" << "88页" << "<none>" << "<none>";
    }
    void carrierVariants()
    {
        QFETCH(QString, cell);
        QFETCH(QString, pages);
        QFETCH(QString, size);
        QFETCH(QString, extra);
        const QString page = recordPage(QStringLiteral("h"), cell);
        OpacFields f;
        uf_getinfo_from_chinalib(f, page.mid(page.indexOf(QStringLiteral("题名与责任"))), &className);
        QCOMPARE(f.value(BookField::Ym), pages);
        QCOMPARE(f.value(BookField::Kb, QStringLiteral("<none>")), size);
        QCOMPARE(f.value(BookField::Fj, QStringLiteral("<none>")), extra);
    }

    // Without the "FMT: BK" marker nothing is set. With the marker but no ISBN, Jg is emptied and
    // Zdbm is kept. With an ISBN, Jg takes whatever follows the number up to TITLE, here "(精装"
    // with no closing parenthesis.
    void priceReader()
    {
        OpacFields f;
        uf_getinfo_from_chinalib_only_price(f, QStringLiteral("no marker ISBN: 1 2 TITLE:"));
        QVERIFY(f.isEmpty());
        f[BookField::Jg] = QStringLiteral("old");
        f[BookField::Zdbm] = QStringLiteral("精装");
        uf_getinfo_from_chinalib_only_price(f, QStringLiteral("FMT: BK<br>TITLE: x"));
        QCOMPARE(f.value(BookField::Jg), QString());          // emptied
        QCOMPARE(f.value(BookField::Zdbm), QStringLiteral("精装"));   // left alone
        uf_getinfo_from_chinalib_only_price(f, QStringLiteral("FMT: BK ISBN: 7-02 (精装 TITLE: x"));
        QCOMPARE(f.value(BookField::Jg), QStringLiteral("(精装"));
        QCOMPARE(f.value(BookField::Zdbm), QStringLiteral("精装"));
    }

    // The title cell in two forms. In "title / author : x: subtitle" the subtitle is the part
    // after the last colon. In "title : subtitle ;; author" the author follows the double
    // semicolon.
    void authorAndSubtitleForms()
    {
        OpacFields f;
        uf_getinfo_from_chinalib(
            f, QStringLiteral("题名与责任<A x;'>书名&nbsp;/&nbsp;张三&nbsp;:&nbsp;副题:&nbsp;续篇</A>"), &className);
        QCOMPARE(f.value(BookField::Bzz), QStringLiteral("张三"));
        QCOMPARE(f.value(BookField::Ftm), QStringLiteral("续篇"));
        f.clear();
        uf_getinfo_from_chinalib(f, QStringLiteral("题名与责任<A x;'>书名&nbsp;:&nbsp;副题&nbsp;;;&nbsp;李四</A>"),
                                 &className);
        QCOMPARE(f.value(BookField::Ftm), QStringLiteral("副题"));
        QCOMPARE(f.value(BookField::Bzz), QStringLiteral("李四"));
    }

    // The counter is set to 1 beforehand to show that a successful lookup resets it to 0.
    void recordFetchedAndEscaped()
    {
        Catalogue c;
        QString base = c.server.url(QStringLiteral("/F/SESSION1"));
        c.set("/F/SESSION1", 200, recordPage(c.host()));
        OpacLookup opac(base, c.entry(), &className, 2000);
        OpacLookup::gli_getfrom_internet_times() = 1;
        OpacFields f;
        const auto r = opac.lookup(QStringLiteral("9787020002207,9787506323444"), f);
        QVERIFY(r.first);
        QCOMPARE(r.second, QStringLiteral("成功获取远程数据！"));
        QCOMPARE(f.value(BookField::Ztm), QStringLiteral("红楼梦"));
        QCOMPARE(OpacLookup::gli_getfrom_internet_times(), 0);
        const fakehttp::Request req = c.server.requests.last();
        // The search is the base address plus a fixed query. The ISBN list with its comma goes in
        // as is, and NLC01 is always the base.
        QCOMPARE(req.target, QByteArray("/F/SESSION1?func=find-b&find_code=ISB&request=9787020002207,9787506323444"
                                        "&local_base=NLC01"));
        QVERIFY(req.headers.value("user-agent").startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
        QCOMPARE(req.headers.value("accept-language"), QByteArray("zh-CN,zh;q=0.9"));
        // Characters that would change the query are sent encoded.
        opac.lookup(QStringLiteral("1&local_base=X#? 2"), f);
        // &, =, # and ? in the request are percent-encoded, so they cannot end the parameter or
        // add new ones. The space is also encoded, as %20.
        QCOMPARE(c.server.requests.last().target,
                 QByteArray("/F/SESSION1?func=find-b&find_code=ISB&request=1%26local_base%3DX%23%3F%202"
                            "&local_base=NLC01"));
    }

    // A page that does not name the host, or any 500 (even one carrying a whole record), costs a
    // second fetch to the entry address and ends with the server-error message. A 200 page naming
    // the host but holding no record is taken as the catalogue saying "nothing found": one fetch,
    // no retry.
    void statusAndPageKinds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<QString>("message");
        QTest::newRow("not the catalogue, twice") << 200 << "<html>other site</html>" << 2
                                                  << "扩展服务器获取书籍信息时发生异常！";
        QTest::newRow("record with 500") << 500 << "RECORD" << 2 << "扩展服务器获取书籍信息时发生异常！";
        QTest::newRow("500 of the catalogue") << 500 << "<html>127.0.0.1 error</html>" << 2
                                              << "扩展服务器获取书籍信息时发生异常！";
        QTest::newRow("no record") << 200 << "<html>127.0.0.1 nothing found</html>" << 1
                                   << "远程服务器没有相关数据，请直接手工录入图书资料！";
    }
    void statusAndPageKinds()
    {
        QFETCH(int, status);
        QFETCH(QString, page);
        QFETCH(int, fetches);
        QFETCH(QString, message);
        Catalogue c;
        if (page == QLatin1String("RECORD"))
            page = recordPage(c.host());
        QString base = c.server.url(QStringLiteral("/F/S"));
        // The search path and the entry path serve the same answer, so the second fetch meets the
        // same status and page.
        c.set("/F/S", status, page);
        c.set("/F", status, page);
        OpacLookup opac(base, c.entry(), &className, 2000);
        OpacFields f;
        const auto r = opac.lookup(QStringLiteral("9787020002207"), f);
        QVERIFY(!r.first);
        QCOMPARE(r.second, message);
        QCOMPARE(c.server.requests.size(), fetches);
        QVERIFY(f.isEmpty());
    }

    void sessionRenewal()
    {
        Catalogue c;
        QString base = c.server.url(QStringLiteral("/F/OLD"));
        // The old session answers with a login page whose action is a new session. The lookup is
        // expected to search again there and find the record.
        c.set("/F/OLD", 200, loginPage(c.server.url(QStringLiteral("/F/NEW-123"))));
        c.set("/F/NEW-123", 200, recordPage(c.host()));
        OpacLookup opac(base, c.entry(), &className, 2000);
        OpacFields f;
        auto r = opac.lookup(QStringLiteral("9787020002207"), f);
        QVERIFY(r.first);
        QCOMPARE(r.second, QStringLiteral("成功获取远程数据！"));
        // base was handed to the constructor and is rewritten by the lookup to the renewed
        // session. Only the session part after /F/ is saved in the settings.
        QCOMPARE(base, c.server.url(QStringLiteral("/F/NEW-123")));
        QCOMPARE(get_config().value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap().value(QStringLiteral("INTERNETURL")).toString(),
                 QStringLiteral("NEW-123"));
        QCOMPARE(OpacLookup::gli_getfrom_internet_times(), 0);

        // The new session is expired as well: the retry's renewal passes the cap.
        c.set("/F/NEW-123", 200, loginPage(c.server.url(QStringLiteral("/F/NEW-456"))));
        c.set("/F/NEW-456", 200, loginPage(c.server.url(QStringLiteral("/F/NEW-789"))));
        // The renewed session now gives a login page too. Renewing to NEW-456 meets yet another
        // login page, so the further renewal to NEW-789 would pass the cap. The lookup fails and
        // the counter is back at 0.
        r = opac.lookup(QStringLiteral("9787020002207"), f);
        QVERIFY(!r.first);
        QCOMPARE(r.second, QStringLiteral("扩展服务器获取书籍信息时发生异常！"));
        QCOMPARE(OpacLookup::gli_getfrom_internet_times(), 0);
    }

    void renewalWithOtherStatus()
    {
        Catalogue c;
        QString base = c.server.url(QStringLiteral("/F/OLD"));
        // Login pages under 403 instead of 200. This lookup fails with the manual-entry message
        // and, unlike the 200 case, leaves the counter at 2.
        c.set("/F/OLD", 403, loginPage(c.server.url(QStringLiteral("/F/NEW"))));
        c.set("/F/NEW", 403, loginPage(c.server.url(QStringLiteral("/F/NEWER"))));
        OpacLookup opac(base, c.entry(), &className, 2000);
        OpacFields f;
        const auto r = opac.lookup(QStringLiteral("9787020002207"), f);
        QVERIFY(!r.first);
        QCOMPARE(r.second, QStringLiteral("获取数据失败，请手工录入图书资料！"));
        QCOMPARE(OpacLookup::gli_getfrom_internet_times(), 2);
        // A count left over makes the next renewal fail at once.
        c.set("/F/NEWER", 403, loginPage(c.server.url(QStringLiteral("/F/X"))));
        const auto again = opac.lookup(QStringLiteral("9787020002207"), f);
        QCOMPARE(again.second, QStringLiteral("远程服务器获取书籍信息时发生异常！"));
        QCOMPARE(OpacLookup::gli_getfrom_internet_times(), 0);
    }

    // Login actions that must not be followed: another host, another port, a relative path, and
    // the same host with a path outside /F/.
    void loginPageOfAnotherHostRefused_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("other host") << "http://evil.example.invalid/F/STEAL";
        QTest::newRow("other port") << "http://127.0.0.1:1/F/STEAL";
        QTest::newRow("no http") << "/F/relative";
        QTest::newRow("no /F/") << "SAMEHOST/X/Y";
    }
    void loginPageOfAnotherHostRefused()
    {
        QFETCH(QString, action);
        Catalogue c;
        // SAMEHOST becomes the server's own root, so that row differs from a valid action only in
        // its path.
        action.replace(QStringLiteral("SAMEHOST"), c.server.url(QString()));
        // The settings file is removed first, so a saved INTERNETURL could only come from this
        // lookup.
        QFile::remove(config_path());
        const QString original = c.server.url(QStringLiteral("/F/OLD"));
        QString base = original;
        c.set("/F/OLD", 200, loginPage(action));
        OpacLookup opac(base, c.entry(), &className, 2000);
        OpacFields f;
        const auto r = opac.lookup(QStringLiteral("9787020002207"), f);
        QVERIFY(!r.first);
        QCOMPARE(r.second, QStringLiteral("远程服务器获取书籍信息时发生异常！"));
        QCOMPARE(base, original);
        QVERIFY(!get_config().value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap().contains(QStringLiteral("INTERNETURL"))
                || get_config().value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap().value(QStringLiteral("INTERNETURL")).toString().isEmpty());
        // Only the first search is sent. The refused action is never fetched and no entry fetch
        // follows.
        QCOMPARE(c.server.requests.size(), 1);
    }

    // The first two rows stream 600 MiB, with and without a length, and must be cut at the
    // 4194304-byte cap named in the log. The third keeps bytes coming slowly under a 500 ms
    // deadline, which must still end the wait.
    void oversizedAndSlowPages_data()
    {
        const qint64 mib = 1024 * 1024;
        QTest::addColumn<qint64>("streamBytes");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("logged");
        QTest::newRow("600 MiB announced") << 600 * mib << 600 * mib << 0 << 20000 << "应答超过4194304字节";
        QTest::newRow("600 MiB without a length") << 600 * mib << qint64(-1) << 0 << 20000 << "应答超过4194304字节";
        QTest::newRow("bytes trickling past the deadline") << qint64(0) << qint64(100000) << 20 << 500 << "连接超时";
    }
    void oversizedAndSlowPages()
    {
        QFETCH(qint64, streamBytes);
        QFETCH(qint64, announced);
        QFETCH(int, trickleMs);
        QFETCH(int, timeoutMs);
        QFETCH(QString, logged);
        fakehttp::Server peer([&](const fakehttp::Request &) {
            fakehttp::Response r;
            r.contentType = "text/html; charset=utf-8";
            r.streamBytes = streamBytes;
            r.announcedLength = announced;
            r.trickleMs = trickleMs;
            return r;
        });
        QString base = peer.url(QStringLiteral("/F/S"));
        // The timeout passed here is the deadline for the whole exchange. The slow row uses 500
        // ms.
        OpacLookup opac(base, peer.url(QStringLiteral("/F")), &className, timeoutMs);
        OpacFields f;
        QElapsedTimer t;
        t.start();
        vktest::StdoutCapture log;
        const auto r = opac.lookup(QStringLiteral("9787020002207"), f);
        const QString text = log.text();
        QVERIFY(!r.first);
        QCOMPARE(r.second, QStringLiteral("扩展服务器获取书籍信息时发生异常！"));
        QVERIFY(f.isEmpty());
        QVERIFY2(text.contains(logged), qPrintable(text));
        // A page that was too large or too slow gets no second fetch to the entry address.
        QCOMPARE(peer.requests.size(), 1);
        // Cut off long before the end, and within the deadline (a generous bound).
        QVERIFY2(peer.streamed < 64 * 1024 * 1024, qPrintable(QString::number(peer.streamed)));
        QVERIFY(t.elapsed() < timeoutMs + 10000);
    }

    // A page that did not arrive whole is no page: never read as a record,
    // not even in part, and no second fetch follows.
    void pagesCutShortOrUndecodable_data()
    {
        QTest::addColumn<QByteArray>("raw");
        const QByteArray page = recordPage(QStringLiteral("127.0.0.1")).toUtf8();
        // The page is cut before 出版项, so the title, author and price rows did arrive. None of them
        // may reach the fields.
        const QByteArray cut = page.left(page.indexOf("出版项"));   // title, author and price came
        const QByteArray html = "Content-Type: text/html; charset=utf-8";
        QTest::newRow("closed before its announced length")
            << fakehttp::head(200, {html, "Content-Length: " + QByteArray::number(page.size())}) + cut;
        // The declared length 1010 is the 10-byte gzip header plus 1000 filler bytes, so the
        // transfer is whole and only the coding fails.
        QTest::newRow("gzip that does not inflate")
            << fakehttp::head(200, {html, "Content-Encoding: gzip", "Content-Length: 1010"})
                   + QByteArray::fromHex("1f8b08000000000002ff") + QByteArray(1000, '\x55');
        // A login page announcing 100000 bytes but shorter than that. A renewal must not follow a
        // login page that did not arrive whole.
        QTest::newRow("login page closed early")
            << fakehttp::head(200, {html, "Content-Length: 100000"}) + loginPage(QStringLiteral("http://x/F/N")).toUtf8();
    }
    void pagesCutShortOrUndecodable()
    {
        QFETCH(QByteArray, raw);
        fakehttp::Server peer([&](const fakehttp::Request &) {
            fakehttp::Response r;
            r.raw = raw;
            return r;
        });
        QString base = peer.url(QStringLiteral("/F/S"));
        const QString original = base;
        OpacLookup opac(base, peer.url(QStringLiteral("/F")), &className, 2000);
        OpacFields f;
        QPair<bool, QString> r;
        QString logged;
        {
            // The block ends the capture before the checks run, so only the lookup's own output is
            // searched.
            vktest::StdoutCapture log;
            r = opac.lookup(QStringLiteral("9787020002207"), f);
            logged = log.text();
        }
        QVERIFY(!r.first);
        QCOMPARE(r.second, QStringLiteral("扩展服务器获取书籍信息时发生异常！"));
        QVERIFY(f.isEmpty());
        // No renewal took place, so base keeps its value.
        QCOMPARE(base, original);
        // The search only (Qt itself may send a GET again once when the
        // connection closes early): no turn to the entry address.
        for (const fakehttp::Request &req : peer.requests)
            QVERIFY2(req.target.startsWith("/F/S?"), req.target.constData());
        // The failure is logged with the 访问异常 prefix before the general message is returned.
        QVERIFY2(logged.contains(QStringLiteral("访问异常: ")), qPrintable(logged));
    }

    // A page that is no UTF-8 text is not read, not even in part.
    void undecodablePages_data()
    {
        // Three kinds of bytes that are no UTF-8 text: invalid bytes, a record ending in an
        // incomplete sequence, and the whole record encoded in GBK.
        QTest::addColumn<QByteArray>("page");
        const QString record = recordPage(QStringLiteral("127.0.0.1"));
        QTest::newRow("bytes that no UTF-8 text has") << QByteArray("<html>127.0.0.1 \xff\xfe 题名与责任</html>");
        QTest::newRow("ending inside a character") << record.toUtf8() + "\xE4\xB9";
        QStringEncoder gbk("GBK");
        QTest::newRow("a record page in GBK") << QByteArray(gbk(record));
    }
    void undecodablePages()
    {
        QFETCH(QByteArray, page);
        Catalogue c;
        QString base = c.server.url(QStringLiteral("/F/S"));
        // The page is inserted directly because set would encode a QString as UTF-8, and these
        // bytes must reach the peer unchanged.
        c.pages.insert("/F/S", {200, page});
        OpacLookup opac(base, c.entry(), &className, 2000);
        OpacFields f;
        const auto r = opac.lookup(QStringLiteral("9787020002207"), f);
        QVERIFY(!r.first);
        QVERIFY(f.isEmpty());
        QCOMPARE(r.second, QStringLiteral("扩展服务器返回的页面编码无法识别，请直接手工录入图书资料！"));
    }

    void silentPeer()
    {
        Catalogue c;
        QString base = c.server.url(QStringLiteral("/F/S"));
        OpacFields f;
        // Status 0 makes the catalogue accept the connection and never answer.
        c.pages.insert("/F/S", {0, QByteArray()});   // accepts, never answers
        // A 300 ms deadline, so the bound below can tell it apart from the 6 s default.
        OpacLookup slow(base, c.entry(), &className, 300);
        QElapsedTimer t;
        t.start();
        const auto r = slow.lookup(QStringLiteral("9787020002207"), f);
        QVERIFY(!r.first);
        QCOMPARE(r.second, QStringLiteral("扩展服务器获取书籍信息时发生异常！"));
        QVERIFY(t.elapsed() < 5500);   // the 300 ms asked for, not the default 6 s
    }
};

// Runs the private slots of TestOpac as a Qt Test application. Every *_data slot feeds the test
// slot of the same name, once per row.
QTEST_MAIN(TestOpac)
#include "tst_opac.moc"
