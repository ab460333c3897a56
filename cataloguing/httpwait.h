#pragma once
// One HTTP request, waited for in a local event loop (windows keep painting;
// user input is held back and dropped) with a time-out for the whole
// exchange, redirects included. Usable on the GUI thread and on a worker
// thread alike.
//
// A reply body is read as it arrives and never grows past maxBytes: a peer
// that announces or sends more is cut off, and the exchange fails. Only a
// reply that arrived whole counts: a transfer that the transport reports as
// broken (a chunk cut short, any network error) or that ended before its
// announced length fails, and so does a body in a content coding other than
// identity, the only one asked for (a compressed body could not be checked
// for completeness), or in a transfer coding other than chunked. What cannot
// be told from a whole reply: a body sent without a length that the peer's
// closing cut short, and a chunked body cut off between its chunks (Qt at
// times takes the closing connection as the end of a chunked body even inside
// a chunk). HTTP error statuses are replies like any other.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The size cap of every outside reply (service descriptions, SOAP answers,
// catalogue pages, the update check's answer): far above any real one, which
// stays below 200 KB.
inline constexpr qint64 kReplyLimitBytes = 4 * 1024 * 1024;

struct HttpResult {
    bool ok = false;           // a whole reply came (any HTTP status)
    bool timedOut = false;
    bool tooLarge = false;     // the body would have passed maxBytes
    int status = 0;            // HTTP status, 0 without a reply
    QByteArray body;           // empty unless ok
    QString error;             // why the exchange failed, when !ok
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Whether a redirect is followed (within the same deadline and cap, never
// from https to http) or comes back as the reply.
enum class HttpRedirects { Returned, Followed };

// GET when body is null, else POST of body.
HttpResult httpExchange(const QUrl &url, const HttpHeaders &headers, int timeoutMs,
                        const QByteArray &body = QByteArray(), qint64 maxBytes = kReplyLimitBytes,
                        HttpRedirects redirects = HttpRedirects::Returned);
