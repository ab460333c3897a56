#pragma once
// An HTTP/1.1 server on 127.0.0.1 inside the test process, answering each
// request through a handler. It serves while the test's event loop (or the
// client's waiting loop) runs. A handler may leave a request unanswered to
// play a peer that accepts and never answers.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace fakehttp {

struct Request {
    QByteArray method;
    QByteArray target;                      // path and query as sent
    QMap<QByteArray, QByteArray> headers;   // names in lower case
    QByteArray body;
};

struct Response {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/xml; charset=utf-8";
    bool hang = false;                      // never answer
    // A peer that sends too much or too slowly (body is then ignored):
    qint64 streamBytes = 0;                 // this many bytes of "x", written as the client reads them
    qint64 announcedLength = -1;            // Content-Length sent with a stream (-1: none, ends by closing)
    int trickleMs = 0;                      // one byte per this many ms, for as long as the client listens
    // A peer that writes these bytes as its whole answer (status line, head
    // and body as they stand: cut short, badly coded, redirecting) and closes.
    QByteArray raw;
};

// The head of an answer with the given status and header lines ("Name: value"),
// for Response::raw.
inline QByteArray head(int status, const QList<QByteArray> &lines)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out + "Connection: close\r\n\r\n";
}

class Server : public QObject {
public:
    using Handler = std::function<Response(const Request &)>;

    explicit Server(Handler handler) : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_sockets << s;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }
    ~Server() override
    {
        for (const QPointer<QTcpSocket> &s : m_sockets)
            if (s)
                s->abort();
    }

    // Bytes of streamed or trickled bodies written so far (what the client
    // took before it hung up).
    qint64 streamed = 0;

    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<Request> requests;
    void setHandler(Handler h) { m_handler = std::move(h); }

private:
    void onData(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request req;
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = req.headers.value("content-length", "0").toInt();
        if (buf.size() < headEnd + 4 + length)
            return;
        req.body = buf.mid(headEnd + 4, length);
        buf.remove(0, headEnd + 4 + length);
        requests << req;
        const Response r = m_handler(req);
        if (r.hang)
            return;
        if (!r.raw.isEmpty()) {
            s->write(r.raw);
            s->flush();
            s->disconnectFromHost();
            return;
        }
        if (r.streamBytes > 0 || r.trickleMs > 0) {
            stream(s, r);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.contentType
                         + "\r\nContent-Length: " + QByteArray::number(r.body.size())
                         + "\r\nConnection: close\r\n\r\n" + r.body;
        s->write(out);
        s->flush();
        s->disconnectFromHost();
    }

    void stream(QTcpSocket *s, const Response &r)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.contentType + "\r\n";
        if (r.announcedLength >= 0)
            head += "Content-Length: " + QByteArray::number(r.announcedLength) + "\r\n";
        s->write(head + "Connection: close\r\n\r\n");
        if (r.trickleMs > 0) {
            auto *timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [this, s] {
                if (s->state() == QAbstractSocket::ConnectedState) {
                    s->write("x");
                    ++streamed;
                }
            });
            timer->start(r.trickleMs);
            return;
        }
        // Written as the client takes it: never more than 1 MiB waits in the socket.
        const qint64 total = r.streamBytes;
        auto more = [this, s, total] {
            static const QByteArray chunk(256 * 1024, 'x');
            while (s->state() == QAbstractSocket::ConnectedState && streamed < total && s->bytesToWrite() < 1024 * 1024) {
                const qint64 n = std::min<qint64>(chunk.size(), total - streamed);
                s->write(chunk.constData(), n);
                streamed += n;
            }
            if (streamed >= total && s->bytesToWrite() == 0)
                s->disconnectFromHost();
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<QPointer<QTcpSocket>> m_sockets;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

}  // namespace fakehttp
