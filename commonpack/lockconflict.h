#pragma once
// What the clerk is told when a write meets a row that another operation
// (another desk, window or client) holds longer than the session's lock wait:
// the write was refused with nothing of it kept, and the same write may
// succeed a little later. Every window that writes says it in these words.
#include <QString>
#include <exception>

// subject: what is held, as the clerk knows it: "该书籍或读者" (the desk),
// "该读者", "该复本", "该记录" ... Gives subject + "正被其他操作占用，请稍后重试！".
QString lockConflictText(const QString &subject = QStringLiteral("该记录"));
// lockConflictText(subject) when the failure is a lock conflict
// (dbLockConflict), else empty: put after a window's own failure message.
QString lockConflictNote(const std::exception &e, const QString &subject = QStringLiteral("该记录"));
QString lockConflictNote(bool lockConflict, const QString &subject = QStringLiteral("该记录"));
