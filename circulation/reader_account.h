#pragma once
// The reader account operations of the desk without their windows: the
// extension proposal, the state transitions, the normal-state rule, and the
// writes of extension, state, recharge/refund, card replacement and password
// reset. Every write runs in one transaction on a connection (or cursor) of
// its own, fails when the reader's row was not there to change, and learns
// the outcome of a commit whose answer was lost before it answers.
#include "commonpack/decimal.h"

#include <QDate>
#include <QString>
#include <QVariant>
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

// What every write tells beside its result. A commit whose answer was lost is
// not a failure by itself: what the server holds is learnt first (dbsession.h,
// by what the write itself wrote), and the write is Done when the server holds
// it, failed when it holds nothing of it, and Unconfirmed when that could not
// be learnt (the server could not be reached in time).
struct WriteReport {
    QString error;              // the database's text of the failure (of the commit, when it raised)
    bool lockConflict = false;  // a row was held by another operation past the lock wait, or the commit
                                // waited past it (commits held back on the server)
    bool commitLost = false;    // the commit raised; the result says what the server was found to hold
};

// Done; the reader row was not there (deleted meanwhile); Refused (the state
// rule, against the state stored); a database failure, nothing written; or a
// commit whose outcome could not be learnt.
enum class WriteResult { Done, NoReader, Refused, Failed, Unconfirmed };

struct Write : WriteReport {
    WriteResult result = WriteResult::Failed;
    QString refusal;     // Refused: the rule's message
    // setState: the state it replaced (or found, when refused), as stored, and
    // its name as the reader panel names it; setExpiry: the expiry it replaced
    // (null when none was stored).
    QVariant before;
    QString beforeName;
    bool ok() const { return result == WriteResult::Done; }
};

// Both read the reader's row under its lock first and give what they replaced.
Write setExpiry(MSSQL *ms, const QString &readerId, const QDate &newOver);
// The transition rule (stateTransitionRefusal) is checked against the state
// stored, so that a state that another desk changed after the dialog read it
// is refused in the rule's usual words, with nothing written.
Write setState(MSSQL *ms, const QString &readerId, int state);

// The name of a stored state as the reader panel shows it: "正常", "停用",
// "挂失" for 0 to 2; another by its name in tb_ReaderState (`storedName`), or
// "状态<n>（已不存在）" when it has none.
QString storedStateName(const QVariant &state, const QString &storedName);

// Recharge (amount > 0) or refund (amount < 0) with its journal row in one
// transaction. A refund changes the balance only while it still covers the
// amount; otherwise the result is Overdrawn and nothing is written. A balance
// stored as NULL counts as none (a recharge starts at 0). Done: the balance
// that it wrote, and the one it changed (the written one less the amount).
// After a lost commit the write is recognised by its journal row (its own
// pay_id, reader, amount and operation).
enum class MoneyResult { Done, Overdrawn, Failed, Unconfirmed };
struct MoneyWrite : WriteReport {
    MoneyResult result = MoneyResult::Failed;
    Decimal balanceBefore;
    Decimal balanceAfter;
};
MoneyWrite changeBalance(MSSQL *ms, const QString &readerId, const Decimal &signedAmount, const QString &operationName,
                         const QString &remark, const QString &userName);

// Card replacement: the uniqueness test (another reader's card number with
// the same folded spelling makes the new one taken, KeyLookup::takenBy; the
// reader's own does not), then the rename
// and the re-pointing of both journals in one transaction. The new card
// number is folded (foldedKey) before both, as every new key. A check that
// met readers held elsewhere past the lock wait is CheckFailed with
// lockConflict set.
enum class CardResult { Done, Duplicate, CheckFailed, Failed, Unconfirmed };
struct CardWrite : WriteReport {
    CardResult result = CardResult::Failed;
    QString newId;   // the card number written (also when unconfirmed)
};
CardWrite replaceCard(MSSQL *ms, const QString &oldId, const QString &newId);

// The new password's stored one-way form is written; the password itself is
// never logged.
Write setPassword(MSSQL *ms, const QString &readerId, const QString &password);

// Statement texts by server type ("MySql" / "MsSqlServer"): the reader's row
// (the columns given) read under its lock, one %s for the card; the journal
// row's insert, its id handed back by SQL Server (OUTPUT), read by MySQL with
// LAST_INSERT_ID() afterwards.
QString lockedReaderSql(const QString &databaseType, const QString &columns);
QString journalInsertSql(const QString &databaseType);

// The default reader password: the setting ReaderDefaultPassword, "152637"
// when absent (or unreadable).
QString defaultReaderPassword();

}  // namespace reader_account
