#pragma once
// One HTTP request, waited for in a local event loop (windows keep painting;
// user input is held back) with a time-out for the whole exchange. Usable on
// the GUI thread and on a worker thread alike.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

struct HttpResult {
    bool ok = false;           // a reply came (any HTTP status)
    bool timedOut = false;
    int status = 0;            // HTTP status, 0 without a reply
    QByteArray body;
    QString error;             // the transport's error text when !ok
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// GET when body is null, else POST of body.
HttpResult httpExchange(const QUrl &url, const HttpHeaders &headers, int timeoutMs,
                        const QByteArray &body = QByteArray());
