#pragma once
// The update check: asks the update server whether a newer build exists and
// offers to open its download page in the browser.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

class UpdateCheck {
public:
    explicit UpdateCheck(const QString &baseAddress, int timeoutMs = 10000);

    // The address asked: base + "/appupdate/" + internal build + "/101".
    QUrl requestUrl() const;
    // Sends the request, waits for the whole answer (following redirects, at
    // most timeoutMs for all of it, the body within the reply cap of every
    // outside reply) and tells the user what came of it.
    void run(QWidget *parent);

    // Opening a page in the browser; tests record it instead.
    using UrlOpener = std::function<bool(const QUrl &)>;
    static void setUrlOpener(UrlOpener opener);
    static void clearUrlOpener();

private:
    QString m_base;
    int m_timeoutMs;
};
