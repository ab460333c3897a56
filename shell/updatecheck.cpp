/*
 * Asks the update server about the running build and turns its reply into one message: a transport
 * failure, the server's error detail, no update, or a question whether to open the download page.
 * Every malformed reply is thrown inside run and ends in one logged failure message; opening the
 * page goes through a replaceable opener, else QDesktopServices.
 */
#include "shell/updatecheck.h"

#include "cataloguing/httpwait.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace {
UpdateCheck::UrlOpener &opener() {
    static UpdateCheck::UrlOpener o;
    return o;
}

bool openUrl(const QUrl &url) {
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void warn(const QString &text) {
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

// The success flag counts as yes only as the string "1", true, or the number 1; any other type or
// value means no newer build.
bool newerBuild(const QJsonValue &v) {
    if (v.isString())
        return v.toString() == QLatin1String("1");
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() == 1.0;
    return false;
}
}  // namespace

void UpdateCheck::setUrlOpener(UrlOpener o) { opener() = std::move(o); }
void UpdateCheck::clearUrlOpener() { opener() = nullptr; }

UpdateCheck::UpdateCheck(const QString &baseAddress, int timeoutMs)
    : m_base(baseAddress), m_timeoutMs(timeoutMs) {
    // A base ending in "/" would give two slashes before "/appupdate/"; every trailing slash is
    // chopped.
    while (m_base.endsWith(QLatin1Char('/')))
        m_base.chop(1);
}

QUrl UpdateCheck::requestUrl() const {
    return QUrl(m_base + QStringLiteral("/appupdate/") + guf_function::get_version_internal() +
                QStringLiteral("/101"));
}

void UpdateCheck::run(QWidget *parent) {
    const BusyInputGuard oneAction;
    // The reply is outside input: within the reply cap and one deadline for
    // the whole exchange, redirects included.
    const HttpResult reply = httpExchange(requestUrl(), {}, m_timeoutMs, QByteArray(), kReplyLimitBytes,
                                          HttpRedirects::Followed);
    if (!reply.ok) {
        // No whole HTTP answer: refused, unreachable, timed out, cut short,
        // over the cap.
        guf_function::logErr(QStringLiteral("请求异常: ") + reply.error);
        warn(QStringLiteral("请求异常，更新服务器连接失败！"));
        return;
    }
    try {
        const int status = reply.status;
        QJsonParseError perr{};
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &perr);
        // The body is parsed before the status is looked at, so even an error reply that is not a
        // JSON object ends in the same failure message as any malformed reply.
        if (perr.error != QJsonParseError::NoError || !doc.isObject())
            throw std::runtime_error("reply is not a JSON object");
        const QJsonObject obj = doc.object();
        if (status != 200) {
            // A non-200 reply shows the server's "detail" value, converted through QVariant so a
            // number shows too, or a fixed unknown-error text.
            const QString detail = obj.contains(QStringLiteral("detail"))
                                       ? obj.value(QStringLiteral("detail")).toVariant().toString()
                                       : QStringLiteral("未知错误");
            warn(QStringLiteral("错误信息: ") + detail);
            return;
        }
        // All three keys must be present even when success says there is no newer build.
        for (const char *key : {"success", "ls_updateUrl", "ls_tips"})
            if (!obj.contains(QString::fromLatin1(key)))
                throw std::runtime_error(std::string("reply lacks ") + key);
        if (!newerBuild(obj.value(QStringLiteral("success")))) {
            msgBox(QStringLiteral("提示"), QStringLiteral("当前未检测到更新版本！"), QMessageBox::Ok,
                   QMessageBox::Ok, QMessageBox::Information);
            return;
        }
        // Only a web address is handed to the browser.
        const QUrl url(obj.value(QStringLiteral("ls_updateUrl")).toString().trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            throw std::runtime_error("download address is not a web address");
        const QString tips = obj.value(QStringLiteral("ls_tips")).toString();
        // The host is shown in the question so the user sees where the page is before agreeing.
        QString text = QStringLiteral("检测到更新版本，是否立即打开下载页面？（") + url.host() +
                       QStringLiteral("）");
        if (!tips.isEmpty())
            text += QStringLiteral("\n") + tips;
        const auto answer = askQuestion(parent, QStringLiteral("提示"), text,
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // The opener's result is ignored; a page that fails to open gives no message.
        if (answer == QMessageBox::Yes)
            openUrl(url);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检测更新失败！"), e);
        warn(QStringLiteral("更新服务器连接失败！"));
    }
}
