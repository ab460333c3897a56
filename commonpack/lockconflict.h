#pragma once
// What the clerk is told when a write meets a row that another operation
// (another desk, window or client) holds longer than the session's lock wait:
// the write was refused with nothing of it kept, and the same write may
// succeed a little later. Every window that writes says it in these words.
#include <QString>
#include <exception>

// A write whose commit's answer was lost is told in one of two ways once the
// server was asked what it holds. Nothing of it is there: failed + how it
// broke ("数据库连接中断" / "数据库执行失败") + "，经核对本次" + notDone +
// "，可以重新操作！" + the error ("读者信息没有保存", "读者充值没有完成").
QString checkedNotDoneText(const QString &failed, const QString &notDone, const QString &error);
// It could not be told: "数据库连接中断，无法确认本次" + operation + "是否已完成，"
// + what the clerk should check + the error.
QString unconfirmedText(const QString &operation, const QString &check, const QString &error);

// subject: what is held, as the clerk knows it: "该书籍或读者" (the desk),
// "该读者", "该复本", "该记录" ... Gives subject + "正被其他操作占用，请稍后重试！".
QString lockConflictText(const QString &subject = QStringLiteral("该记录"));
// lockConflictText(subject) when the failure is a lock conflict
// (dbLockConflict), else empty: put after a window's own failure message.
QString lockConflictNote(const std::exception &e, const QString &subject = QStringLiteral("该记录"));
QString lockConflictNote(bool lockConflict, const QString &subject = QStringLiteral("该记录"));
// A failure's text as the clerk reads it after a window's own message: the
// words above for a lock conflict, else the driver's text (dbErrorText).
QString dbFailureText(const std::exception &e, const QString &subject = QStringLiteral("该记录"));
// failed + "，" + the lock words when held, else failed + otherwise
// ("参数保存失败" + "，请检查设置内容是否有错！").
QString failureText(bool held, const QString &failed, const QString &otherwise,
                    const QString &subject = QStringLiteral("该记录"));
// A refusal whose message names a likely reason: failed + "，" + the lock
// words for a lock conflict, else failed + because + the driver's text + "！"
// ("删除失败" + "，原因可能是当前资料正在使用中：" + text + "！").
QString refusalText(const std::exception &e, const QString &failed, const QString &because,
                    const QString &subject = QStringLiteral("该记录"));
