#include "commonpack/lockconflict.h"

#include "commonpack/dbclient.h"

QString lockConflictText(const QString &subject)
{
    return subject + QStringLiteral("正被其他操作占用，请稍后重试！");
}

QString lockConflictNote(const std::exception &e, const QString &subject)
{
    return lockConflictNote(dbLockConflict(e), subject);
}

QString lockConflictNote(bool lockConflict, const QString &subject)
{
    return lockConflict ? lockConflictText(subject) : QString();
}
