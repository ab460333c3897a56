/*
 * Wraps the remote cataloguing service's operations over SoapClient and runs each confirmed upload
 * on a thread of its own. A count of running uploads, guarded by g_mutex, rises in upload() before
 * the thread starts. It falls when uf_async_call returns, and a notify then wakes waitForUploads.
 * The first upload registers a wait at exit, on both aboutToQuit and atexit, so the program does
 * not end while an upload is still sending. That wait is bounded by twice the upload time-out plus
 * two seconds.
 */
#include "cataloguing/bookwebservice.h"

#include "commonpack/guf_def.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
// Zero means unset: the time-out getters then return their defaults, and setTimeoutsForTest(0, 0)
// restores them.
std::atomic<int> g_callMs{0};
std::atomic<int> g_uploadMs{0};

std::mutex g_mutex;
std::condition_variable g_done;
// Uploads started and not yet ended; read and changed only under g_mutex, and g_done is signalled
// each time it falls.
int g_running = 0;

void requireOperation(SoapClient &client, const QString &op)
{
    // Checked against the description that connect() read, so a service lacking the operation
    // fails with a message naming it rather than inside the call.
    if (!client.operations().contains(op))
        throw SoapError(QStringLiteral("服务描述中没有操作%1").arg(op));
}

qint64 wholeNumber(const QStringList &texts, const QString &op)
{
    bool ok = false;
    // An empty reply leaves ok false and raises; " 42 " gives 42, while "4.2" or any text raises.
    const qint64 v = texts.isEmpty() ? 0 : texts.first().trimmed().toLongLong(&ok);
    if (!ok)
        throw SoapError(QStringLiteral("服务应答无法解析(%1)").arg(op));
    return v;
}

void waitAtExit()
{
    // Bounded by two upload time-outs plus 2 s (12 s with the 5 s default), so a hung upload
    // cannot hold the exit indefinitely.
    bookws::waitForUploads(bookws::uploadTimeoutMs() * 2 + 2000);
}
}  // namespace

namespace bookws {

int callTimeoutMs()
{
    const int v = g_callMs.load();
    return v > 0 ? v : 10000;
}

int uploadTimeoutMs()
{
    const int v = g_uploadMs.load();
    return v > 0 ? v : 5000;
}

void setTimeoutsForTest(int callMs, int uploadMs)
{
    g_callMs = callMs;
    g_uploadMs = uploadMs;
}

SoapClient connect(const QString &serviceUrl, int timeoutMs)
{
    SoapClient client(serviceUrl, timeoutMs);
    client.loadDescription();
    return client;
}

qint64 validUser(SoapClient &client, const QString &user, const QString &password)
{
    const QString op = QStringLiteral("ValidUser");
    requireOperation(client, op);
    return wholeNumber(client.call(op, {user, password, QString::fromLatin1(kClientVersion)}), op);
}

QStringList previewByIsbn(SoapClient &client, const QString &ean)
{
    return client.call(QStringLiteral("GetFieldsByIsbnForPreview_1"), {ean, 1});
}

QStringList fieldsById(SoapClient &client, qint64 id, const QString &user, const QString &password, qint64 tableId)
{
    return client.call(QStringLiteral("GetFieldsById_1"), {id, user, password, tableId});
}

void setFieldsByInsert(SoapClient &client, const QString &record, const QString &user, const QString &password)
{
    client.call(QStringLiteral("SetFieldsByInsert"), {record, user, password});
}

void uf_async_call(const QString &record, const QString &serviceUrl, const QString &user, const QString &password)
{
    try {
        SoapClient client = connect(serviceUrl, uploadTimeoutMs());
        setFieldsByInsert(client, record, user, password);
    } catch (const SoapError &e) {
        guf_function::logErr(QStringLiteral("更新服务器编目时出错！"), e.text());
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("更新服务器编目时出错！"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("更新服务器编目时出错！"));
    }
}

bool waitForUploads(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // The predicate is checked under the lock before any waiting, so with no upload running this
    // returns true at once; false means uploads were still running at the deadline.
    return g_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_running == 0; });
}

int runningUploads()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_running;
}

}  // namespace bookws

void SoapBookUploader::upload(const QString &recordString, const QString &serviceUrl, const QString &userName,
                              const QString &password)
{
    // Registered once per process: atexit also covers an exit without a QCoreApplication, and a
    // second wait returns at once when no upload is left.
    static std::once_flag exitHook;
    std::call_once(exitHook, [] {
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &waitAtExit);
        std::atexit(&waitAtExit);
    });
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Counted before the thread starts, so a wait that begins right after upload() already
        // sees this upload.
        ++g_running;
    }
    // Copies of the four texts travel with the thread.
    QThread *thread = QThread::create([recordString, serviceUrl, userName, password] {
        bookws::uf_async_call(recordString, serviceUrl, userName, password);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Decremented under the lock and notified after it, so a waiter that wakes reads the
            // new count.
            --g_running;
        }
        g_done.notify_all();
    });
    // The thread object deletes itself once it has run; no pointer to it is kept here.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
