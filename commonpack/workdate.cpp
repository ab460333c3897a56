/*
 * A mutex guards one process-wide override date shared by all four functions; setOverride stores
 * an invalid date as null, which makes today() fall back to the system clock.
 */
#include "commonpack/workdate.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
QDate g_override;
}

QDate WorkDate::today()
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_override.isValid())
            return g_override;
    }
    return QDate::currentDate();
}

void WorkDate::setOverride(const QDate &date)
{
    QMutexLocker lock(&g_mutex);
    g_override = date.isValid() ? date : QDate();
}

void WorkDate::clearOverride()
{
    setOverride(QDate());
}

bool WorkDate::hasOverride()
{
    QMutexLocker lock(&g_mutex);
    return g_override.isValid();
}
