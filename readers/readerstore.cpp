/*
 * Reads and writes readers in tb_reader for the reader dialog: it loads one reader, checks card
 * numbers and aliases, derives expiry dates from a role's membership days, inserts or updates a
 * reader, stores the photo and deletes a reader. Inserts and updates share inTransaction. It opens
 * one transaction, optionally clears other readers' aliases equal to the card number, runs the
 * given write and commits. If the commit's answer was lost, a check on a fresh connection confirms
 * the write. The returned step tells where the save ended. Deletes use their own silent
 * transaction and sort failures into held, refused, rejected or failed.
 */
#include "readers/readerstore.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "commonpack/lockconflict.h"
#include "commonpack/staffpassword.h"
#include "commonpack/transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace ReaderStore {

namespace {

// Photos are limited to 2 × 1048576 = 2097152 bytes.
constexpr qint64 kMaxPhotoBytes = 2 * 1048576;

// A date as written: a date at 00:00:00, a date-time as it is, NULL as NULL.
QVariant dateValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    // A date-time keeps its time; an invalid one becomes NULL.
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().isValid() ? v : QVariant();
    // Anything else is converted to a date; a value that gives no valid date becomes NULL.
    const QDate d = v.toDate();
    return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant();
}

// A new reader's text: NULL only where the dialog leaves nothing is an empty text.
QVariant newText(const QVariant &v)
{
    return !v.isValid() || v.isNull() ? QVariant(QStringLiteral("")) : QVariant(v.toString());
}

QString textOf(const QVariant &v)
{
    // NULL gives a null QString, so it stays apart from an empty text.
    return v.isNull() ? QString() : v.toString();
}

// Empties the alias of every other reader whose alias is the card number.
void clearAliasesEqualTo(TransactionScope &tx, const QString &cardNumber)
{
    // The card number is bound twice so the reader's own row is left alone even when its alias
    // equals its card number.
    tx.exec(QStringLiteral("UPDATE tb_reader SET alias_name = NULL WHERE alias_name = %s AND rd_id <> %s"),
            {cardNumber, cardNumber});
}

// Runs the reader's write with the alias clearing in one transaction.
// `recorded` recognises the write on a fresh connection after a commit
// whose answer was lost (dbsession.h): the outcome is then what the server
// was found to hold.
template <typename Write>
SaveOutcome inTransaction(MSSQL *ms, const QString &cardNumber, bool clearOthersAlias, Write write,
                          const dbsession::WorkRecorded &recorded)
{
    SaveOutcome out;
    TransactionScope tx(ms, TransactionScope::Notice::Dialog);
    // No transaction means nothing was attempted; the step says so and carries the open error.
    if (!tx.isOpen()) {
        out.step = SaveStep::NoConnection;
        out.error = tx.openError();
        return out;
    }
    // The clearing runs first in the same transaction, so a failed or refused write also undoes
    // it; a failure here stops before the write.
    if (clearOthersAlias) {
        try {
            clearAliasesEqualTo(tx, cardNumber);
        } catch (const std::exception &e) {
            out.step = SaveStep::AliasClearFailed;
            out.error = dbErrorText(e);
            out.lockConflict = dbLockConflict(e);
            tx.rollback();
            tx.release();
            return out;
        }
    }
    try {
        // Only a write that returns Saved goes on to commit; any other step, such as NotFound,
        // rolls back everything, the alias clearing included.
        out.step = write(tx);
        if (out.step == SaveStep::Saved) {
            // commitLost marks that the commit itself raised, even when the check through recorded
            // then confirmed the save as done.
            const TransactionScope::CheckedCommit c = tx.commitChecked(recorded);
            if (c.raised) {
                out.commitLost = true;
                out.error = c.error;
                out.lockConflict = c.lockConflict;
            }
            out.step = c.done() ? SaveStep::Saved : c.unknown() ? SaveStep::Unconfirmed : SaveStep::WriteFailed;
        } else {
            tx.rollback();
        }
    } catch (const std::exception &e) {
        // A write that throws is logged and rolled back; lockConflict lets the caller tell a row
        // held by another operation apart from other failures.
        guf_function::logErr(QStringLiteral("读者信息保存失败"), dbErrorText(e));
        out.step = SaveStep::WriteFailed;
        out.error = dbErrorText(e);
        out.lockConflict = dbLockConflict(e);
        tx.rollback();
    }
    // Once committed the reader is saved: a failure to close is only logged.
    tx.release();
    return out;
}

}  // namespace

QDate readerDate(const QVariant &v)
{
    // NULL or an invalid value gives a null QDate; a date-time loses its time.
    return dateValue(v).toDateTime().date();
}

qint64 membershipDays(MSSQL *ms, qint64 roleId)
{
    // The text read, with 90 as its default, counts only as an optional sign and one to six
    // digits; for example 120 gives 120, -5 gives -5, and 1234567 or 30.5 gives 90.
    const QString v = guf_DbControl::guf_getreader_rolevalue(nullptr, roleId, 1030, QStringLiteral("90"), ms).trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d{1,6}$"));
    if (!whole.match(v).hasMatch())
        return 90;
    return v.toLongLong();
}

QDate newReaderExpiry(const QDate &registration, qint64 days)
{
    // Days may be negative, which moves the date earlier.
    return registration.addDays(days);
}

QDate editedReaderExpiry(const QDate &loadedExpiry, qint64 loadedDays, qint64 newDays)
{
    // The loaded expiry is shifted by the change in membership days, not recomputed from
    // registration; for example loaded 90 and new 120 move it 30 days later, and new 60 moves it
    // 30 days earlier.
    return loadedExpiry.addDays(newDays - loadedDays);
}

DbRows readerRoles(MSSQL *ms)
{
    return ms->ExecQuery_Auto(QStringLiteral("SELECT roleid, rolename FROM tb_ReaderRole"));
}

QList<QPair<qint64, QString>> offeredStates()
{
    // A fixed list of offered states, not read from tb_ReaderState.
    return {{0, QStringLiteral("正常")}, {1, QStringLiteral("停用")}, {2, QStringLiteral("挂失")}};
}

QString stateName(MSSQL *ms, const QVariant &state)
{
    // No connection, a NULL state, no matching row and a failed query (which is logged) all give
    // an empty name.
    if (ms && !state.isNull()) {
        try {
            const DbRows rows =
                ms->ExecQuery_Auto(QStringLiteral("SELECT statename FROM tb_ReaderState WHERE rd_state = %s"), {state});
            if (!rows.isEmpty())
                return textOf(rows.first().value(0));
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("读取读者状态名称失败"), dbErrorText(e));
        }
    }
    return QString();
}

std::optional<ReaderFields> loadReader(MSSQL *ms, const QString &cardNumber)
{
    const DbRows rows = ms->ExecQuery_Auto(
        QStringLiteral("SELECT rd_name, rd_sex, rd_birth, rd_idk, rd_corp, rd_dpt, rd_grad, rd_occ, rd_tele, rd_pst, "
                       "rd_Eml, rd_adr, rd_oth, rd_id, rd_roleid, rd_state, rd_reg, rd_over, rd_mny, alias_name "
                       "FROM tb_reader WHERE rd_id = %s"),
        {cardNumber});
    // No row gives nullopt; otherwise only the first row returned is read.
    if (rows.isEmpty())
        return std::nullopt;
    const DbRow &row = rows.first();
    ReaderFields r;
    r.rd_name = row.value(0);
    r.rd_sex = row.value(1);
    r.rd_birth = row.value(2);
    r.rd_idk = row.value(3);
    r.rd_corp = row.value(4);
    r.rd_dpt = row.value(5);
    r.rd_grad = row.value(6);
    r.rd_occ = row.value(7);
    r.rd_tele = row.value(8);
    r.rd_pst = row.value(9);
    r.rd_Eml = row.value(10);
    r.rd_adr = row.value(11);
    r.rd_oth = row.value(12);
    // The card number is kept as text, role and state as integers (NULL reads as 0) and the
    // balance as text with NULL as empty; the other fields keep the value as read, NULL included.
    r.rd_id = textOf(row.value(13));
    r.rd_roleid = row.value(14).toLongLong();
    r.rd_state = row.value(15).toLongLong();
    r.rd_reg = row.value(16);
    r.rd_over = row.value(17);
    r.rd_mny = row.value(18).isNull() ? QString() : row.value(18).toString();
    r.alias_name = row.value(19);
    return r;
}

bool aliasInUse(MSSQL *ms, const QString &cardNumber, const QString &alias)
{
    // An alias is in use when any other reader has it either as alias or as card number.
    return !ms->ExecQuery_Auto(QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id <> %s AND "
                                              "(alias_name = %s OR rd_id = %s)"),
                               {cardNumber, alias, alias})
                .isEmpty();
}

bool cardNumberIsOthersAlias(MSSQL *ms, const QString &cardNumber)
{
    // Compared by the server's equality, unlike cardNumberExists, which goes through the folded
    // key lookup.
    return !ms->ExecQuery_Auto(QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id <> %s AND alias_name = %s"),
                               {cardNumber, cardNumber})
                .isEmpty();
}

bool cardNumberExists(MSSQL *ms, const QString &cardNumber)
{
    return !KeyLookup(ms).sameFolded(keyplace::readers(), cardNumber).isEmpty();
}

SaveOutcome insertReader(MSSQL *ms, const ReaderFields &fields, const QString &pinyin, const QString &userId,
                         bool clearOthersAlias)
{
    ReaderFields r = fields;
    // The card number is folded before anything is derived from it, so the password's stored form,
    // the alias clearing and the new row all use the folded form.
    r.rd_id = foldedKey(r.rd_id);
    const QString password = staffPasswordHash(r.rd_id);
    return inTransaction(
        ms, r.rd_id, clearOthersAlias,
        [&](TransactionScope &tx) {
            // An empty balance is stored as 0.00, optional texts pass through newText so NULL
            // becomes an empty text, and the photo path starts empty.
            tx.exec(QStringLiteral(
                        "INSERT INTO tb_reader (rd_id, rd_name, rd_sex, rd_birth, rd_reg, rd_over, rd_state, rd_roleid, "
                        "rd_mny, rd_pwd, rd_PhotosPath, rd_py, rd_corp, rd_dpt, rd_grad, rd_occ, rd_adr, rd_pst, rd_tele, "
                        "rd_idk, rd_Eml, rd_oth, user_id, alias_name) VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, "
                        "%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)"),
                    {r.rd_id, r.rd_name, r.rd_sex, dateValue(r.rd_birth), dateValue(r.rd_reg), dateValue(r.rd_over),
                     r.rd_state, r.rd_roleid, r.rd_mny.isEmpty() ? QStringLiteral("0.00") : r.rd_mny, password,
                     QStringLiteral(""), pinyin, newText(r.rd_corp), newText(r.rd_dpt), newText(r.rd_grad),
                     newText(r.rd_occ), newText(r.rd_adr), newText(r.rd_pst), newText(r.rd_tele), newText(r.rd_idk),
                     newText(r.rd_Eml), newText(r.rd_oth), userId, newText(r.alias_name)});
            return SaveStep::Saved;
        },
        [&](DbCursor &look) {
            // The new row is its card number together with its password's
            // stored form: the form is salted, so no other write gives the
            // same text. Both compared as stored, not by the server's
            // comparison (which may take another spelling of the card).
            look.execute(QStringLiteral("SELECT rd_id, rd_pwd FROM tb_reader WHERE rd_id = %s"), {r.rd_id});
            for (const DbRow &row : look.fetchall())
                if (textOf(row.value(0)) == r.rd_id && textOf(row.value(1)) == password)
                    return true;
            return false;
        });
}

SaveOutcome updateReader(MSSQL *ms, const QString &cardNumber, const ReaderFields &r,
                         const std::optional<QString> &pinyin, bool clearOthersAlias, bool photoChanged)
{
    // Order matters: the recorded check reads the same names back and compares column i with value
    // i + 1 of the row, after rd_id.
    QList<QPair<QString, QVariant>> columns{
        {QStringLiteral("rd_roleid"), r.rd_roleid}, {QStringLiteral("rd_state"), r.rd_state},
        {QStringLiteral("rd_birth"), dateValue(r.rd_birth)}, {QStringLiteral("rd_over"), dateValue(r.rd_over)},
        {QStringLiteral("rd_name"), r.rd_name},     {QStringLiteral("rd_sex"), r.rd_sex},
        {QStringLiteral("rd_corp"), r.rd_corp},     {QStringLiteral("rd_dpt"), r.rd_dpt},
        {QStringLiteral("rd_grad"), r.rd_grad},     {QStringLiteral("rd_occ"), r.rd_occ},
        {QStringLiteral("rd_pst"), r.rd_pst},       {QStringLiteral("rd_tele"), r.rd_tele},
        {QStringLiteral("rd_idk"), r.rd_idk},       {QStringLiteral("rd_Eml"), r.rd_Eml},
        {QStringLiteral("rd_adr"), r.rd_adr}};
    // rd_py is written only when a pinyin is given, and rd_PhotosPath, emptied, only when the
    // photo changed.
    if (pinyin)
        columns.append({QStringLiteral("rd_py"), *pinyin});
    columns.append({QStringLiteral("rd_oth"), r.rd_oth});
    if (photoChanged)
        columns.append({QStringLiteral("rd_PhotosPath"), QStringLiteral("")});
    columns.append({QStringLiteral("alias_name"), r.alias_name});
    QStringList names, sets;
    QVariantList values;
    for (const auto &c : columns) {
        names << c.first;
        sets << c.first + QStringLiteral(" = %s");
        values << c.second;
    }
    // The card number comes last, for the WHERE placeholder.
    values << cardNumber;
    const QString sql = QStringLiteral("UPDATE tb_reader SET ") + sets.join(QStringLiteral(", "))
                        + QStringLiteral(" WHERE rd_id = %s");
    return inTransaction(
        ms, cardNumber, clearOthersAlias,
        [&](TransactionScope &tx) {
            tx.exec(sql, values);
            // No row updated gives NotFound, which makes inTransaction roll back the alias
            // clearing too.
            return tx.cursor()->rowcount() > 0 ? SaveStep::Saved : SaveStep::NotFound;
        },
        [&](DbCursor &look) {
            // The edit is every column it wrote holding the value written,
            // compared as stored (a value the server's comparison takes for
            // equal, another case or trailing blanks, is not the one written),
            // and no other reader's alias left equal to the card number when
            // it cleared them. An edit that wrote back what was stored is
            // what the clerk wanted whichever way its commit went.
            look.execute(QStringLiteral("SELECT rd_id, ") + names.join(QStringLiteral(", "))
                             + QStringLiteral(" FROM tb_reader WHERE rd_id = %s"),
                         {cardNumber});
            bool found = false;
            for (const DbRow &row : look.fetchall()) {
                // Rows whose card number differs as text are skipped, since the server's
                // comparison may return another spelling of it.
                if (textOf(row.value(0)) != cardNumber)
                    continue;
                found = true;
                for (int i = 0; i < columns.size(); ++i)
                    if (!dbsession::storedAsWritten(row.value(i + 1), columns.at(i).second))
                        return false;
            }
            if (!found)
                return false;
            // Without alias clearing, the columns alone confirm the edit.
            if (!clearOthersAlias)
                return true;
            look.execute(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE alias_name = %s AND rd_id <> %s"),
                         {cardNumber, cardNumber});
            // The clearing counts as done only when no other reader still has the card number as
            // alias.
            return look.fetchall().value(0).value(0).toLongLong() == 0;
        });
}

PhotoFile readPhotoFile(const QString &path, QImage *image)
{
    const QFileInfo info(path);
    // A file whose reported size exceeds the limit is refused before it is opened.
    if (info.size() > kMaxPhotoBytes)
        return PhotoFile::TooLarge;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return PhotoFile::NotPicture;
    // One byte past the limit is read, so a file that grew after the size check, or whose size was
    // not reported, is still caught: reading more than 2097152 bytes means too large.
    const QByteArray bytes = f.read(kMaxPhotoBytes + 1);
    if (bytes.size() > kMaxPhotoBytes)
        return PhotoFile::TooLarge;
    QImage img;
    // The format is recognised from the bytes, not from the file name.
    if (!img.loadFromData(bytes) || img.isNull())
        return PhotoFile::NotPicture;
    if (image)
        *image = img;
    return PhotoFile::Ok;
}

PictureStore::Outcome saveReaderPhoto(MSSQL *ms, const QString &cardNumber, const QImage &image)
{
    // A null image means no photo: the stored row is deleted, and success is an empty outcome.
    if (image.isNull()) {
        try {
            ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_ReaderPhoto WHERE rd_id = %s"), {cardNumber});
        } catch (const std::exception &e) {
            return {QStringLiteral("读者照片删除失败！") + dbFailureText(e), {}};
        }
        return {};
    }
    // Otherwise PictureStore gets the probe, update and insert statements, with one message for
    // each of those steps failing, in the same order.
    return PictureStore::store(
        ms, cardNumber, image,
        {QStringLiteral("SELECT rd_id FROM tb_ReaderPhoto WHERE rd_id = %s"),
         QStringLiteral("UPDATE tb_ReaderPhoto SET rd_Photos = %s WHERE rd_id = %s"),
         QStringLiteral("INSERT INTO tb_ReaderPhoto (rd_id, rd_Photos) VALUES (%s, %s)")},
        {QStringLiteral("检测读者照片是否重复时出错，读者照片修改失败！"),
         QStringLiteral("编号为") + visibleKeyText(cardNumber) + QStringLiteral("的读者照片修改失败！"),
         QStringLiteral("编号为") + visibleKeyText(cardNumber) + QStringLiteral("的读者照片添加失败！")});
}

DeleteOutcome deleteReader(MSSQL *ms, const QString &cardNumber)
{
    DeleteOutcome out;
    // With the silent notice, an open failure comes back in the outcome instead of being shown.
    TransactionScope tx(ms, TransactionScope::Notice::Silent);
    if (!tx.isOpen()) {
        out.error = tx.openError();
        return out;
    }
    try {
        tx.exec(QStringLiteral("DELETE FROM tb_reader WHERE rd_id = %s"), {cardNumber});
        // No row deleted means Refused with a not-found text; nothing has been written.
        if (tx.cursor()->rowcount() < 1) {
            out.result = DeleteResult::Refused;
            out.error = QStringLiteral("记录没找到");
            return out;
        }
        // Account rows stay but lose their reference to the deleted reader, inside the same
        // transaction.
        for (const QString &table : {QStringLiteral("tb_account"), QStringLiteral("tb_account_manage")})
            tx.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET rd_id = NULL WHERE rd_id = %s"),
                    {cardNumber});
        tx.commit();
        out.result = DeleteResult::Deleted;
    } catch (const std::exception &e) {
        out.error = dbErrorText(e);
        guf_function::logErr(QStringLiteral("删除读者失败"), visibleKeyText(cardNumber), out.error);
        const auto *db = dynamic_cast<const DbError *>(&e);
        // A row that refers to him and keeps him (MySQL 1451, SQL Server 547).
        const bool referenced = db && (db->nativeCode() == 1451 || db->nativeCode() == 547);
        // Any other answer of the server that refuses him (nothing of his
        // delete done); a failure without the server's answer (a connection
        // lost, whether he went not known) stops the delete.
        const bool answered = db && db->nativeCode() != 0 && !dbConnectionLost(out.error);
        // The lock conflict is tested first, so a held row gives Held whatever native code it
        // carries.
        out.result = dbLockConflict(e) ? DeleteResult::Held
                     : referenced      ? DeleteResult::Refused
                     : answered        ? DeleteResult::Rejected
                                       : DeleteResult::Failed;
    }
    return out;
}

}  // namespace ReaderStore
