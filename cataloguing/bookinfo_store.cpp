/*
 * Builds the tb_info statements from BookRecord's column list and runs the record's load, insert,
 * update and delete through the MSSQL object. Covers are handled afterwards in tb_photobook.
 * Inserts and updates run inside a TransactionScope. An insert reads its new id and the server's
 * stamp inside the transaction, so that a commit whose answer was lost can be checked with
 * insertRecorded. The cover is applied only after the record's transaction has closed, so a cover
 * failure comes back in BookSaved instead of undoing the record.
 */
#include "cataloguing/bookinfo_store.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"

namespace {

// The order must match columnList and updateStatement: every record field (NULL where marked),
// then lb_suit, then the EAN and the pinyin only when given, then the user id. lb_suit is the
// loaded value when there is one, else 1 or 0 from the flag.
QVariantList rowValues(const BookRecord &r, const std::optional<QString> &ean13, const std::optional<QString> &pinyin,
                       const QString &userId)
{
    QVariantList v;
    for (size_t i = 0; i < r.text.size(); ++i)
        v << (r.null[i] ? QVariant() : QVariant(r.text[i]));
    v << (r.suitStored ? *r.suitStored : QVariant(r.suit ? 1 : 0));
    if (ean13)
        v << *ean13;
    if (pinyin)
        v << *pinyin;
    v << userId;
    return v;
}

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// Always names bk_ean13 and bk_py, so insert passes both values. These four extra columns are why
// insertStatement needs kBookFieldCount + 4 marks.
QString columnList()
{
    return BookRecord::columns().join(QStringLiteral(", "))
           + QStringLiteral(", lb_suit, bk_ean13, bk_py, user_id");
}

}  // namespace

QString BookInfoStore::loadStatement()
{
    return QStringLiteral("SELECT ") + BookRecord::columns().join(QStringLiteral(", "))
           + QStringLiteral(", lb_suit FROM tb_info WHERE bk_id = %s");
}

QString BookInfoStore::insertStatement(const QString &databaseType)
{
    QStringList marks;
    for (int i = 0; i < kBookFieldCount + 4; ++i)
        marks << QStringLiteral("%s");
    // SQL Server hands the new id back from the insert itself.
    const QString output = databaseType == QLatin1String("MsSqlServer") ? QStringLiteral(" OUTPUT INSERTED.bk_id")
                                                                        : QString();
    // ipt_tme and updatetimes are given literally (the server's time and 0), so they take no
    // marks.
    return QStringLiteral("INSERT INTO tb_info (") + columnList() + QStringLiteral(", ipt_tme, updatetimes)")
           + output + QStringLiteral(" VALUES (") + marks.join(QStringLiteral(", "))
           + QStringLiteral(", CURRENT_TIMESTAMP, 0)");
}

QString BookInfoStore::lastIdStatement(const QString &databaseType)
{
    // MySQL: the id of this connection's last insert. SQL Server returns it
    // from the insert (OUTPUT), so there is nothing to ask afterwards.
    return databaseType == QLatin1String("MsSqlServer") ? QString() : QStringLiteral("SELECT LAST_INSERT_ID()");
}

QString BookInfoStore::updateStatement(bool withEan13, bool withPinyin)
{
    QStringList sets;
    // The optional columns join the SET list in the same order that rowValues appends their
    // values. update adds bk_id last, for the WHERE clause.
    QStringList cols = BookRecord::columns() + QStringList{QStringLiteral("lb_suit")};
    if (withEan13)
        cols << QStringLiteral("bk_ean13");
    if (withPinyin)
        cols << QStringLiteral("bk_py");
    cols << QStringLiteral("user_id");
    for (const QString &c : cols)
        sets << c + QStringLiteral(" = %s");
    return QStringLiteral("UPDATE tb_info SET ") + sets.join(QStringLiteral(", "))
           + QStringLiteral(", ipt_tme = CURRENT_TIMESTAMP WHERE bk_id = %s");
}

std::optional<BookRecord> BookInfoStore::load(qint64 bookId) const
{
    if (!m_ms)
        throw DbError(QStringLiteral("没有可用的数据库连接"));
    // Cells are read by position: the first kBookFieldCount are the fields in columns() order, and
    // the next one is lb_suit.
    const DbRows rows = m_ms->ExecQuery_Auto(loadStatement(), {bookId});
    if (rows.isEmpty())
        return std::nullopt;
    const DbRow &row = rows.first();
    BookRecord r;
    for (int i = 0; i < kBookFieldCount; ++i) {
        r.text[size_t(i)] = text(row.value(i));
        r.null[size_t(i)] = row.value(i).isNull();
    }
    // A NULL lb_suit reads as not a suit. suitStored keeps the raw value, NULL included, and
    // rowValues writes that back on a later save.
    const QVariant suit = row.value(kBookFieldCount);
    r.suit = !suit.isNull() && suit.toBool();
    r.suitStored = suit;
    return r;
}

BookSaved BookInfoStore::insert(const BookRecord &record, const QString &ean13, const QString &pinyin,
                                const QString &userId, const CoverChange &cover) const
{
    const QString failed = QStringLiteral("书籍信息添加失败！");
    if (!m_ms)
        throw BookSaveError(failed, QStringLiteral("没有可用的数据库连接"));
    BookSaved saved;
    // Declared outside the scope, so the commit's outcome is still readable after the
    // TransactionScope is gone.
    TransactionScope::CheckedCommit commit;
    {
        TransactionScope tx(m_ms, TransactionScope::Notice::Silent);
        if (!tx.isOpen())
            throw BookSaveError(failed, tx.openError());
        try {
            const QString type = m_ms->DatabaseType;
            const DbRows out = tx.query(insertStatement(type), rowValues(record, ean13, pinyin, userId));
            DbRows idRows = out;
            // On SQL Server the OUTPUT rows already hold the id. On MySQL a second query in the
            // same transaction asks this connection for it, so another client's concurrent insert
            // cannot supply its id.
            if (!lastIdStatement(type).isEmpty())
                idRows = tx.query(lastIdStatement(type));
            // A missing or non-positive id raises before the commit, and the catch below turns it
            // into BookSaveError.
            if (idRows.isEmpty() || idRows.first().isEmpty() || idRows.first().first().toLongLong() <= 0)
                throw DbError(QStringLiteral("新增记录的编号没有取到"));
            saved.id = idRows.first().first().toLongLong();
            // The time the server stamped on the new record, read before the
            // commit: with the id it tells this insert after a lost answer.
            const DbRows stamp = tx.query(stampStatement(), {saved.id});
            const QVariant stamped = stamp.isEmpty() ? QVariant() : stamp.first().value(0);
            // The lambda settles a commit whose answer was lost by comparing what the server holds
            // with what was written.
            commit = tx.commitChecked([&](DbCursor &look) {
                return insertRecorded(look, saved.id, record, ean13, userId, stamped);
            });
        } catch (const std::exception &e) {
            // Any database error up to and including the commit becomes BookSaveError, carrying
            // whether it was a lock conflict.
            throw BookSaveError(failed, dbErrorText(e), dbLockConflict(e));
        }
        tx.release();   // a failed close after the commit is only logged
    }
    // unknown means the check could not tell either way. done means the record was committed or
    // was found on the server. Any other outcome raises, and checkedNotSaved is set unless the
    // failure was a lock conflict.
    if (commit.unknown()) {
        // The record may stand or not: no cover is stored for it.
        saved.unconfirmed = true;
        saved.error = commit.error;
        return saved;
    }
    if (!commit.done())
        throw BookSaveError(failed, commit.error, commit.lockConflict, !commit.lockConflict);
    // A new record has no cover to delete.
    if (cover.kind == CoverChange::Kind::Set)
        saved.cover = applyCover(saved.id, cover);
    return saved;
}

QString BookInfoStore::stampStatement()
{
    return QStringLiteral("SELECT ipt_tme FROM tb_info WHERE bk_id = %s");
}

bool BookInfoStore::insertRecorded(DbCursor &look, qint64 id, const BookRecord &record, const QString &ean13,
                                   const QString &userId, const QVariant &stamped)
{
    // The id is the one the insert itself was given, never an older
    // record's (ids only grow); should a server that does not keep its
    // counter over a restart give a rolled back insert's id again, the
    // values written and the time stamped tell the two apart. Compared as
    // stored: NULL with NULL, a text by its characters.
    look.execute(QStringLiteral("SELECT bk_id, ") + BookRecord::columns().join(QStringLiteral(", "))
                     + QStringLiteral(", bk_ean13, user_id, ipt_tme FROM tb_info WHERE bk_id = %s"),
                 {id});
    const DbRows rows = look.fetchall();
    // Exactly one row with that id is needed. Cell 0 is bk_id, then come the fields, then
    // bk_ean13, user_id and ipt_tme at kBookFieldCount + 1, + 2 and + 3. The pinyin is not
    // compared.
    if (rows.size() != 1 || rows.first().value(0).toLongLong() != id)
        return false;
    const DbRow &row = rows.first();
    const auto same = dbsession::storedAsWritten;
    for (int i = 0; i < kBookFieldCount; ++i)
        if (!same(row.value(i + 1), record.null[size_t(i)] ? QVariant() : QVariant(record.text[size_t(i)])))
            return false;
    if (!same(row.value(kBookFieldCount + 1), ean13) || !same(row.value(kBookFieldCount + 2), userId))
        return false;
    return same(row.value(kBookFieldCount + 3), stamped);
}

BookSaved BookInfoStore::update(qint64 bookId, const BookRecord &record, const std::optional<QString> &ean13,
                                const std::optional<QString> &pinyin, const QString &userId,
                                const CoverChange &cover) const
{
    const QString failed = QStringLiteral("书籍信息修改失败！");
    if (!m_ms)
        throw BookSaveError(failed, QStringLiteral("没有可用的数据库连接"));
    {
        TransactionScope tx(m_ms, TransactionScope::Notice::Silent);
        if (!tx.isOpen())
            throw BookSaveError(failed, tx.openError());
        try {
            QVariantList values = rowValues(record, ean13, pinyin, userId);
            values << bookId;
            // The SET list holds the optional columns exactly when the optionals are set, matching
            // the values rowValues produced.
            tx.exec(updateStatement(ean13.has_value(), pinyin.has_value()), values);
            // A row count below one means no record had the id. That BookSaveError is rethrown as
            // it is by the first catch, not wrapped in the general failure message.
            if (tx.cursor()->rowcount() < 1)
                throw BookSaveError(QStringLiteral("记录没找到，请重试！"));
            tx.commit();
        } catch (const BookSaveError &) {
            throw;
        } catch (const std::exception &e) {
            throw BookSaveError(failed, dbErrorText(e), dbLockConflict(e));
        }
        tx.release();
    }
    BookSaved saved;
    saved.id = bookId;
    // Reached only after a successful commit; a cover failure travels in saved.cover.
    saved.cover = applyCover(bookId, cover);
    return saved;
}

PictureStore::Outcome BookInfoStore::applyCover(qint64 bookId, const CoverChange &cover) const
{
    // Keep, or no database object, leaves the cover alone and reports no error.
    if (cover.kind == CoverChange::Kind::Keep || !m_ms)
        return {};
    if (cover.kind == CoverChange::Kind::Clear) {
        try {
            // pic_id holds the book id, so every cover row of the record goes. A failure is
            // returned as the cover's message, not raised.
            m_ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_photobook WHERE pic_id = %s"), {bookId});
        } catch (const std::exception &e) {
            return {QStringLiteral("书籍封面删除失败！") + dbFailureText(e), {}};
        }
        return {};
    }
    const QString idText = QString::number(bookId);
    // The select, update and insert texts let PictureStore replace an existing cover row or add
    // one. Each comes with its own failure message.
    return PictureStore::store(
        m_ms, bookId, cover.picture,
        {QStringLiteral("SELECT pic_id FROM tb_photobook WHERE pic_id = %s"),
         QStringLiteral("UPDATE tb_photobook SET photo = %s, file_exd = 'png', b_modi = 1 WHERE pic_id = %s"),
         QStringLiteral("INSERT INTO tb_photobook (pic_id, photo, b_modi, file_exd) VALUES (%s, %s, 1, 'png')")},
        {QStringLiteral("检测书籍封面是否重复时出错，书籍照片修改失败！"),
         QStringLiteral("编号为%1的书籍封面修改失败！").arg(idText),
         QStringLiteral("编号为%1的书籍封面添加失败！").arg(idText)});
}

bool BookInfoStore::remove(qint64 bookId, bool *held) const
{
    // Cleared first, so held stays false on success and on failures that are not lock conflicts.
    if (held)
        *held = false;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        m_ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_info WHERE bk_id = %s"), {bookId});
        return true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("删除书籍信息失败"), bookId, dbErrorText(e));
        if (held)
            *held = dbLockConflict(e);
        return false;
    }
}
