#pragma once
// One HTTP request, waited for in a local event loop (windows keep painting;
// user input is held back and dropped) with a time-out for the whole
// exchange. Usable on the GUI thread and on a worker thread alike.
//
// A reply body is read as it arrives and never grows past maxBytes: a peer
// that announces or sends more is cut off, and the exchange fails.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The size cap of every outside reply (service descriptions, SOAP answers,
// catalogue pages): far above any real one, which stays below 200 KB.
inline constexpr qint64 kReplyLimitBytes = 4 * 1024 * 1024;

struct HttpResult {
    bool ok = false;           // a reply came (any HTTP status)
    bool timedOut = false;
    bool tooLarge = false;     // the body would have passed maxBytes
    int status = 0;            // HTTP status, 0 without a reply
    QByteArray body;
    QString error;             // the transport's error text when !ok
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// GET when body is null, else POST of body.
HttpResult httpExchange(const QUrl &url, const HttpHeaders &headers, int timeoutMs,
                        const QByteArray &body = QByteArray(), qint64 maxBytes = kReplyLimitBytes);
