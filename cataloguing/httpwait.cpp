#include "cataloguing/httpwait.h"

#include "commonpack/inputguard.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Whether the error that Qt reports with a reply of this status is only the
// status itself (404 as ContentNotFoundError, 500 as InternalServerError, ...)
// rather than a fault of the transfer. Qt reports one error per reply, and a
// broken transfer takes the place of the status's own error.
bool statusOnlyError(QNetworkReply::NetworkError error, int status)
{
    if (status < 400)
        return false;
    const int code = int(error);
    const bool transport = code < 200 || code == QNetworkReply::ProtocolFailure;   // network, proxy, protocol
    return !transport;
}

}  // namespace

HttpResult httpExchange(const QUrl &url, const HttpHeaders &headers, int timeoutMs, const QByteArray &body,
                        qint64 maxBytes, HttpRedirects redirects)
{
    // On the GUI thread the wait is part of the work that asked: input that
    // arrives meanwhile is neither delivered nor replayed after it.
    const BusyInputGuard oneAction;
    HttpResult result;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         redirects == HttpRedirects::Followed ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                              : QNetworkRequest::ManualRedirectPolicy);
    // The body as sent: Qt would otherwise ask for compressed bodies, take one
    // whose stream ends early as complete, and hide its announced length.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = body.isNull() ? manager.get(request) : manager.post(request, body);
    QString refusal;   // set when the reply is refused before it ends
    auto refuse = [&](const QString &why) {
        if (!refusal.isEmpty())
            return;
        refusal = why;
        result.body.clear();
        reply->abort();
    };
    // The body is taken as it arrives, so that the reply never buffers more
    // than the cap; a peer that announces or sends more is cut off at once,
    // and so is one that sends a body in a coding that was not asked for.
    auto tooLarge = [&] {
        result.tooLarge = true;
        refuse(QStringLiteral("应答超过%1字节").arg(maxBytes));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            tooLarge();
        // A body is taken only as sent: in the identity coding, and in the
        // chunked transfer coding, which Qt takes off (and no other).
        auto refuseCoding = [&](const char *header, const QString &kind, const QList<QByteArray> &asSent) {
            const QByteArray value = reply->rawHeader(header).trimmed().toLower();
            for (const QByteArray &coding : value.split(','))
                if (!value.isEmpty() && !asSent.contains(coding.trimmed()))
                    return refuse(QStringLiteral("应答的%1(%2)无法识别").arg(kind, QString::fromLatin1(value)));
        };
        refuseCoding("Content-Encoding", QStringLiteral("内容编码"), {"identity"});
        refuseCoding("Transfer-Encoding", QStringLiteral("传输编码"), {"identity", "chunked"});
    });
    // What has arrived, read up to one byte past the cap.
    auto take = [&] {
        if (!refusal.isEmpty())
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
        refuse(QStringLiteral("连接超时"));
    });
    guard.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    guard.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    if (reply->isOpen())
        take();   // the rest that came with the end of the reply
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!refusal.isEmpty()) {
        result.error = refusal;
    } else if (result.status == 0 || (error != QNetworkReply::NoError && !statusOnlyError(error, result.status))) {
        // No reply, or one whose transfer broke off: what came is no reply.
        result.error = reply->errorString();
    } else if (announced.isValid() && announced.toLongLong() != result.body.size()) {
        // Qt at times takes a connection that it finds closed before it has
        // read the whole body as the end of a reply, and reads a chunked body
        // by its chunks whatever length is announced beside them; the
        // announced length tells.
        result.error = QStringLiteral("应答不完整(收到%1字节，应为%2字节)").arg(result.body.size()).arg(announced.toLongLong());
    } else {
        result.ok = true;
    }
    if (!result.ok)
        result.body.clear();
    reply->disconnect();
    reply->deleteLater();
    return result;
}
