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

QString dbFailureText(const std::exception &e, const QString &subject)
{
    return dbLockConflict(e) ? lockConflictText(subject) : dbErrorText(e);
}

QString failureText(bool held, const QString &failed, const QString &otherwise, const QString &subject)
{
    return held ? failed + QStringLiteral("，") + lockConflictText(subject) : failed + otherwise;
}

QString refusalText(const std::exception &e, const QString &failed, const QString &because, const QString &subject)
{
    return failureText(dbLockConflict(e), failed, because + dbErrorText(e) + QStringLiteral("！"), subject);
}
