#include "holdings/barcode_reservation.h"

#include "commonpack/dbclient.h"
#include "commonpack/guf_def.h"
#include "holdings/holdings_numbering.h"

#include <QList>

namespace barcode_reservation {

namespace {

QList<uint> codePoints(const QString &s)
{
    return s.toUcs4();
}

QString fromCodePoints(const QList<uint> &cps, qsizetype count)
{
    QString out;
    for (qsizetype i = 0; i < count && i < cps.size(); ++i) {
        const char32_t c = char32_t(cps.at(i));
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QVariant textOrNull(const QString &s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

}  // namespace

QString copyTableOfKind(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("tb_bookstore");
    case 2:
        return QStringLiteral("tb_magzstore");
    case 3:
        return QStringLiteral("tb_othstore");
    default:
        return QString();
    }
}

QString stemOf(const QString &barcode)
{
    const QList<uint> cps = codePoints(barcode);
    return fromCodePoints(cps, cps.size() - 1);
}

bool reservationInRun(const QString &autoid, const QString &baseid)
{
    const qsizetype len = codePoints(baseid).size();
    if (len <= 1 || codePoints(autoid).size() != len)
        return false;
    const auto head = [len](const QString &x) { return fromCodePoints(codePoints(x), len - 1); };
    const QString base = head(baseid);
    return head(autoid) == base || head(guf_function::guf_GetNextSN(autoid)) == base ||
           head(autoid) == head(guf_function::guf_GetNextSN(baseid));
}

QString beginsWithPattern(const QString &stem)
{
    QString out;
    for (const QChar c : stem) {
        if (c == u'!' || c == u'%' || c == u'_' || c == u'[')
            out.append(u'!');
        out.append(c);
    }
    out.append(u'%');
    return out;
}

}  // namespace barcode_reservation

namespace guf_DbControl {

using namespace barcode_reservation;

QString GetAutoMaxID(DbCursor *db_Cursor, int li_kind, const QString &ls_key, MSSQL *mainParent_main_ms)
{
    const QString table = copyTableOfKind(li_kind);
    if (table.isEmpty())
        return QString();
    DbRows rows;
    try {
        if (ls_key.isEmpty())
            rows = holdings_numbering::query(db_Cursor, mainParent_main_ms,
                                             QStringLiteral("SELECT MAX(barid) FROM %1").arg(table));
        else
            rows = holdings_numbering::query(
                db_Cursor, mainParent_main_ms,
                QStringLiteral("SELECT MAX(barid) FROM %1 WHERE barid LIKE %s ESCAPE '!'").arg(table),
                {beginsWithPattern(ls_key)});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("GetAutoMaxID获取失败:") + dbErrorText(e));
        return QString();
    }
    const QString greatest = rows.isEmpty() ? QString() : rows.first().value(0).toString();
    if (greatest.isEmpty())
        return QStringLiteral("0000001");
    return guf_function::guf_GetNextSN(greatest);
}

QString GetAutoFinalID(DbCursor *db_Cursor, const QString &UserName, const QString &ls_maxid, int li_kind,
                       MSSQL *mainParent_main_ms)
{
    const QString table = copyTableOfKind(li_kind);
    if (table.isEmpty())
        return QString();
    QString candidate = ls_maxid;
    try {
        const DbRows stored = holdings_numbering::query(
            db_Cursor, mainParent_main_ms, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE barid = %s").arg(table),
            {candidate});
        if (!stored.isEmpty() && stored.first().value(0).toLongLong() > 0) {
            candidate = GetAutoMaxID(db_Cursor, li_kind, stemOf(candidate), mainParent_main_ms);
            if (candidate.isEmpty())
                return QString();
        }
        // Pass over what other users hold reserved and what is stored already.
        const QString taken = QStringLiteral("SELECT (SELECT COUNT(*) FROM tb_autoid WHERE kind = %s AND username <> %s "
                                             "AND autoid = %s) + (SELECT COUNT(*) FROM %1 WHERE barid = %s)")
                                  .arg(table);
        for (;;) {
            const DbRows rows = holdings_numbering::query(db_Cursor, mainParent_main_ms, taken,
                                                          {qint64(li_kind), UserName, candidate, candidate});
            if (rows.isEmpty() || rows.first().value(0).toLongLong() <= 0)
                break;
            candidate = guf_function::guf_GetNextSN(candidate);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("GetAutoFinalID获取失败:") + dbErrorText(e));
        return QString();
    }
    return candidate;
}

QString GetAutoID(DbCursor *db_Cursor, const QString &UserName, int li_kind, MSSQL *mainParent_main_ms)
{
    if (copyTableOfKind(li_kind).isEmpty())
        return QString();
    DbRows rows;
    try {
        rows = holdings_numbering::query(db_Cursor, mainParent_main_ms,
                                         QStringLiteral("SELECT autoid, baseid FROM tb_autoid "
                                                        "WHERE username = %s AND kind = %s"),
                                         {UserName, qint64(li_kind)});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("GetAutoID获取失败:") + dbErrorText(e));
        return QString();
    }

    QString candidate;
    if (rows.isEmpty()) {
        candidate = GetAutoMaxID(db_Cursor, li_kind, QString(), mainParent_main_ms);
        SetAutoID(db_Cursor, UserName, candidate, candidate, li_kind, 1, mainParent_main_ms);
    } else {
        const QString autoid = rows.first().value(0).toString();
        const QString baseid = rows.first().value(1).toString();
        if (autoid.isEmpty())
            candidate = GetAutoMaxID(db_Cursor, li_kind, baseid.isEmpty() ? QString() : stemOf(baseid),
                                     mainParent_main_ms);
        else if (baseid.isEmpty() || reservationInRun(autoid, baseid))
            candidate = autoid;
        else
            candidate = GetAutoMaxID(db_Cursor, li_kind, stemOf(baseid), mainParent_main_ms);
    }
    if (candidate.isEmpty())
        return QString();

    const QString final = GetAutoFinalID(db_Cursor, UserName, candidate.trimmed(), li_kind, mainParent_main_ms);
    if (!SetAutoID(db_Cursor, UserName, final, final, li_kind, 1, mainParent_main_ms))
        return QString();
    return final;
}

bool SetAutoID(DbCursor *db_Cursor, const QString &UserName, const QString &ls_autoid, const QString &ls_baseid,
               int li_kind, int li_type, MSSQL *mainParent_main_ms)
{
    const QVariant autoid = textOrNull(ls_autoid);
    const QVariant baseid = textOrNull(ls_baseid);
    const QVariant kind = qint64(li_kind);

    const auto rowExists = [&] {
        const DbRows rows = holdings_numbering::query(
            db_Cursor, mainParent_main_ms,
            QStringLiteral("SELECT COUNT(*) FROM tb_autoid WHERE username = %s AND kind = %s"), {UserName, kind});
        return !rows.isEmpty() && rows.first().value(0).toLongLong() > 0;
    };
    const auto update = [&] {
        if (li_type == 1)
            holdings_numbering::exec(db_Cursor, mainParent_main_ms,
                                     QStringLiteral("UPDATE tb_autoid SET autoid = %s WHERE username = %s AND kind = %s"),
                                     {autoid, UserName, kind});
        else if (li_type == 2)
            holdings_numbering::exec(db_Cursor, mainParent_main_ms,
                                     QStringLiteral("UPDATE tb_autoid SET baseid = %s WHERE username = %s AND kind = %s"),
                                     {baseid, UserName, kind});
        else
            holdings_numbering::exec(
                db_Cursor, mainParent_main_ms,
                QStringLiteral("UPDATE tb_autoid SET autoid = %s, baseid = %s WHERE username = %s AND kind = %s"),
                {autoid, baseid, UserName, kind});
    };
    const auto insert = [&] {
        holdings_numbering::exec(
            db_Cursor, mainParent_main_ms,
            QStringLiteral("INSERT INTO tb_autoid (username, kind, autoid, baseid) VALUES (%s, %s, %s, %s)"),
            {UserName, kind, li_type == 2 ? QVariant() : autoid, li_type == 1 ? QVariant() : baseid});
    };

    bool exists = false;
    try {
        exists = rowExists();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("SetAutoID获取失败:") + dbErrorText(e));
        return false;
    }
    try {
        if (exists) {
            update();
        } else {
            try {
                insert();
            } catch (const std::exception &) {
                // The same user name at another workstation created the row first.
                if (!rowExists())
                    throw;
                update();
            }
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("SetAutoID更新失败:") + dbErrorText(e));
        return false;
    }
    return true;
}

}  // namespace guf_DbControl
