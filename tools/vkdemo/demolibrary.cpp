/*
 * Seeds a small demonstration library, built from the constant tables below, through the program's
 * own stores, call-number sequences and desk engine. holdsOnlyDemoRows builds the sets of allowed
 * role names, card numbers, EAN values and barcodes from the same tables and helpers that fill
 * uses, so both sides agree on what counts as a demo row. fill runs in a fixed order: the role
 * first, because readers need its id; then readers; then records, each followed by its copies; and
 * the circulation steps last, because they need readers and copies. Each stage skips what is
 * already stored, so a later run finishes a run that stopped part-way.
 */
#include "demolibrary.h"

#include "cataloguing/book_dictionaries.h"
#include "cataloguing/bookinfo_store.h"
#include "cataloguing/bookrecord.h"
#include "circulation/desk_action.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/pinyin.h"
#include "commonpack/workdate.h"
#include "holdings/bookcollection_save.h"
#include "holdings/callnumber.h"
#include "readers/readerrolestore.h"
#include "readers/readerstore.h"

#include <QSet>

#include <iterator>
#include <optional>
#include <stdexcept>

namespace demolibrary {

namespace {

// The same location is used as the copies' store, as the desk location of every circulation
// action, and as the area the role is allowed in.
const QString kLocation = QStringLiteral("00001");
const QString kClerk = QStringLiteral("admin");

struct DemoReader {
    const char16_t *card, *name, *sex, *birth, *tele, *corp, *dpt;
};
// A reader's index in this table is what DemoStep::reader refers to; its card number is what the
// log and the reader table are matched against.
const DemoReader kReaders[] = {
    {u"10001", u"张伟", u"男", u"1985-03-12", u"13800138001", u"城东中学", u"语文组"},
    {u"10002", u"王芳", u"女", u"1990-07-25", u"13800138002", u"城东中学", u"数学组"},
    {u"10003", u"李娜", u"女", u"1978-11-03", u"13912345603", u"市第一医院", u"内科"},
    {u"10004", u"刘洋", u"男", u"2001-01-18", u"13712345604", u"师范学院", u"历史系"},
    {u"10005", u"陈静", u"女", u"1995-05-30", u"13612345605", u"师范学院", u"中文系"},
    {u"10006", u"杨帆", u"男", u"1988-09-09", u"13512345606", u"区图书馆", u"采编部"},
    {u"10007", u"赵磊", u"男", u"1972-02-14", u"13412345607", u"市建筑设计院", u"结构所"},
    {u"10008", u"黄敏", u"女", u"1999-12-01", u"13312345608", u"师范学院", u"外语系"},
    {u"10009", u"周杰", u"男", u"1983-06-21", u"18912345609", u"城西小学", u"教务处"},
    {u"10010", u"吴婷", u"女", u"1993-04-16", u"18812345610", u"市第一医院", u"药剂科"},
    {u"10011", u"徐强", u"男", u"1967-08-08", u"18712345611", u"区文化馆", u"办公室"},
    {u"10012", u"孙丽", u"女", u"2003-10-27", u"18612345612", u"师范学院", u"数学系"},
};

// isbn12: the ISBN-13 without its check digit, in the publisher's range of
// registration group 7 (人民文学出版社 7-02, 中华书局 7-101), so that the record
// dialog's publisher fill-in knows it.
struct DemoRecord {
    const char16_t *isbn12, *title, *author, *classNumber, *publisher, *place, *year, *price, *pages;
};
// Record n (counted from 1) is kRecords[n - 1]. Its copies get the indexes (n - 1) * 2 and (n - 1)
// * 2 + 1, so copy index 4 is the first copy of the third record.
const DemoRecord kRecords[] = {
    {u"978702000220", u"红楼梦", u"曹雪芹", u"I242.4", u"人民文学出版社", u"北京", u"1996", u"59.70", u"1606页"},
    {u"978702000221", u"三国演义", u"罗贯中", u"I242.4", u"人民文学出版社", u"北京", u"1998", u"39.50", u"1000页"},
    {u"978702000222", u"水浒传", u"施耐庵", u"I242.4", u"人民文学出版社", u"北京", u"1997", u"41.00", u"1180页"},
    {u"978702000223", u"西游记", u"吴承恩", u"I242.4", u"人民文学出版社", u"北京", u"1980", u"47.20", u"1200页"},
    {u"978702000224", u"呐喊", u"鲁迅", u"I210.6", u"人民文学出版社", u"北京", u"1973", u"12.00", u"180页"},
    {u"978710100001", u"唐诗三百首", u"蘅塘退士", u"I222.742", u"中华书局", u"北京", u"2005", u"28.00", u"420页"},
    {u"978710100002", u"论语译注", u"杨伯峻", u"B222.2", u"中华书局", u"北京", u"1980", u"25.00", u"320页"},
    {u"978710100003", u"史记", u"司马迁", u"K204.2", u"中华书局", u"北京", u"1982", u"125.00", u"3322页"},
};
constexpr int kRecordCount = int(std::size(kRecords));
// With 8 records this gives 16 copies, barcodes 0000001 to 0000016.
constexpr int kCopiesPerRecord = 2;

// The circulation of the demo, in order: reader and copy by their index.
struct DemoStep {
    DeskOp op;
    int reader, copy;
};
// The log is matched against this list by position, so the order matters. The renewal and the
// return each need the borrow of the same reader and copy earlier in the list; for example,
// {Borrow, 0, 0} is card 10001 borrowing barcode 0000001.
const DemoStep kSteps[] = {
    {DeskOp::Borrow, 0, 0}, {DeskOp::Borrow, 0, 4}, {DeskOp::Borrow, 1, 2}, {DeskOp::Borrow, 2, 6},
    {DeskOp::Borrow, 3, 8}, {DeskOp::Renew, 0, 0},  {DeskOp::Return, 3, 8},
};

const QString kRoleName = QStringLiteral("普通读者");

QString cardOf(int reader) {
    return QString::fromUtf16(kReaders[reader].card);
}

QString barcodeOf(int copy) {
    // The index is made 1-based and zero-padded to 7 digits: copy 0 gives "0000001" and copy 15
    // gives "0000016".
    return QStringLiteral("%1").arg(copy + 1, 7, 10, QLatin1Char('0'));
}

// The ISBN field and its EAN value as the record dialog stores an ISBN
// scanned into it: the text trimmed, upper-cased, its separators normalised.
struct StoredIsbn {
    QString isbn, ean13;
};
StoredIsbn storedIsbn(const QString &typed) {
    // holdsOnlyDemoRows and addRecordsAndCopies both pass through this function, so the EAN values
    // one checks are the ones the other stores.
    const QString isbn = bookrules::normaliseSeparators(bookrules::trimAll(typed).toUpper());
    return {isbn, bookrules::eanValue(isbn)};
}

// The first column of every row.
QStringList firstColumn(MSSQL &ms, const QString &sql) {
    QStringList out;
    for (const DbRow &row : ms.ExecQuery_Auto(sql))
        out << row.value(0).toString();
    return out;
}

// Whether the values of the one-column query are distinct and each one of
// the allowed; no more rows are read than the allowed could fill, plus one.
bool distinctAndAllowed(MSSQL &ms, const QString &sql, const QSet<QString> &allowed) {
    QSet<QString> seen;
    // Example: with 12 allowed cards, at most 13 rows are read. If the first 12 are distinct and
    // allowed, a 13th row can only be a duplicate or a value that is not allowed, so it gives
    // false. An empty table gives true.
    for (const QString &t : firstColumn(ms, sql + QStringLiteral(" LIMIT %1").arg(allowed.size() + 1))) {
        if (!allowed.contains(t) || seen.contains(t))
            return false;
        seen.insert(t);
    }
    return true;
}

// How many of the demo's circulation steps the log holds, when it holds
// exactly the first ones in order; nullopt when it holds any other row.
std::optional<int> stepsLogged(MSSQL &ms) {
    const DbRows rows = ms.ExecQuery_Auto(
        QStringLiteral("SELECT logname, rd_id, zl_id FROM tb_borrowed ORDER BY logid LIMIT %1").arg(std::size(kSteps) + 1));
    if (rows.size() > qsizetype(std::size(kSteps)))
        return std::nullopt;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const DemoStep &step = kSteps[i];
        const DbRow &row = rows.at(i);
        // Each row must match its step's title, card number and barcode. For example, a log
        // holding just the first three borrows gives 3, and an empty log gives 0.
        if (row.value(0).toString() != deskOpTitle(step.op) || row.value(1).toString() != cardOf(step.reader) ||
            row.value(2).toString() != barcodeOf(step.copy))
            return std::nullopt;
    }
    return int(rows.size());
}

// The role's id; the role is added when missing, its parameters and location
// rights made complete.
qint64 readerRole(MSSQL &ms, bool &added) {
    const QString select = QStringLiteral("SELECT roleid FROM tb_ReaderRole WHERE rolename = %s");
    DbRows rows = ms.ExecQuery_Auto(select, {kRoleName});
    if (rows.isEmpty()) {
        // Inserted only when no role has the name. The id is then read back by the same select,
        // and `added` is set only on this path.
        ms.ExecNonQuery_Auto(QStringLiteral("INSERT INTO tb_ReaderRole (rolename, admin, remark) VALUES (%s, %s, %s)"),
                             {kRoleName, false, QStringLiteral("演示读者角色")});
        added = true;
        rows = ms.ExecQuery_Auto(select, {kRoleName});
        if (rows.isEmpty())
            throw std::runtime_error("the reader role was not stored");
    }
    // The first row is taken. holdsOnlyDemoRows rejects a library in which the name occurs twice.
    const qint64 roleId = rows.first().value(0).toLongLong();
    const QStringList failures = ReaderRoleStore::ensureRightRows(&ms, roleId);
    if (!failures.isEmpty())
        throw std::runtime_error(failures.join(QLatin1Char(' ')).toStdString());
    // Runs on every call, so a role that already existed also ends up with the default location
    // allowed.
    ms.ExecNonQuery_Auto(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET allow = %s WHERE roleid = %s AND areaid = %s"),
                         {true, roleId, kLocation});
    return roleId;
}

bool addReaders(MSSQL &ms, qint64 roleId) {
    // All stored card numbers are read once up front, instead of issuing one query per reader.
    const QStringList cards = firstColumn(ms, QStringLiteral("SELECT rd_id FROM tb_reader"));
    const QSet<QString> stored(cards.begin(), cards.end());
    const QDate today = WorkDate::today();
    // The expiry is computed once from today and the role's membership days, so every reader added
    // in one run shares the same registration and expiry dates.
    const QDate over = ReaderStore::newReaderExpiry(today, ReaderStore::membershipDays(&ms, roleId));
    bool added = false;
    for (const DemoReader &d : kReaders) {
        ReaderFields r;
        r.rd_id = QString::fromUtf16(d.card);
        if (stored.contains(r.rd_id))
            continue;
        r.rd_name = QString::fromUtf16(d.name);
        r.rd_sex = QString::fromUtf16(d.sex);
        r.rd_birth = QDate::fromString(QString::fromUtf16(d.birth), Qt::ISODate);
        r.rd_reg = today;
        r.rd_over = over;
        r.rd_roleid = roleId;
        r.rd_tele = QString::fromUtf16(d.tele);
        r.rd_corp = QString::fromUtf16(d.corp);
        r.rd_dpt = QString::fromUtf16(d.dpt);
        const ReaderStore::SaveOutcome out = ReaderStore::insertReader(&ms, r, pinyinInitials(r.rd_name.toString()), kClerk, false);
        // Throws on the first failure. Readers inserted before it stay stored, and the next run
        // skips them by their card numbers.
        if (!out.ok())
            throw std::runtime_error(QStringLiteral("reader %1: %2").arg(r.rd_id, out.error).toStdString());
        added = true;
    }
    return added;
}

// The record's id: the stored one with the record's EAN value, else a new one.
qint64 recordId(MSSQL &ms, const BookRecord &rec, const QString &ean13, bool &added) {
    // Matching on the EAN value lets a record stored by an earlier run be reused, so its missing
    // copies are added under the same id.
    const DbRows rows = ms.ExecQuery_Auto(QStringLiteral("SELECT bk_id FROM tb_info WHERE bk_ean13 = %s"), {ean13});
    if (!rows.isEmpty())
        return rows.first().value(0).toLongLong();
    added = true;
    // `added` is a reference shared across all records, so once it is true it stays true for the
    // rest of the loop.
    return BookInfoStore(&ms).insert(rec, ean13, pinyinInitials(rec[BookField::Ztm]), kClerk, CoverChange{}).id;
}

bool addRecordsAndCopies(MSSQL &ms) {
    bool added = false;
    // 分类名 as the record dialog fills it in from the class number.
    const std::optional<TypeDictionary> classes = guf_DbControl::uf_getTypeDict(nullptr, &ms);
    for (int n = 1; n <= kRecordCount; ++n) {
        const DemoRecord &d = kRecords[n - 1];
        // demoIsbn appends the check digit, and storedIsbn normalises the result the way the
        // record dialog would.
        const StoredIsbn isbn = storedIsbn(demoIsbn(n));
        BookRecord rec;
        rec[BookField::Isbn] = isbn.isbn;
        rec[BookField::Ztm] = QString::fromUtf16(d.title);
        rec[BookField::Bzz] = QString::fromUtf16(d.author);
        rec[BookField::Flh] = QString::fromUtf16(d.classNumber);
        rec[BookField::Flm] = guf_DbControl::uf_getClassNameFromClassID(rec[BookField::Flh], classes);
        rec[BookField::Cbs] = QString::fromUtf16(d.publisher);
        rec[BookField::Cbd] = QString::fromUtf16(d.place);
        rec[BookField::Cbrq] = QString::fromUtf16(d.year);
        rec[BookField::Jg] = QString::fromUtf16(d.price);
        rec[BookField::Ym] = QString::fromUtf16(d.pages);
        rec[BookField::Kb] = QStringLiteral("32开");
        rec[BookField::Yz] = QStringLiteral("中文版");
        rec[BookField::Wxlb] = QStringLiteral("普通图书");
        rec[BookField::Zdbm] = QStringLiteral("平装");
        const qint64 bookId = recordId(ms, rec, isbn.ean13, added);

        // The same inputs serve both copies of the record; only the sequence state in the database
        // changes between them.
        callnumber::Inputs in;
        in.bookID = bookId;
        in.fixedFlh = callnumber::firstClassPart(rec[BookField::Flh]);
        in.author = rec[BookField::Bzz];
        in.title = rec[BookField::Ztm];
        for (int c = 0; c < kCopiesPerRecord; ++c) {
            // Example: record 3, copy 1 gives index 5, which is barcode "0000006".
            const QString barcode = barcodeOf((n - 1) * kCopiesPerRecord + c);
            // A copy whose barcode is already stored is skipped, and no call number is proposed or
            // advanced for it.
            if (bookcollection_save::barcodeExists(&ms, barcode))
                continue;
            const QString callNumber = callnumber::propose(in, &ms).callNumber;
            bookcollection_save::CopyValues v;
            v.bookID = bookId;
            v.barcode = barcode;
            v.place = callNumber;
            v.store = kLocation;
            v.user = kClerk;
            bookcollection_save::insertOne(&ms, v);
            // Runs after each insert with the number just stored, before the next proposal is
            // made.
            callnumber::advanceAfterSave(in, callNumber, true, &ms);
            added = true;
        }
    }
    return added;
}

// One lending, renewal or return at the default location, as the desk runs
// it (no questions: the demo's loans are neither overdue nor charged).
void circulate(MSSQL &ms, DeskOp op, const QString &reader, const QString &barcode) {
    DeskActionRequest req;
    req.op = op;
    req.reader = reader;
    req.barcode = barcode;
    req.kindText = QStringLiteral("书籍");
    req.userName = kClerk;
    req.gcdId = kLocation;
    req.askPayment = false;
    // Each action opens a connection of its own and hands the connection and a cursor to the
    // engine; the connection is closed before the outcome is checked.
    const std::shared_ptr<DbConnection> conn = ms.Conn();
    const std::shared_ptr<DbCursor> cursor = conn->cursor();
    const DeskActionOutcome out = runDeskAction(&ms, conn.get(), cursor.get(), req);
    conn->close();
    if (!out.ok)
        throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(deskOpTitle(op), barcode, out.text).toStdString());
}

}  // namespace

QString demoIsbn(int n) {
    // n must be 1 to 8, since it indexes the table from 1. The 12 stored digits get the EAN-13
    // check digit appended.
    const QString twelve = QString::fromUtf16(kRecords[n - 1].isbn12);
    return twelve + guf_function::calculate_ean13_checksum(twelve);
}

bool holdsOnlyDemoRows(MSSQL &ms) {
    QSet<QString> cards, eans, barcodes;
    for (int i = 0; i < int(std::size(kReaders)); ++i)
        cards.insert(cardOf(i));
    for (int n = 1; n <= kRecordCount; ++n)
        eans.insert(storedIsbn(demoIsbn(n)).ean13);
    for (int c = 0; c < kRecordCount * kCopiesPerRecord; ++c)
        barcodes.insert(barcodeOf(c));
    // The && chain short-circuits, so the circulation log is read only when all four tables pass.
    // Empty tables pass, which is why an untouched database qualifies.
    return distinctAndAllowed(ms, QStringLiteral("SELECT rolename FROM tb_ReaderRole"), {kRoleName}) &&
           distinctAndAllowed(ms, QStringLiteral("SELECT rd_id FROM tb_reader"), cards) &&
           distinctAndAllowed(ms, QStringLiteral("SELECT bk_ean13 FROM tb_info"), eans) &&
           distinctAndAllowed(ms, QStringLiteral("SELECT barid FROM tb_bookstore"), barcodes) &&
           stepsLogged(ms).has_value();
}

bool fill(MSSQL &ms) {
    bool added = false;
    const qint64 roleId = readerRole(ms, added);
    // The call is placed before ||, so addReaders still runs when the role step already set
    // `added`. Written the other way round, it would be skipped.
    added = addReaders(ms, roleId) || added;
    added = addRecordsAndCopies(ms) || added;

    // Read again after the earlier steps have run. The loop starts at the count the log already
    // holds: a log of 5 rows runs only the renewal and the return, and a log of 7 runs nothing.
    const std::optional<int> logged = stepsLogged(ms);
    if (!logged)
        throw std::runtime_error("the circulation log holds rows that the demonstration library did not write");
    for (int i = *logged; i < int(std::size(kSteps)); ++i) {
        const DemoStep &step = kSteps[i];
        circulate(ms, step.op, cardOf(step.reader), barcodeOf(step.copy));
        added = true;
    }
    return added;
}

}  // namespace demolibrary
