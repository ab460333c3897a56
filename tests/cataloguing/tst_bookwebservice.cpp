// The SOAP client and the remote cataloguing service's operations: against a
// fake service (description with a foreign endpoint, recorded envelopes,
// faults, a peer that never answers) and against a real SOAP framework
// (python3-spyne) started by the test.
#include "cataloguing/bookwebservice.h"
#include "cataloguing/httpwait.h"
#include "soapfixture.h"

#include "commonpack/guf_def.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringEncoder>
#include <QtTest>

namespace {

QByteArray statusLine(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed();
    return QByteArray();
}

// The peak resident memory (bytes) that fn adds: the kernel's high-water mark
// is reset before it runs (Linux; elsewhere, and where the reset is not
// allowed, the growth of the high-water mark, which can only be smaller).
qint64 peakGrowth(const std::function<void()> &fn)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const qint64 before = statusLine("VmHWM:").split(' ').value(0).toLongLong();
    fn();
    return (statusLine("VmHWM:").split(' ').value(0).toLongLong() - before) * 1024;
}

// One internal entity of 4 000 characters, referenced `refs` times: a
// document of refs * 3 bytes that would expand to refs * 4 000 characters.
QByteArray entityDtd() { return "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(4000, 'A') + "\">]>"; }
QByteArray entityRefs(int refs) { return QByteArray("&e;").repeated(refs); }

// An element with n attributes of the given (quoted) value.
QByteArray manyAttributes(int n, const QByteArray &value)
{
    QByteArray tag = "<b";
    for (int i = 0; i < n; ++i)
        tag += " a" + QByteArray::number(i) + "=" + value;
    return tag + ">书</b>";
}

// How a test document (UTF-8, declared "utf-8") is written: as it is; whole
// in UTF-16LE after a byte-order mark; or with a declaration that names
// another width or byte order than its first bytes show: UTF-16LE bytes
// declaring UTF-16BE, the rest big-endian, and an ASCII declaration naming
// UTF-16LE, the rest little-endian from the byte where a reader that follows
// the declaration goes on (twice the declaration's length; the bytes between
// open a comment for one that does not).
enum class Writing { Utf8, Utf16, LeDeclaringBe, AsciiDeclaringLe };

QByteArray written(QByteArray doc, Writing how)
{
    auto in = [](QStringEncoder::Encoding e, const QByteArray &utf8, QStringEncoder::Flags flags = {}) {
        QStringEncoder to(e, flags);
        return QByteArray(to(QString::fromUtf8(utf8)));
    };
    const qsizetype end = doc.indexOf("?>") + 2;
    auto declaring = [&](const QByteArray &encoding) {
        return doc.left(end).replace("encoding=\"utf-8\"", "encoding=\"" + encoding + "\"");
    };
    switch (how) {
    case Writing::Utf8:
        break;
    case Writing::Utf16:
        return in(QStringEncoder::Utf16LE, declaring("UTF-16") + doc.mid(end), QStringEncoder::Flag::WriteBom);
    case Writing::LeDeclaringBe:
        return in(QStringEncoder::Utf16LE, declaring("UTF-16BE")) + in(QStringEncoder::Utf16BE, doc.mid(end));
    case Writing::AsciiDeclaringLe: {
        const QByteArray declaration = declaring("UTF-16LE");
        return declaration + "<!--" + QByteArray(declaration.size() - 4, ' ') + in(QStringEncoder::Utf16LE, doc.mid(end));
    }
    }
    return doc;
}

}  // namespace

Q_DECLARE_METATYPE(Writing)

class TestBookWebService : public QObject {
    Q_OBJECT
    QProcess m_spyne;
    QString m_spyneUrl;

    void startSpyne()
    {
        if (!m_spyneUrl.isEmpty())
            return;
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
        m_spyne.start(python, {QStringLiteral(VK_SOURCE_DIR "/tests/cataloguing/spyne_bookws.py")});
        QVERIFY(m_spyne.waitForStarted(10000));
        QVERIFY2(m_spyne.waitForReadyRead(20000), qPrintable(QString::fromUtf8(m_spyne.readAllStandardError())));
        const int port = m_spyne.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        m_spyneUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }

private slots:
    void cleanupTestCase()
    {
        if (m_spyne.state() != QProcess::NotRunning) {
            m_spyne.kill();
            m_spyne.waitForFinished(5000);
        }
        bookws::setTimeoutsForTest(0, 0);
    }
    void init() { bookws::setTimeoutsForTest(0, 0); }

    void descriptionAndEnvelopes()
    {
        soaptest::Service ws;
        ws.answers.insert(QStringLiteral("ValidUser"), soaptest::intResult("ValidUser", 5));
        SoapClient client = bookws::connect(ws.url(), 2000);
        QCOMPARE(client.targetNamespace(), QStringLiteral("http://tempuri.org/"));
        QCOMPARE(client.operations().value(QStringLiteral("GetFieldsById_1")).argNames,
                 (QStringList{QStringLiteral("li_id"), QStringLiteral("ls_user"), QStringLiteral("ls_pwd"),
                              QStringLiteral("li_tbid")}));
        QCOMPARE(bookws::validUser(client, QStringLiteral("张三"), QStringLiteral("p<&>w")), 5);
        // The call went to the configured address, not to the description's endpoint.
        QCOMPARE(ws.posts().size(), 1);
        QCOMPARE(ws.posts().first().target, QByteArray("/bookwebservice/bookwebservice.asmx"));
        QCOMPARE(ws.posts().first().headers.value("soapaction"), QByteArray("\"http://tempuri.org/ValidUser\""));
        QVERIFY(ws.posts().first().headers.value("content-type").startsWith("text/xml"));
        QCOMPARE(QString::fromUtf8(ws.posts().first().body).trimmed(),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
                                "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ValidUser "
                                "xmlns=\"http://tempuri.org/\"><ls_user>张三</ls_user><ls_pwd>p&lt;&amp;&gt;w</ls_pwd>"
                                "<ls_ver>20220122</ls_ver></ValidUser></soap:Body></soap:Envelope>"));

        // The upload carries the record string exactly, tabs and all.
        ws.answers.insert(QStringLiteral("SetFieldsByInsert"), soaptest::intResult("SetFieldsByInsert", 1));
        const QString record = QStringLiteral("\tisbn\t7020002207\tztm\t书 名\tzy\t一\n二\t");
        bookws::setFieldsByInsert(client, record, QStringLiteral("u"), QStringLiteral("p"));
        QXmlStreamReader xml(ws.posts().last().body);
        QString sent;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("ls_fields"))
                sent = xml.readElementText();
        QCOMPARE(sent, record);
    }

    void replies()
    {
        soaptest::Service ws;
        SoapClient client = bookws::connect(ws.url(), 2000);
        const QStringList two = {QStringLiteral("\t000\t1\ttbid\t2\tztm\t甲\t"),
                                 QStringLiteral("\t000\t3\ttbid\t2\tztm\t乙\t")};
        ws.answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"),
                          soaptest::listResult("GetFieldsByIsbnForPreview_1", two));
        QCOMPARE(bookws::previewByIsbn(client, QStringLiteral("9787020002207")), two);
        QVERIFY(ws.posts().last().body.contains("<ls_isbn>9787020002207</ls_isbn><li_type>1</li_type>"));
        ws.answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"),
                          soaptest::listResult("GetFieldsByIsbnForPreview_1", {}));
        QVERIFY(bookws::previewByIsbn(client, QStringLiteral("1")).isEmpty());
        ws.answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"),
                          soaptest::envelope("<GetFieldsByIsbnForPreview_1Response xmlns=\"http://tempuri.org/\"/>"));
        QVERIFY(bookws::previewByIsbn(client, QStringLiteral("1")).isEmpty());
        ws.answers.insert(QStringLiteral("GetFieldsById_1"), soaptest::listResult("GetFieldsById_1", two.mid(0, 1)));
        QCOMPARE(bookws::fieldsById(client, 12, QStringLiteral("u"), QStringLiteral("p"), 3), two.mid(0, 1));
        QVERIFY(ws.posts().last().body.contains("<li_id>12</li_id><ls_user>u</ls_user><ls_pwd>p</ls_pwd><li_tbid>3</li_tbid>"));
    }

    void replyLimits_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("deadlineMs");   // -1: none
        QTest::addColumn<QString>("refusal");  // empty: the reply is read
        auto nested = [](int depth) {
            return soaptest::valueResult("Op", "<string>" + QByteArray("<a>").repeated(depth) + "书"
                                                   + QByteArray("</a>").repeated(depth) + "</string>");
        };
        QStringList many;
        for (int i = 0; i < 2000; ++i)
            many << QStringLiteral("项");
        QTest::newRow("depth 10") << nested(10) << -1 << QString();
        QTest::newRow("depth 100000") << nested(100000) << -1 << QStringLiteral("嵌套超过100层");
        QTest::newRow("50 MB") << soaptest::listResult("Op", {QString(50 * 1000 * 1000, u'x')}) << -1
                               << QStringLiteral("超过4194304字节");
        QTest::newRow("stops mid-element") << soaptest::listResult("Op", {QStringLiteral("甲")}).chopped(40) << -1
                                           << QStringLiteral("无法解析");
        QTest::newRow("read past the deadline") << soaptest::listResult("Op", many) << 0 << QStringLiteral("读取超时");
    }
    void replyLimits()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, deadlineMs);
        QFETCH(QString, refusal);
        const QDeadlineTimer deadline = deadlineMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                       : QDeadlineTimer(deadlineMs);
        try {
            const QStringList texts = SoapClient::parseResponse(reply, QStringLiteral("Op"), deadline);
            QVERIFY2(refusal.isEmpty(), "the reply must be refused");
            QCOMPARE(texts, QStringList{QStringLiteral("书")});
        } catch (const SoapError &e) {
            QVERIFY2(e.text().contains(refusal) && !refusal.isEmpty(), qPrintable(e.text()));
            QCOMPARE(e.timedOut(), deadlineMs == 0);
        }
    }

    // Hostile answers and descriptions: whatever their document type
    // declaration holds, the reader refuses it before anything expands, and
    // no tag can hold it up; the texts that look like one but are none are
    // read as usual.
    void hostileDocuments_data()
    {
        QTest::addColumn<QByteArray>("prolog");    // after the XML declaration
        QTest::addColumn<QByteArray>("content");   // inside an element
        QTest::addColumn<Writing>("writing");
        QTest::addColumn<QString>("refusal");      // empty: read, its text is "书"
        const QString dtd = QStringLiteral("带有文档类型定义(DTD)，拒绝读取");
        QTest::newRow("internal entity, 64 KB") << entityDtd() << entityRefs(20000) << Writing::Utf8 << dtd;
        QTest::newRow("internal entity, 604 KB") << entityDtd() << entityRefs(200000) << Writing::Utf8 << dtd;
        QTest::newRow("internal entity, 3.6 MB") << entityDtd() << entityRefs(1200000) << Writing::Utf8 << dtd;
        QTest::newRow("nested entities")
            << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>")
            << QByteArray("&d;").repeated(1000) << Writing::Utf8 << dtd;
        QTest::newRow("external entity") << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>")
                                         << QByteArray("&x;") << Writing::Utf8 << dtd;
        QTest::newRow("parameter entity") << QByteArray("<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'zz'>\">%p;]>")
                                          << QByteArray("&e;") << Writing::Utf8 << dtd;
        QTest::newRow("doctype alone") << QByteArray("<!DOCTYPE r>") << QByteArray("书") << Writing::Utf8 << dtd;
        QTest::newRow("doctype after a comment and an instruction")
            << QByteArray("<!-- c --><?pi x?>\n<!DOCTYPE r [<!ENTITY e \"E\">]>") << QByteArray("&e;") << Writing::Utf8
            << dtd;
        QTest::newRow("internal entity, UTF-16") << entityDtd() << entityRefs(20000) << Writing::Utf16 << dtd;
        QTest::newRow("doctype alone, UTF-16") << QByteArray("<!DOCTYPE r>") << QByteArray("书") << Writing::Utf16
                                               << dtd;
        // A parameter entity of 4 000 characters (a comment) referenced
        // 20 000 times: 80 million characters inside the declaration.
        const QByteArray parameterEntities = "<!DOCTYPE r [<!ENTITY % p \"<!--" + QByteArray(3993, 'A') + "-->\">"
                                             + QByteArray("%p;").repeated(20000) + "]>";
        QTest::newRow("parameter entities of 80 M characters, UTF-16") << parameterEntities << QByteArray("书")
                                                                      << Writing::Utf16 << dtd;
        // Without a DTD nothing but the five predefined entities exists.
        QTest::newRow("undeclared entity") << QByteArray() << QByteArray("&e;") << Writing::Utf8
                                           << QStringLiteral("无法解析");
        QTest::newRow("100 000 attributes on one tag") << QByteArray() << manyAttributes(100000, "''") << Writing::Utf8
                                                       << QStringLiteral("的元素属性超过256个");
        // What only looks like a declaration or like many attributes.
        QTest::newRow("doctype inside a comment") << QByteArray("<!-- <!DOCTYPE r> -->") << QByteArray("书")
                                                  << Writing::Utf8 << QString();
        QTest::newRow("doctype inside CDATA") << QByteArray() << QByteArray("<![CDATA[书]]><!-- <!DOCTYPE -->")
                                              << Writing::Utf8 << QString();
        QTest::newRow("256 attributes, '=' and '>' in their values")
            << QByteArray() << manyAttributes(256, "\"x='>'\"") << Writing::Utf8 << QString();
        QTest::newRow("predefined entities, UTF-16") << QByteArray() << QByteArray("&#x4E66;") << Writing::Utf16
                                                     << QString();
        // A declaration naming another width or byte order than the first
        // bytes show, hiding from a reader that decodes by the first bytes
        // what one that followed the declaration would read: refused before
        // anything is read.
        for (const auto &[name, writing, declared] :
             {std::tuple("UTF-16LE declaring UTF-16BE", Writing::LeDeclaringBe, "UTF-16BE"),
              std::tuple("ASCII declaring UTF-16LE", Writing::AsciiDeclaringLe, "UTF-16LE")}) {
            const QString refusal = QStringLiteral("声明的字符编码(%1)与文档开头的字节不符").arg(QLatin1String(declared));
            QTest::addRow("%s, hidden tag of 100 000 attributes", name)
                << QByteArray() << manyAttributes(100000, "''") << writing << refusal;
            QTest::addRow("%s, hidden internal entity", name)
                << entityDtd() << entityRefs(200000) << writing << refusal;
            QTest::addRow("%s, hidden parameter entities", name) << parameterEntities << QByteArray("书") << writing
                                                                 << refusal;
        }
    }
    void hostileDocuments()
    {
        QFETCH(QByteArray, prolog);
        QFETCH(QByteArray, content);
        QFETCH(Writing, writing);
        QFETCH(QString, refusal);
        auto encode = [&](QByteArray doc) {
            doc.insert(doc.indexOf("?>") + 2, prolog);
            return written(doc, writing);
        };
        const QByteArray answer = encode(soaptest::valueResult("Op", "<string>" + content + "</string>"));
        QByteArray description = soaptest::wsdl();
        description.insert(description.indexOf("<wsdl:types>"),
                           "<wsdl:documentation>" + content + "</wsdl:documentation>");
        description = encode(description);
        QVERIFY(answer.size() <= kReplyLimitBytes && description.size() <= kReplyLimitBytes);

        // Refused (or read) at once and within a fraction of the reply cap:
        // the deadline, far away, plays no part.
        const QDeadlineTimer farAway(60000);
        QString answerError, descriptionError;
        QStringList texts;
        SoapClient client(QStringLiteral("http://127.0.0.1:1/x"), 60000);
        QElapsedTimer t;
        t.start();
        const qint64 grown = peakGrowth([&] {
            try {
                texts = SoapClient::parseResponse(answer, QStringLiteral("Op"), farAway);
            } catch (const SoapError &e) {
                answerError = e.text();
                QVERIFY(!e.timedOut());
            }
            try {
                client.readDescription(description, farAway);
            } catch (const SoapError &e) {
                descriptionError = e.text();
                QVERIFY(!e.timedOut());
            }
        });
        const qint64 elapsed = t.elapsed();
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        QVERIFY2(grown < kReplyLimitBytes, qPrintable(QString::number(grown)));
        if (refusal.isEmpty()) {
            QVERIFY2(answerError.isEmpty() && descriptionError.isEmpty(), qPrintable(answerError + descriptionError));
            QCOMPARE(texts, QStringList{QStringLiteral("书")});
            QCOMPARE(client.operations().size(), 4);
        } else {
            QVERIFY2(answerError.startsWith(QStringLiteral("服务应答")) && answerError.contains(refusal),
                     qPrintable(answerError));
            QVERIFY2(descriptionError.startsWith(QStringLiteral("服务描述")) && descriptionError.contains(refusal),
                     qPrintable(descriptionError));
        }
    }

    // The encoding of an answer: told by its first bytes, and for first bytes
    // in ASCII by its declaration. The Unicode encodings and those built on
    // ASCII are read; an encoding in which "<", "!" or "=" need not be
    // written as themselves (UTF-7, EBCDIC, the 7-bit ISO-2022 forms) is
    // refused, whatever it hides, and so is a declaration that names another
    // width or byte order than the first bytes show, and bytes that the
    // encoding has no characters for.
    void declaredEncodings_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("refusal");   // the whole error text; empty: read, its text is "书"
        auto answer = [](const QByteArray &content) {
            return soaptest::valueResult("Op", "<string>" + content + "</string>");
        };
        // The document declared in `encoding`, the rest encoded by `encode`.
        auto declared = [](QByteArray doc, const QByteArray &encoding,
                           const std::function<QByteArray(const QByteArray &)> &encode) {
            const qsizetype end = doc.indexOf("?>") + 2;
            return doc.left(end).replace("encoding=\"utf-8\"", "encoding=\"" + encoding + "\"") + encode(doc.mid(end));
        };
        auto in = [](const char *encoding) {
            return [encoding](const QByteArray &utf8) {
                QStringEncoder to(encoding);
                return QByteArray(to(QString::fromUtf8(utf8)));
            };
        };
        // UTF-7 with every "<", "!" and "=" in its base64 form.
        auto hiddenUtf7 = [](QByteArray text) {
            return text.replace("<", "+ADw-").replace("!", "+ACE-").replace("=", "+AD0-").replace("书", "+TmY-");
        };
        QByteArray dtdAnswer = answer(entityRefs(20000));
        dtdAnswer.insert(dtdAnswer.indexOf("?>") + 2, entityDtd());
        const QString refused = QStringLiteral("服务应答(Op)的字符编码(%1)不受支持");
        QTest::newRow("UTF-7, a hidden DTD") << declared(dtdAnswer, "UTF-7", hiddenUtf7)
                                             << refused.arg(QStringLiteral("UTF-7"));
        QTest::newRow("UTF-7, 100 000 hidden attributes")
            << declared(answer(manyAttributes(100000, "''")), "UTF-7", hiddenUtf7) << refused.arg(QStringLiteral("UTF-7"));
        QTest::newRow("EBCDIC") << declared(answer("书"), "IBM037", in("IBM037")) << refused.arg(QStringLiteral("IBM037"));
        QTest::newRow("ISO-2022-JP") << declared(answer("书"), "ISO-2022-JP", in("ISO-2022-JP"))
                                     << refused.arg(QStringLiteral("ISO-2022-JP"));
        QTest::newRow("GBK") << declared(answer("书"), "GBK", in("GBK")) << QString();
        QTest::newRow("gb18030") << declared(answer("书"), "gb18030", in("GB18030")) << QString();
        QTest::newRow("windows-1252") << declared(answer("&#x4E66;"), "windows-1252", in("windows-1252")) << QString();
        QTest::newRow("US-ASCII") << declared(answer("&#x4E66;"), "US-ASCII", in("US-ASCII")) << QString();
        QTest::newRow("utf8, as some services write it") << declared(answer("书"), "utf8", in("UTF-8")) << QString();
        QTest::newRow("utf_7 is UTF-7") << declared(answer("书"), "utf_7", hiddenUtf7)
                                        << refused.arg(QStringLiteral("utf_7"));

        // The whole document declared in `encoding`, written in `in`, with a
        // byte-order mark or without.
        auto whole = [](QByteArray doc, const QByteArray &encoding, const char *in, bool mark) {
            doc.replace("encoding=\"utf-8\"", "encoding=\"" + encoding + "\"");
            QStringEncoder to(in, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
            return QByteArray(to(QString::fromUtf8(doc)));
        };
        const QByteArray plain = answer("书");
        QTest::newRow("UTF-8 with a mark") << whole(plain, "UTF-8", "UTF-8", true) << QString();
        QTest::newRow("UTF-16LE with a mark") << whole(plain, "UTF-16", "UTF-16LE", true) << QString();
        QTest::newRow("UTF-16BE with a mark") << whole(plain, "UTF-16", "UTF-16BE", true) << QString();
        QTest::newRow("UTF-16LE without a mark") << whole(plain, "UTF-16LE", "UTF-16LE", false) << QString();
        QTest::newRow("UTF-16BE without a mark, declared UTF-16") << whole(plain, "UTF-16", "UTF-16BE", false)
                                                                  << QString();
        QTest::newRow("UTF-16BE without a declaration")
            << whole(plain.mid(plain.indexOf("?>") + 2), "", "UTF-16BE", false) << QString();
        QTest::newRow("UTF-32LE with a mark") << whole(plain, "UTF-32", "UTF-32LE", true) << QString();
        QTest::newRow("UTF-32BE without a mark") << whole(plain, "UTF-32BE", "UTF-32BE", false) << QString();
        const QString other = QStringLiteral("服务应答无法解析(Op): 声明的字符编码(%1)与文档开头的字节不符");
        for (const auto &[row, declaredAs, writtenIn, mark] :
             {std::tuple("UTF-16LE declaring UTF-16BE", "UTF-16BE", "UTF-16LE", true),
              std::tuple("UTF-16BE declaring UTF-16LE", "UTF-16LE", "UTF-16BE", false),
              std::tuple("UTF-16LE declaring utf-8", "utf-8", "UTF-16LE", true),
              std::tuple("UTF-32LE declaring UTF-16", "UTF-16", "UTF-32LE", true),
              std::tuple("UTF-8 with a mark declaring UTF-16", "UTF-16", "UTF-8", true),
              std::tuple("UTF-8 with a mark declaring GBK", "GBK", "UTF-8", true)})
            QTest::newRow(row) << whole(plain, declaredAs, writtenIn, mark) << other.arg(QLatin1String(declaredAs));
        QTest::newRow("ASCII declaring UTF-32BE") << declared(plain, "UTF-32BE", in("UTF-32BE"))
                                                  << other.arg(QStringLiteral("UTF-32BE"));
        QTest::newRow("ASCII declaring UTF-16, the rest in ASCII") << declared(plain, "UTF-16", in("UTF-8"))
                                                                   << other.arg(QStringLiteral("UTF-16"));
        QTest::newRow("UTF-16 cut to an odd length") << whole(plain, "UTF-16", "UTF-16LE", true).chopped(1)
                                                     << QStringLiteral("服务应答无法解析(Op): 字节数不是2的倍数");
        QTest::newRow("a byte that no UTF-8 text has") << answer("\xFF书")
                                                       << QStringLiteral("服务应答无法解析(Op): 有不合字符编码(UTF-8)的字节");
        QTest::newRow("GBK bytes declared UTF-8") << declared(plain, "UTF-8", in("GBK"))
                                                  << QStringLiteral("服务应答无法解析(Op): 有不合字符编码(UTF-8)的字节");
        QTest::newRow("UTF-8 ending inside a character")
            << plain + "\xE4\xB9" << QStringLiteral("服务应答无法解析(Op): 有不合字符编码(UTF-8)的字节");
        QByteArray loneSurrogate = whole(plain, "UTF-16", "UTF-16LE", true);
        loneSurrogate.replace(QByteArray("\x66\x4E", 2), QByteArray("\x00\xD8", 2));   // 书 -> U+D800 alone
        QTest::newRow("UTF-16LE with a lone surrogate")
            << loneSurrogate << QStringLiteral("服务应答无法解析(Op): 有不合字符编码(UTF-16LE)的字节");

        // Bytes that are no text in the declared encoding are refused in every
        // encoding, as in UTF-8 (the converters would put U+FFFD in their place).
        auto inWith = [&](const char *encoding, const QByteArray &bytes) {
            return [=](const QByteArray &utf8) { return in(encoding)(utf8).replace("@@", bytes); };
        };
        const QByteArray marked = answer("书@@");
        const QString invalid = QStringLiteral("服务应答无法解析(Op): 有不合字符编码(%1)的字节");
        QTest::newRow("GBK holding 81 20 FF") << declared(marked, "GBK", inWith("GBK", "\x81\x20\xFF"))
                                              << invalid.arg(QStringLiteral("GBK"));
        QTest::newRow("GBK ending in a lone lead byte") << declared(plain, "GBK", in("GBK")) + "\xCA"
                                                        << invalid.arg(QStringLiteral("GBK"));
        QTest::newRow("GBK holding FF") << declared(marked, "GBK", inWith("GBK", "\xFF"))
                                        << invalid.arg(QStringLiteral("GBK"));
        QTest::newRow("GB2312 holding FF") << declared(marked, "GB2312", inWith("GBK", "\xFF"))
                                           << invalid.arg(QStringLiteral("GB2312"));
        QTest::newRow("gb18030 with a four-byte sequence cut short")
            << declared(marked, "gb18030", inWith("GB18030", "\x81\x30\x81")) << invalid.arg(QStringLiteral("gb18030"));
        QTest::newRow("Big5 holding 80") << declared(answer("&#x4E66;@@"), "Big5", inWith("Big5", "\x80"))
                                         << invalid.arg(QStringLiteral("Big5"));
        QTest::newRow("US-ASCII holding E4") << declared(answer("&#x4E66;@@"), "US-ASCII", inWith("US-ASCII", "\xE4"))
                                             << invalid.arg(QStringLiteral("US-ASCII"));
        // A lone lead byte at the very end, and the wide encodings cut inside
        // a character at an even length.
        QTest::newRow("gb18030 ending in a lone lead byte") << declared(plain, "gb18030", in("GB18030")) + "\x81"
                                                            << invalid.arg(QStringLiteral("gb18030"));
        QTest::newRow("gb18030 ending inside a four-byte sequence")
            << declared(plain, "gb18030", in("GB18030")) + "\x81\x30" << invalid.arg(QStringLiteral("gb18030"));
        QTest::newRow("Big5 ending in a lone lead byte") << declared(answer("&#x4E66;"), "Big5", in("Big5")) + "\xA4"
                                                         << invalid.arg(QStringLiteral("Big5"));
        QTest::newRow("UTF-16LE ending in a lone high surrogate")
            << whole(plain, "UTF-16", "UTF-16LE", true) + QByteArray("\x3D\xD8", 2)
            << QStringLiteral("服务应答无法解析(Op): 有不合字符编码(UTF-16LE)的字节");
        QTest::newRow("UTF-32BE holding a value past U+10FFFF")
            << whole(plain, "UTF-32BE", "UTF-32BE", false) + QByteArray("\x00\x11\x00\x00", 4)
            << QStringLiteral("服务应答无法解析(Op): 有不合字符编码(UTF-32BE)的字节");
        QTest::newRow("UTF-32LE cut to a length of 4n+2") << whole(plain, "UTF-32", "UTF-32LE", true).chopped(2)
                                                          << QStringLiteral("服务应答无法解析(Op): 字节数不是4的倍数");
        // Every byte is a character in ISO-8859-1.
        QTest::newRow("ISO-8859-1 holding every high byte")
            << declared(answer("&#x4E66;<!--@@-->"), "ISO-8859-1", inWith("ISO-8859-1", [] {
                   QByteArray high;
                   for (int b = 0x80; b <= 0xFF; ++b)
                       high += char(b);
                   return high;
               }())) << QString();
        // windows-1252 leaves five bytes undefined, which are no C1 control
        // there; its 27 other bytes from 80 to 9F are characters (€ ‚ … Ÿ).
        for (const char *undefined : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"})
            QTest::addRow("windows-1252 holding %02X", unsigned(uchar(undefined[0])))
                << declared(answer("&#x4E66;@@"), "windows-1252", inWith("windows-1252", undefined))
                << invalid.arg(QStringLiteral("windows-1252"));
        QTest::newRow("windows-1252 holding its characters from 80 to 9F")
            << declared(answer("&#x4E66;<!--@@-->"), "windows-1252",
                        inWith("windows-1252", "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
                                               "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"))
            << QString();
        // The names of the Chinese encodings as documents write them; GB2312
        // and its aliases are read as GBK, which documents that name GB2312
        // often are (丂 is GBK's alone).
        for (const char *alias : {"GB_2312-80", "GB2312-80", "gb_2312", "EUC-CN", "euccn", "x-euc-cn", "x-gbk", "csGB2312",
                                  "iso-ir-58", "chinese", "CP936", "windows-936"})
            QTest::addRow("%s", alias) << declared(plain, alias, in("GBK")) << QString();
        QByteArray gbkOnly = plain;
        gbkOnly.insert(gbkOnly.indexOf("?>") + 2, "<!-- 丂 -->");
        QTest::newRow("GB2312 holding a character only GBK has") << declared(gbkOnly, "GB2312", in("GBK")) << QString();
        QTest::newRow("x-big5") << declared(answer("&#x4E66;"), "x-big5", in("Big5")) << QString();
        QTest::newRow("a Chinese-looking name no converter has") << declared(plain, "x-gbk-2", in("GBK"))
                                                                 << refused.arg(QStringLiteral("x-gbk-2"));
    }
    void declaredEncodings()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, refusal);
        QElapsedTimer t;
        t.start();
        try {
            const QStringList texts = SoapClient::parseResponse(document, QStringLiteral("Op"), QDeadlineTimer(60000));
            QVERIFY2(refusal.isEmpty(), "the answer must be refused");
            QCOMPARE(texts, QStringList{QStringLiteral("书")});
        } catch (const SoapError &e) {
            QVERIFY2(!refusal.isEmpty() && e.text() == refusal, qPrintable(e.text()));
        }
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    }

    // Hostile answers to the login, through the whole call (10 s time-out):
    // refused, and the call fails at once as a failed login.
    void hostileAnswerOnTheLoginPath_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("refusal");
        QByteArray dtd = soaptest::valueResult("ValidUser", entityRefs(300000));
        dtd.insert(dtd.indexOf("?>") + 2, entityDtd());
        QTest::newRow("a DTD, 904 KB") << dtd << QStringLiteral("服务应答(ValidUser)带有文档类型定义(DTD)");
        // One tag of 200 000 attributes, hidden by a declaration that names
        // another byte order or width: 4.18 MB, under the reply cap.
        const QByteArray attributes = soaptest::valueResult("ValidUser", manyAttributes(200000, "''"));
        QTest::newRow("UTF-16LE declaring UTF-16BE, 4.18 MB")
            << written(attributes, Writing::LeDeclaringBe)
            << QStringLiteral("服务应答无法解析(ValidUser): 声明的字符编码(UTF-16BE)与文档开头的字节不符");
        QTest::newRow("ASCII declaring UTF-16LE, 4.18 MB")
            << written(attributes, Writing::AsciiDeclaringLe)
            << QStringLiteral("服务应答无法解析(ValidUser): 声明的字符编码(UTF-16LE)与文档开头的字节不符");
    }
    void hostileAnswerOnTheLoginPath()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, refusal);
        QVERIFY(answer.size() <= kReplyLimitBytes);
        soaptest::Service ws;
        ws.answers.insert(QStringLiteral("ValidUser"), answer);
        SoapClient client = bookws::connect(ws.url(), 10000);
        QElapsedTimer t;
        t.start();
        QString error;
        const qint64 grown = peakGrowth([&] {
            try {
                bookws::validUser(client, QStringLiteral("u"), QStringLiteral("p"));
            } catch (const SoapError &e) {
                error = e.text();
            }
        });
        QVERIFY2(error.startsWith(refusal), qPrintable(error));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));   // not the call's 10 s
        // The whole call holds the reply itself (up to the cap) in the fake
        // service's and the client's buffers; reading it hidden took 31-38 MiB.
        QVERIFY2(grown < 3 * kReplyLimitBytes, qPrintable(QString::number(grown)));
    }

    void descriptionLimits()
    {
        // A service description is read within the same limits ...
        SoapClient client(QStringLiteral("http://127.0.0.1:1/x"), 1000);
        try {
            client.readDescription(QByteArray("<a>").repeated(100000));
            QFAIL("a description nested that deep must be refused");
        } catch (const SoapError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("服务描述嵌套超过100层")), qPrintable(e.text()));
        }
        // ... and the cap holds on the wire: a 5 MiB description ends the connect.
        fakehttp::Server big([](const fakehttp::Request &) {
            fakehttp::Response r;
            r.body = soaptest::wsdl() + QByteArray(5 * 1024 * 1024, ' ');
            return r;
        });
        try {
            bookws::connect(big.url(QStringLiteral("/x")), 20000);
            QFAIL("a description over the cap must be refused");
        } catch (const SoapError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("应答超过4194304字节")), qPrintable(e.text()));
        }
    }

    void faultsAndFailuresKeepThePasswordOut()
    {
        soaptest::Service ws;
        SoapClient client = bookws::connect(ws.url(), 2000);
        ws.answers.insert(QStringLiteral("ValidUser"), soaptest::fault("账户已停用"));
        try {
            bookws::validUser(client, QStringLiteral("u"), QStringLiteral("TopSecret9"));
            QFAIL("a fault must raise");
        } catch (const SoapError &e) {
            QVERIFY(e.text().contains(QStringLiteral("账户已停用")));
            QVERIFY(!e.text().contains(QStringLiteral("TopSecret9")));
        }
        // An upload that fails logs the error, never the password.
        vktest::StdoutCapture log;
        bookws::uf_async_call(QStringLiteral("\tisbn\t1\t"), ws.url(), QStringLiteral("u"), QStringLiteral("TopSecret9"));
        const QString text = log.text();
        QVERIFY(text.contains(QStringLiteral("更新服务器编目时出错！")));
        QVERIFY(!text.contains(QStringLiteral("TopSecret9")));
        // Unreachable description; an https address is taken like an http one.
        QVERIFY_THROWS_EXCEPTION(SoapError, bookws::connect(QStringLiteral("ftp://127.0.0.1/x"), 500));
        try {
            bookws::connect(QStringLiteral("https://127.0.0.1:%1/x").arg(ws.server.port()), 2000);
            QFAIL("no TLS peer there");
        } catch (const SoapError &e) {
            QVERIFY(!e.text().contains(QStringLiteral("服务地址无效")));
        }
    }

    void peerThatNeverAnswers()
    {
        soaptest::Service ws;
        ws.hang << QStringLiteral("ValidUser");
        bookws::setTimeoutsForTest(300, 300);
        SoapClient client = bookws::connect(ws.url(), bookws::callTimeoutMs());
        QElapsedTimer t;
        t.start();
        try {
            bookws::validUser(client, QStringLiteral("u"), QStringLiteral("p"));
            QFAIL("must time out");
        } catch (const SoapError &e) {
            QVERIFY(e.timedOut());
        }
        QVERIFY(t.elapsed() < 9000);   // the 300 ms asked for, not the default 10 s
    }

    void uploadThreadsEnd()
    {
        // The real 5 s bound: an upload to a peer that never answers ends by
        // itself, and the exit's wait sees it end.
        soaptest::Service ws;
        ws.hang << QStringLiteral("SetFieldsByInsert");
        QElapsedTimer t;
        t.start();
        SoapBookUploader().upload(QStringLiteral("\tisbn\t1\t"), ws.url(), QStringLiteral("u"), QStringLiteral("p"));
        QCOMPARE(bookws::runningUploads(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(bookws::runningUploads(), 0, 60000);
        QVERIFY(t.elapsed() >= 4500);
        QVERIFY(bookws::waitForUploads(100));
        QVERIFY(ws.posts().size() == 1);
    }

    void realSoapFramework()
    {
        startSpyne();
        SoapClient client = bookws::connect(m_spyneUrl, 5000);
        QCOMPARE(bookws::validUser(client, QStringLiteral("ws"), QStringLiteral("secret")), 5);
        QCOMPARE(bookws::validUser(client, QStringLiteral("ws"), QStringLiteral("wrong")), -1);
        const QStringList previews = bookws::previewByIsbn(client, QStringLiteral("9787020002207"));
        QCOMPARE(previews.size(), 1);
        QCOMPARE(bookrules::recordValue(previews.first(), QStringLiteral("000")), QStringLiteral("1"));
        QCOMPARE(bookrules::recordValue(previews.first(), QStringLiteral("ztm")), QStringLiteral("红楼梦"));
        const QStringList full = bookws::fieldsById(client, 1, QStringLiteral("ws"), QStringLiteral("secret"), 2);
        QCOMPARE(full.size(), 1);
        QCOMPARE(bookrules::recordValue(full.first(), QStringLiteral("cbs")), QStringLiteral("人民文学出版社"));
        QCOMPARE(bookrules::recordValue(
                     bookws::fieldsById(client, 1, QStringLiteral("ws"), QStringLiteral("x"), 2).value(0),
                     QStringLiteral("msg")),
                 QStringLiteral("用户验证失败"));
        QVERIFY(bookws::previewByIsbn(client, QStringLiteral("9780000000002")).isEmpty());

        // An upload on its thread reaches the service.
        BookRecord r;
        r[BookField::Isbn] = QStringLiteral("7506323444");
        r[BookField::Ztm] = QStringLiteral("上传的书");
        SoapBookUploader().upload(bookrules::recordString(r, QStringLiteral("ws")), m_spyneUrl, QStringLiteral("ws"),
                                  QStringLiteral("secret"));
        QTRY_COMPARE_WITH_TIMEOUT(bookws::runningUploads(), 0, 10000);
        const QStringList uploaded = bookws::previewByIsbn(client, QStringLiteral("9787506323444"));
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(bookrules::recordValue(uploaded.first(), QStringLiteral("ztm")), QStringLiteral("上传的书"));
    }

    void isbnAgreesWithStdnum()
    {
        // python3-stdnum converts a table of ISBN-10s; ours must agree.
        const QStringList isbn10 = {QStringLiteral("7020002207"), QStringLiteral("750632344X"),
                                    QStringLiteral("0306406152"), QStringLiteral("0201633612"),
                                    QStringLiteral("3161484100"), QStringLiteral("7-111-07575-7"),
                                    QStringLiteral("0-8044-2957-X"), QStringLiteral("9570161234"),
                                    QStringLiteral("4062637484"), QStringLiteral("2070360024")};
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
        QProcess p;
        p.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import sys\nfrom stdnum import isbn\n"
                                        "for line in sys.stdin.read().split():\n"
                                        "    print(isbn.to_isbn13(line).replace('-', ''))\n")});
        QVERIFY(p.waitForStarted(10000));
        p.write(isbn10.join(u'\n').toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(20000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QStringList theirs = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(theirs.size(), isbn10.size());
        for (int i = 0; i < isbn10.size(); ++i)
            QCOMPARE(bookrules::eanValue(isbn10.at(i)), theirs.at(i).trimmed());
    }
};

QTEST_MAIN(TestBookWebService)
#include "tst_bookwebservice.moc"
