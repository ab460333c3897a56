#include "cataloguing/httpwait.h"

#include "commonpack/inputguard.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

HttpResult httpExchange(const QUrl &url, const HttpHeaders &headers, int timeoutMs, const QByteArray &body,
                        qint64 maxBytes)
{
    // On the GUI thread the wait is part of the work that asked: input that
    // arrives meanwhile is neither delivered nor replayed after it.
    const BusyInputGuard oneAction;
    HttpResult result;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = body.isNull() ? manager.get(request) : manager.post(request, body);
    // The body is taken as it arrives, so that the reply never buffers more
    // than the cap; a peer that announces or sends more is cut off at once.
    auto tooLarge = [&] {
        result.tooLarge = true;
        result.body.clear();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            tooLarge();
    });
    // What has arrived, read up to one byte past the cap.
    auto take = [&] {
        if (result.tooLarge)
            return;
        result.body += reply->read(maxBytes + 1 - result.body.size());
        if (result.body.size() > maxBytes)
            tooLarge();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        result.timedOut = true;
        reply->abort();
    });
    guard.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    guard.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    if (reply->isOpen())
        take();   // the rest that came with the end of the reply
    if (result.tooLarge) {
        result.error = QStringLiteral("应答超过%1字节").arg(maxBytes);
    } else if (result.timedOut) {
        result.error = QStringLiteral("连接超时");
    } else if (result.status == 0) {
        result.error = reply->errorString();
    } else {
        result.ok = true;
    }
    reply->disconnect();
    reply->deleteLater();
    return result;
}
