#include "circulation/reader_account.h"

#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "commonpack/staffpassword.h"
#include "commonpack/transaction.h"

#include <QDateTime>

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

namespace {

// One UPDATE of the reader's row that must change exactly that row.
Write updateReader(MSSQL *ms, const QString &sql, const QVariantList &values) {
    Write w;
    TransactionScope tx(ms, TransactionScope::Notice::Dialog);
    if (!tx.isOpen()) {
        w.error = tx.openError();
        return w;
    }
    try {
        tx.exec(sql, values);
        if (tx.cursor()->rowcount() < 1) {
            w.result = WriteResult::NoReader;
            w.error = QStringLiteral("记录没找到");
            return w;
        }
        tx.commit();
        w.result = WriteResult::Done;
    } catch (const std::exception &e) {
        w.error = dbErrorText(e);
        w.lockConflict = dbLockConflict(e);
    }
    return w;
}

}  // namespace

Write setExpiry(MSSQL *ms, const QString &readerId, const QDate &newOver) {
    return updateReader(ms, QStringLiteral("UPDATE tb_reader SET rd_over = %s WHERE rd_id = %s"),
                        {QDateTime(newOver, QTime(0, 0)), readerId});
}

Write setState(MSSQL *ms, const QString &readerId, int state) {
    return updateReader(ms, QStringLiteral("UPDATE tb_reader SET rd_state = %s WHERE rd_id = %s"),
                        {qint64(state), readerId});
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
    return updateReader(ms, QStringLiteral("UPDATE tb_reader SET rd_pwd = %s WHERE rd_id = %s"), {stored, readerId});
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
        w.balanceAfter = *written;
        w.balanceBefore = *written - signedAmount;
        const QString now = ms->isMySql() ? QStringLiteral("CURRENT_DATE") : QStringLiteral("getdate()");
        tx.exec(QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id, rel_date, remarks, username) "
                               "VALUES (%s, %s, %s, ")
                    + now + QStringLiteral(", %s, %s)"),
                {operationName, QVariant::fromValue(signedAmount), readerId, remark, userName});
        tx.commit();
        w.result = MoneyResult::Done;
    } catch (const std::exception &e) {
        w.error = dbErrorText(e);
        w.lockConflict = dbLockConflict(e);
    }
    return w;
}

CardWrite replaceCard(MSSQL *ms, const QString &oldId, const QString &typedId) {
    CardWrite w;
    const QString newId = foldedKey(typedId);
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
        tx.commit();
        w.result = CardResult::Done;
        w.newId = newId;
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
