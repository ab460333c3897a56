/*
 * Composes the clerk's failure messages from fixed phrases. lockConflictText is the core sentence;
 * the note, failure and refusal helpers pick it when dbLockConflict reports a lock conflict, and
 * otherwise fall back to the window's own words or the driver's text from dbErrorText.
 */
#include "commonpack/lockconflict.h"

#include "commonpack/dbclient.h"

QString lockConflictText(const QString &subject)
{
    return subject + QStringLiteral("正被其他操作占用，请稍后重试！");
}

QString lockConflictNote(const std::exception &e, const QString &subject)
{
    // Delegates to the bool overload, so both forms give the same words.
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

QString checkedNotDoneText(const QString &failed, const QString &notDone, const QString &error)
{
    // The first phrase depends on dbConnectionLost over the error text, so a lost connection and a
    // failed statement read differently.
    return failed + (dbConnectionLost(error) ? QStringLiteral("数据库连接中断") : QStringLiteral("数据库执行失败"))
           + QStringLiteral("，经核对本次") + notDone + QStringLiteral("，可以重新操作！") + error;
}

QString unconfirmedText(const QString &operation, const QString &check, const QString &error)
{
    return QStringLiteral("数据库连接中断，无法确认本次") + operation + QStringLiteral("是否已完成，") + check + error;
}
