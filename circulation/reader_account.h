#pragma once
// The reader account operations of the desk without their windows: the
// extension proposal, the state transitions, the normal-state rule, and the
// writes of extension, state, recharge/refund, card replacement and password
// reset. Every write runs in one transaction on a connection (or cursor) of
// its own and fails when the reader's row was not there to change.
#include "commonpack/decimal.h"

#include <QDate>
#include <QString>
#include <optional>

class MSSQL;

namespace reader_account {

// The proposed new expiry: from the later of the current expiry and today,
// count periods of overDays days; capped at 9999-12-31.
QDate proposeExtension(const QDate &overDate, const QDate &today, int count, int overDays);

// The refusal of the normal-state rule, or nothing when the state is "正常".
std::optional<QString> normalStateRefusal(const QString &stateName, const QString &operationName);

// The state dialog's modes: 0 enable, 1 stop, 2 report loss.
QString stateOperationName(int mode);     // "解挂失或启用", "停用", "挂失"
QString statePanelTitle(int mode);        // "读者启用", "读者停用", "读者挂失"
QString stateOkCaption(int mode);         // "启用", "停用", "挂失"
// The refusal of the transition from the shown state to the mode, or nothing
// when the change is allowed.
std::optional<QString> stateTransitionRefusal(int mode, const QString &stateName);

// The outcome of a write: done, the reader row was not there (changed or
// deleted meanwhile), or a database failure (its text in error).
enum class WriteResult { Done, NoReader, Failed };

struct Write {
    WriteResult result = WriteResult::Failed;
    QString error;
    bool lockConflict = false;   // Failed: the reader's row was held by another operation
    bool ok() const { return result == WriteResult::Done; }
};

Write setExpiry(MSSQL *ms, const QString &readerId, const QDate &newOver);
Write setState(MSSQL *ms, const QString &readerId, int state);

// Recharge (amount > 0) or refund (amount < 0) with its journal row in one
// transaction. A refund changes the balance only while it still covers the
// amount; otherwise the result is Overdrawn and nothing is written. A balance
// stored as NULL counts as none (a recharge starts at 0). Done: the balance
// that it wrote, and the one it changed (the written one less the amount).
enum class MoneyResult { Done, Overdrawn, Failed };
struct MoneyWrite {
    MoneyResult result = MoneyResult::Failed;
    QString error;
    bool lockConflict = false;
    Decimal balanceBefore;
    Decimal balanceAfter;
};
MoneyWrite changeBalance(MSSQL *ms, const QString &readerId, const Decimal &signedAmount, const QString &operationName,
                         const QString &remark, const QString &userName);

// Card replacement: the uniqueness test (another reader's card number with
// the same folded spelling makes the new one taken, KeyLookup::takenBy; the
// reader's own does not), then the rename
// and the re-pointing of both journals in one transaction. The new card
// number is folded (foldedKey) before both, as every new key.
enum class CardResult { Done, Duplicate, CheckFailed, Failed };
struct CardWrite {
    CardResult result = CardResult::Failed;
    QString error;
    bool lockConflict = false;
    QString newId;   // the card number written
};
CardWrite replaceCard(MSSQL *ms, const QString &oldId, const QString &newId);

// The new password's stored one-way form is written; the password itself is
// never logged.
Write setPassword(MSSQL *ms, const QString &readerId, const QString &password);

// The default reader password: the setting ReaderDefaultPassword, "152637"
// when absent (or unreadable).
QString defaultReaderPassword();

}  // namespace reader_account
