// Time and peak memory of reading hostile outside XML: SOAP answers holding a
// tag of many attributes or a document type declaration, written in UTF-16
// throughout or with an XML declaration that names another width or byte
// order than their first bytes (which hides them from a reader that decodes
// by the first bytes), read through SoapClient::parseResponse (2 s deadline)
// and through the whole login call bookws::validUser (10 s time-out) against
// an in-process fake service. Run by hand: bench_outside_xml [--only TEXT].
#include "cataloguing/bookwebservice.h"
#include "cataloguing/httpwait.h"
#include "soapfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <cstdio>
#include <functional>

namespace {

qint64 highWaterKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Peak resident memory growth (bytes) of fn, the high-water mark reset first.
qint64 peakGrowth(const std::function<void()> &fn)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const qint64 before = highWaterKb();
    fn();
    return (highWaterKb() - before) * 1024;
}

QByteArray encoded(const QByteArray &utf8, QStringEncoder::Encoding e)
{
    QStringEncoder to(e);
    return QByteArray(to(QString::fromUtf8(utf8)));
}

// The two ways a declaration can name another encoding than the first bytes:
// UTF-16LE bytes declaring UTF-16BE, the rest big-endian; and an ASCII
// declaration naming UTF-16LE, the rest little-endian from the byte where a
// reader that switches goes on (twice the declaration's length; the bytes
// between open a comment for a reader that does not).
enum class Switch { None, LeToBe, AsciiToLe };

QByteArray switched(const QByteArray &doc, Switch how)
{
    const qsizetype end = doc.indexOf("?>") + 2;
    QByteArray declaration = doc.left(end);
    const QByteArray rest = doc.mid(end);
    if (how == Switch::None) {
        declaration.replace("encoding=\"utf-8\"", "encoding=\"UTF-16\"");
        return "\xFF\xFE" + encoded(declaration + rest, QStringEncoder::Utf16LE);
    }
    if (how == Switch::LeToBe) {
        declaration.replace("encoding=\"utf-8\"", "encoding=\"UTF-16BE\"");
        return encoded(declaration, QStringEncoder::Utf16LE) + encoded(rest, QStringEncoder::Utf16BE);
    }
    declaration.replace("encoding=\"utf-8\"", "encoding=\"UTF-16LE\"");
    QByteArray filler = "<!--";
    filler += QByteArray(declaration.size() - filler.size(), ' ');
    return declaration + filler + encoded(rest, QStringEncoder::Utf16LE);
}

QByteArray manyAttributes(int n)
{
    QByteArray tag = "<b";
    for (int i = 0; i < n; ++i)
        tag += " a" + QByteArray::number(i) + "=''";
    return tag + ">书</b>";
}

// Within every limit: tags of 256 attributes each, as many as the cap holds
// in UTF-16.
QByteArray widestTags() { return manyAttributes(256).repeated(700); }

QByteArray answer(const QByteArray &op, const QByteArray &prolog, const QByteArray &content)
{
    QByteArray doc = soaptest::valueResult(op, "<string>" + content + "</string>");
    doc.insert(doc.indexOf("?>") + 2, prolog);
    return doc;
}

QByteArray internalEntityDtd() { return "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(4000, 'A') + "\">]>"; }
// A parameter entity of 4 000 characters (a comment) referenced 20 000 times:
// 80 million characters of comments inside the document type declaration.
QByteArray parameterEntityDtd()
{
    return "<!DOCTYPE r [<!ENTITY % p \"<!--" + QByteArray(3993, 'A') + "-->\">" + QByteArray("%p;").repeated(20000)
           + "]>";
}

void report(const char *path, const char *name, qsizetype bytes, qint64 ms, qint64 grown, const QString &outcome)
{
    std::printf("%-14s %-52s %9lld B %8lld ms %+9.1f MiB  %s\n", path, name, qlonglong(bytes), qlonglong(ms),
                grown / 1048576.0, qPrintable(outcome.left(90)));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString only = app.arguments().size() > 2 ? app.arguments().at(2) : QString();
    struct Case {
        const char *name;
        QByteArray prolog, content;
    };
    const QList<Case> parseCases = {
        {"60 000 hidden attributes", {}, manyAttributes(60000)},
        {"hidden internal entity (4 000 chars x 20 000)", internalEntityDtd(), QByteArray("&e;").repeated(20000)},
        {"hidden parameter entity (4 000 chars x 20 000)", parameterEntityDtd(), "书"},
        {"nothing hidden (the answer 书 alone)", {}, "书"},
        {"700 tags of 256 attributes (no limit passed)", {}, widestTags()},
    };
    const QList<QPair<const char *, Switch>> switches = {{"UTF-16LE throughout", Switch::None},
                                                        {"LE bytes declaring BE", Switch::LeToBe},
                                                        {"ASCII declaring LE", Switch::AsciiToLe}};
    for (const auto &[switchName, how] : switches) {
        for (const Case &c : parseCases) {
            const QString name = QStringLiteral("%1, %2").arg(QLatin1String(switchName), QString::fromUtf8(c.name));
            if (!only.isEmpty() && !name.contains(only))
                continue;
            const QByteArray doc = switched(answer("Op", c.prolog, c.content), how);
            QString outcome;
            QElapsedTimer t;
            t.start();
            const qint64 grown = peakGrowth([&] {
                try {
                    outcome = QStringLiteral("read: ")
                              + SoapClient::parseResponse(doc, QStringLiteral("Op"), QDeadlineTimer(2000)).join(u'|');
                } catch (const SoapError &e) {
                    outcome = e.text();
                }
            });
            report("parseResponse", qPrintable(name), doc.size(), t.elapsed(), grown, outcome);
        }
    }
    for (const auto &[switchName, how] : switches) {
        for (int n : {100000, 200000}) {
            const QString name = QStringLiteral("%1, %2 hidden attributes").arg(QLatin1String(switchName)).arg(n);
            if (!only.isEmpty() && !name.contains(only))
                continue;
            soaptest::Service ws;
            const QByteArray doc = switched(answer("ValidUser", {}, manyAttributes(n)), how);
            ws.answers.insert(QStringLiteral("ValidUser"), doc);
            SoapClient client = bookws::connect(ws.url(), 10000);
            QString outcome;
            QElapsedTimer t;
            t.start();
            const qint64 grown = peakGrowth([&] {
                try {
                    outcome = QStringLiteral("read: %1").arg(
                        bookws::validUser(client, QStringLiteral("u"), QStringLiteral("p")));
                } catch (const SoapError &e) {
                    outcome = e.text();
                }
            });
            report("validUser", qPrintable(name), doc.size(), t.elapsed(), grown, outcome);
        }
    }
    return 0;
}
