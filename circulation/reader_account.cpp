#include "circulation/reader_account.h"

#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "commonpack/staffpassword.h"
#include "commonpack/transaction.h"

#include <QDateTime>
#include <functional>

namespace reader_account {

QDate proposeExtension(const QDate &overDate, const QDate &today, int count, int overDays) {
    const QDate base = (!overDate.isValid() || overDate < today) ? today : overDate;
    const QDate last(9999, 12, 31);
    const qint64 days = qint64(count) * qint64(overDays);
    if (days > base.daysTo(last))
        return last;
    return base.addDays(days);
}

std::optional<QString> normalStateRefusal(const QString &stateName, const QString &operationName) {
    if (stateName == QStringLiteral("正常"))
        return std::nullopt;
    return QStringLiteral("读者当前处于") + stateName + QStringLiteral("状态，不能进行") + operationName
           + QStringLiteral("操作！");
}

QString stateOperationName(int mode) {
    switch (mode) {
    case 1: return QStringLiteral("停用");
    case 2: return QStringLiteral("挂失");
    default: return QStringLiteral("解挂失或启用");
    }
}

QString statePanelTitle(int mode) {
    switch (mode) {
    case 1: return QStringLiteral("读者停用");
    case 2: return QStringLiteral("读者挂失");
    default: return QStringLiteral("读者启用");
    }
}

QString stateOkCaption(int mode) {
    switch (mode) {
    case 1: return QStringLiteral("停用");
    case 2: return QStringLiteral("挂失");
    default: return QStringLiteral("启用");
    }
}

std::optional<QString> stateTransitionRefusal(int mode, const QString &stateName) {
    const QString op = stateOperationName(mode);
    auto noNeed = [&] { return QStringLiteral("读者当前处于") + stateName + QStringLiteral("状态，无需进行") + op + QStringLiteral("操作！"); };
    auto cannot = [&] { return QStringLiteral("读者当前处于") + stateName + QStringLiteral("状态，不能进行") + op + QStringLiteral("操作！"); };
    if (stateName == QStringLiteral("正常"))
        return mode == 0 ? std::optional<QString>(noNeed()) : std::nullopt;
    if (stateName == QStringLiteral("停用"))
        return mode == 0 ? std::nullopt : std::optional<QString>(cannot());
    if (stateName == QStringLiteral("挂失")) {
        if (mode == 2)
            return noNeed();
        return std::nullopt;
    }
    return cannot();
}

QString lockedReaderSql(const QString &databaseType, const QString &columns) {
    if (databaseType == QLatin1String("MsSqlServer"))
        return QStringLiteral("SELECT ") + columns
               + QStringLiteral(" FROM tb_reader WITH (UPDLOCK, ROWLOCK) WHERE rd_id = %s");
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM tb_reader WHERE rd_id = %s FOR UPDATE");
}

QString journalInsertSql(const QString &databaseType) {
    const bool mssql = databaseType == QLatin1String("MsSqlServer");
    return QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id, rel_date, remarks, username)")
           + (mssql ? QStringLiteral(" OUTPUT INSERTED.pay_id VALUES (%s, %s, %s, getdate(), %s, %s)")
                    : QStringLiteral(" VALUES (%s, %s, %s, CURRENT_DATE, %s, %s)"));
}

namespace {

qint64 countOf(DbCursor &cursor, const QString &sql, const QVariantList &values) {
    cursor.execute(sql, values);
    const DbRows rows = cursor.fetchall();
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

// The end of a write: its commit, checked when its answer is lost. Sets the
// report's commit fields; true when the server holds the write, false when
// it holds nothing of it, nullopt when that could not be learnt.
std::optional<bool> commitWrite(TransactionScope &tx, WriteReport &w, const dbsession::WorkRecorded &recorded) {
    const TransactionScope::CheckedCommit c = tx.commitChecked(recorded);
    if (c.raised) {
        w.commitLost = true;
        w.error = c.error;
        w.lockConflict = c.lockConflict;
    }
    if (c.unknown())
        return std::nullopt;
    return c.done();
}

// One UPDATE of the reader's row that must change exactly that row. With a
// `beforeColumn`, that column is read under the row's lock first and given as
// what the write replaced, and `refuse` may refuse the write on it.
// `recorded` recognises the write after a lost commit.
Write updateReader(MSSQL *ms, const QString &sql, const QVariantList &values, const QString &beforeColumn,
                   const std::function<std::optional<QString>(Write &, TransactionScope &)> &refuse,
                   const dbsession::WorkRecorded &recorded) {
    Write w;
    TransactionScope tx(ms, TransactionScope::Notice::Dialog);
    if (!tx.isOpen()) {
        w.error = tx.openError();
        return w;
    }
    try {
        if (!beforeColumn.isEmpty()) {
            const DbRows rows = tx.query(lockedReaderSql(ms->DatabaseType, beforeColumn), {values.last()});
            if (rows.isEmpty()) {
                w.result = WriteResult::NoReader;
                w.error = QStringLiteral("记录没找到");
                return w;
            }
            w.before = rows.first().value(0);
            if (refuse) {
                if (const std::optional<QString> refusal = refuse(w, tx)) {
                    w.result = WriteResult::Refused;
                    w.refusal = *refusal;
                    return w;
                }
            }
        }
        tx.exec(sql, values);
        if (tx.cursor()->rowcount() < 1) {
            w.result = WriteResult::NoReader;
            w.error = QStringLiteral("记录没找到");
            return w;
        }
        const std::optional<bool> held = commitWrite(tx, w, recorded);
        w.result = !held ? WriteResult::Unconfirmed : *held ? WriteResult::Done : WriteResult::Failed;
    } catch (const std::exception &e) {
        w.error = dbErrorText(e);
        w.lockConflict = dbLockConflict(e);
    }
    return w;
}

}  // namespace

QString storedStateName(const QVariant &state, const QString &storedName) {
    bool whole = false;
    const qint64 code = state.isNull() ? -1 : state.toLongLong(&whole);
    if (whole && code >= 0 && code <= 2)
        return QStringList{QStringLiteral("正常"), QStringLiteral("停用"), QStringLiteral("挂失")}.at(int(code));
    if (!storedName.isEmpty())
        return storedName;
    return QStringLiteral("状态") + (state.isNull() ? QString() : state.toString()) + QStringLiteral("（已不存在）");
}

Write setExpiry(MSSQL *ms, const QString &readerId, const QDate &newOver) {
    const QDateTime written(newOver, QTime(0, 0));
    // The expiry as written tells the write after a lost commit (an expiry
    // that already held that date is what the clerk wanted either way).
    return updateReader(ms, QStringLiteral("UPDATE tb_reader SET rd_over = %s WHERE rd_id = %s"), {written, readerId},
                        QStringLiteral("rd_over"), nullptr, [&](DbCursor &look) {
                            return countOf(look, QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = %s AND rd_over = %s"),
                                           {readerId, written}) > 0;
                        });
}

Write setState(MSSQL *ms, const QString &readerId, int state) {
    // The state rule never allows a write of the state stored: the state as
    // written tells the write after a lost commit.
    return updateReader(
        ms, QStringLiteral("UPDATE tb_reader SET rd_state = %s WHERE rd_id = %s"), {qint64(state), readerId},
        QStringLiteral("rd_state"),
        [&](Write &w, TransactionScope &tx) -> std::optional<QString> {
            QString stored;
            if (!w.before.isNull()) {
                const DbRows names =
                    tx.query(QStringLiteral("SELECT statename FROM tb_ReaderState WHERE rd_state = %s"), {w.before});
                if (!names.isEmpty() && !names.first().value(0).isNull())
                    stored = names.first().value(0).toString();
            }
            w.beforeName = storedStateName(w.before, stored);
            return stateTransitionRefusal(state, w.beforeName);
        },
        [&](DbCursor &look) {
            return countOf(look, QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = %s AND rd_state = %s"),
                           {readerId, qint64(state)}) > 0;
        });
}

Write setPassword(MSSQL *ms, const QString &readerId, const QString &password) {
    QString stored;
    try {
        stored = staffPasswordHash(password);
    } catch (const std::exception &e) {
        Write w;
        w.error = QString::fromUtf8(e.what());
        return w;
    }
    // The stored form is salted: no other write gives the same text.
    return updateReader(ms, QStringLiteral("UPDATE tb_reader SET rd_pwd = %s WHERE rd_id = %s"), {stored, readerId},
                        QString(), nullptr, [&](DbCursor &look) {
                            return countOf(look, QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = %s AND rd_pwd = %s"),
                                           {readerId, stored}) > 0;
                        });
}

MoneyWrite changeBalance(MSSQL *ms, const QString &readerId, const Decimal &signedAmount, const QString &operationName,
                         const QString &remark, const QString &userName) {
    MoneyWrite w;
    TransactionScope tx(ms, TransactionScope::Notice::Dialog);
    if (!tx.isOpen()) {
        w.error = tx.openError();
        return w;
    }
    try {
        // A balance stored as NULL (a reader made by other means) is none: a
        // recharge starts it, where NULL + amount would stay NULL.
        if (signedAmount.isNegative()) {
            tx.exec(QStringLiteral("UPDATE tb_reader SET rd_mny = rd_mny + %s WHERE rd_id = %s AND rd_mny >= %s"),
                    {QVariant::fromValue(signedAmount), readerId, QVariant::fromValue(-signedAmount)});
        } else {
            tx.exec(QStringLiteral("UPDATE tb_reader SET rd_mny = COALESCE(rd_mny, 0) + %s WHERE rd_id = %s"),
                    {QVariant::fromValue(signedAmount), readerId});
        }
        if (tx.cursor()->rowcount() < 1) {
            // Tell a balance that no longer covers the refund from a reader that is gone.
            const DbRows rows = tx.query(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = %s"), {readerId});
            const bool present = !rows.isEmpty() && rows.first().value(0).toLongLong() > 0;
            w.result = present && signedAmount.isNegative() ? MoneyResult::Overdrawn : MoneyResult::Failed;
            if (!present)
                w.error = QStringLiteral("记录没找到");
            return w;
        }
        // The balance as written, read under the row's lock: what the clerk
        // is told is what the database holds.
        const DbRows after = tx.query(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = %s"), {readerId});
        const std::optional<Decimal> written = after.isEmpty() ? std::nullopt : Decimal::fromValue(after.first().value(0));
        if (!written) {
            w.error = QStringLiteral("记录没找到");
            return w;
        }
        w.balanceBefore = *written - signedAmount;
        w.balanceAfter = *written;
        // The journal row, with the id the database gives it: SQL Server hands
        // it back from the insert, MySQL from the connection's last insert.
        DbRows ids = tx.query(journalInsertSql(ms->DatabaseType),
                              {operationName, QVariant::fromValue(signedAmount), readerId, remark, userName});
        if (ms->isMySql())
            ids = tx.query(QStringLiteral("SELECT LAST_INSERT_ID()"));
        const qint64 payId = ids.isEmpty() ? 0 : ids.first().value(0).toLongLong();
        if (payId <= 0)
            throw DbError(QStringLiteral("充值记录的编号没有取到"));
        // After a lost commit the write is its journal row: the id is this
        // row's own (an id is not given out again after a rollback), and the
        // reader, amount and operation must be its own too.
        const std::optional<bool> held = commitWrite(tx, w, [&](DbCursor &look) {
            return countOf(look,
                           QStringLiteral("SELECT COUNT(*) FROM tb_account_manage WHERE pay_id = %s AND rd_id = %s "
                                          "AND pay_mny = %s AND pay_way = %s"),
                           {payId, readerId, QVariant::fromValue(signedAmount), operationName}) > 0;
        });
        w.result = !held ? MoneyResult::Unconfirmed : *held ? MoneyResult::Done : MoneyResult::Failed;
    } catch (const std::exception &e) {
        w.error = dbErrorText(e);
        w.lockConflict = dbLockConflict(e);
    }
    return w;
}

CardWrite replaceCard(MSSQL *ms, const QString &oldId, const QString &typedId) {
    CardWrite w;
    const QString newId = foldedKey(typedId);
    w.newId = newId;
    try {
        // Another reader's card with its folded spelling takes it; the
        // reader's own card does not.
        if (!KeyLookup(ms).takenBy(keyplace::readers(), newId, oldId).isEmpty()) {
            w.result = CardResult::Duplicate;
            return w;
        }
    } catch (const std::exception &e) {
        w.result = CardResult::CheckFailed;
        w.error = dbErrorText(e);
        w.lockConflict = dbLockConflict(e);
        return w;
    }
    TransactionScope tx(ms, TransactionScope::Notice::Dialog);
    if (!tx.isOpen()) {
        w.error = tx.openError();
        return w;
    }
    try {
        tx.exec(QStringLiteral("UPDATE tb_reader SET rd_id = %s WHERE rd_id = %s"), {newId, oldId});
        if (tx.cursor()->rowcount() < 1) {
            w.error = QStringLiteral("记录没找到");
            return w;
        }
        tx.exec(QStringLiteral("UPDATE tb_account SET rd_id = %s WHERE rd_id = %s"), {newId, oldId});
        tx.exec(QStringLiteral("UPDATE tb_account_manage SET rd_id = %s WHERE rd_id = %s"), {newId, oldId});
        // After a lost commit the rename is its new card standing and the old
        // one gone, compared as stored (the two may differ only in a way the
        // server's comparison does not see).
        const std::optional<bool> held = commitWrite(tx, w, [&](DbCursor &look) {
            look.execute(QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = %s OR rd_id = %s"), {newId, oldId});
            bool renamed = false, oldStands = false;
            for (const DbRow &r : look.fetchall()) {
                const QString card = r.value(0).toString();
                renamed = renamed || card == newId;
                oldStands = oldStands || card == oldId;
            }
            return renamed && !oldStands;
        });
        w.result = !held ? CardResult::Unconfirmed : *held ? CardResult::Done : CardResult::Failed;
    } catch (const std::exception &e) {
        w.error = dbErrorText(e);
        w.lockConflict = dbLockConflict(e);
    }
    return w;
}

QString defaultReaderPassword() {
    try {
        const QVariant v = get_config().value(QStringLiteral("ReaderDefaultPassword"));
        if (v.isValid() && !v.isNull())
            return v.toString();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
    return QStringLiteral("152637");
}

}  // namespace reader_account
