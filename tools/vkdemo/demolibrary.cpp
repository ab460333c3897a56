#include "demolibrary.h"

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

#include <stdexcept>

namespace demolibrary {

namespace {

const QString kLocation = QStringLiteral("00001");
const QString kClerk = QStringLiteral("admin");

struct DemoReader {
    const char16_t *card, *name, *sex, *birth, *tele, *corp, *dpt;
};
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

struct DemoRecord {
    const char16_t *title, *author, *classNumber, *publisher, *place, *year, *price, *pages;
};
const DemoRecord kRecords[] = {
    {u"红楼梦", u"曹雪芹", u"I242.4", u"人民文学出版社", u"北京", u"1996", u"59.70", u"1606页"},
    {u"三国演义", u"罗贯中", u"I242.4", u"人民文学出版社", u"北京", u"1998", u"39.50", u"1000页"},
    {u"水浒传", u"施耐庵", u"I242.4", u"人民文学出版社", u"北京", u"1997", u"41.00", u"1180页"},
    {u"西游记", u"吴承恩", u"I242.4", u"人民文学出版社", u"北京", u"1980", u"47.20", u"1200页"},
    {u"呐喊", u"鲁迅", u"I210.6", u"人民文学出版社", u"北京", u"1973", u"12.00", u"180页"},
    {u"唐诗三百首", u"蘅塘退士", u"I222.742", u"中华书局", u"北京", u"2005", u"28.00", u"420页"},
    {u"论语译注", u"杨伯峻", u"B222.2", u"中华书局", u"北京", u"1980", u"25.00", u"320页"},
    {u"史记", u"司马迁", u"K204.2", u"中华书局", u"北京", u"1982", u"125.00", u"3322页"},
};
constexpr int kCopiesPerRecord = 2;

// A valid ISBN-13 of the 978-7 group for demo record number n.
QString demoIsbn(int n) {
    const QString number = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
    const QString check = guf_function::calculate_ean13_checksum(QStringLiteral("97871010") + number);
    return QStringLiteral("978-7-101-%1-%2").arg(number, check);
}

qint64 addReaderRole(MSSQL &ms) {
    const QString name = QStringLiteral("普通读者");
    ms.ExecNonQuery_Auto(QStringLiteral("INSERT INTO tb_ReaderRole (rolename, admin, remark) VALUES (%s, %s, %s)"),
                         {name, false, QStringLiteral("演示读者角色")});
    const DbRows rows =
        ms.ExecQuery_Auto(QStringLiteral("SELECT roleid FROM tb_ReaderRole WHERE rolename = %s"), {name});
    if (rows.isEmpty())
        throw std::runtime_error("the reader role was not stored");
    const qint64 roleId = rows.first().value(0).toLongLong();
    const QStringList failures = ReaderRoleStore::ensureRightRows(&ms, roleId);
    if (!failures.isEmpty())
        throw std::runtime_error(failures.join(QLatin1Char(' ')).toStdString());
    ms.ExecNonQuery_Auto(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET allow = %s WHERE roleid = %s AND areaid = %s"),
                         {true, roleId, kLocation});
    return roleId;
}

void addReaders(MSSQL &ms, qint64 roleId) {
    const QDate today = WorkDate::today();
    const QDate over = ReaderStore::newReaderExpiry(today, ReaderStore::membershipDays(&ms, roleId));
    for (const DemoReader &d : kReaders) {
        ReaderFields r;
        r.rd_id = QString::fromUtf16(d.card);
        r.rd_name = QString::fromUtf16(d.name);
        r.rd_sex = QString::fromUtf16(d.sex);
        r.rd_birth = QDate::fromString(QString::fromUtf16(d.birth), Qt::ISODate);
        r.rd_reg = today;
        r.rd_over = over;
        r.rd_roleid = roleId;
        r.rd_tele = QString::fromUtf16(d.tele);
        r.rd_corp = QString::fromUtf16(d.corp);
        r.rd_dpt = QString::fromUtf16(d.dpt);
        const ReaderStore::SaveOutcome out = ReaderStore::insertReader(&ms, r, pinyinInitials(r.rd_name), kClerk, false);
        if (!out.ok())
            throw std::runtime_error(QStringLiteral("reader %1: %2").arg(r.rd_id, out.error).toStdString());
    }
}

// Returns the barcodes of the copies, in registration order.
QStringList addRecordsAndCopies(MSSQL &ms) {
    QStringList barcodes;
    const BookInfoStore store(&ms);
    int n = 0;
    for (const DemoRecord &d : kRecords) {
        ++n;
        BookRecord rec;
        rec[BookField::Isbn] = demoIsbn(n);
        rec[BookField::Ztm] = QString::fromUtf16(d.title);
        rec[BookField::Bzz] = QString::fromUtf16(d.author);
        rec[BookField::Flh] = QString::fromUtf16(d.classNumber);
        rec[BookField::Cbs] = QString::fromUtf16(d.publisher);
        rec[BookField::Cbd] = QString::fromUtf16(d.place);
        rec[BookField::Cbrq] = QString::fromUtf16(d.year);
        rec[BookField::Jg] = QString::fromUtf16(d.price);
        rec[BookField::Ym] = QString::fromUtf16(d.pages);
        rec[BookField::Kb] = QStringLiteral("32开");
        rec[BookField::Yz] = QStringLiteral("中文版");
        rec[BookField::Wxlb] = QStringLiteral("普通图书");
        rec[BookField::Zdbm] = QStringLiteral("平装");
        const qint64 bookId = store.insert(rec, bookrules::eanValue(rec[BookField::Isbn]),
                                           pinyinInitials(rec[BookField::Ztm]), kClerk, CoverChange{})
                                  .id;

        callnumber::Inputs in;
        in.bookID = bookId;
        in.fixedFlh = callnumber::firstClassPart(rec[BookField::Flh]);
        in.author = rec[BookField::Bzz];
        in.title = rec[BookField::Ztm];
        for (int c = 0; c < kCopiesPerRecord; ++c) {
            const QString callNumber = callnumber::propose(in, &ms).callNumber;
            bookcollection_save::CopyValues v;
            v.bookID = bookId;
            v.barcode = QStringLiteral("%1").arg(barcodes.size() + 1, 7, 10, QLatin1Char('0'));
            v.place = callNumber;
            v.store = kLocation;
            v.user = kClerk;
            bookcollection_save::insertOne(&ms, v);
            callnumber::advanceAfterSave(in, callNumber, true, &ms);
            barcodes << v.barcode;
        }
    }
    return barcodes;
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
    const std::shared_ptr<DbConnection> conn = ms.Conn();
    const std::shared_ptr<DbCursor> cursor = conn->cursor();
    const DeskActionOutcome out = runDeskAction(&ms, conn.get(), cursor.get(), req);
    conn->close();
    if (!out.ok)
        throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(deskOpTitle(op), barcode, out.text).toStdString());
}

}  // namespace

bool isUntouched(MSSQL &ms) {
    for (const char *table : {"tb_ReaderRole", "tb_reader", "tb_info"}) {
        const DbRows rows = ms.ExecQuery_Auto(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
        if (rows.isEmpty() || rows.first().value(0).toLongLong() != 0)
            return false;
    }
    return true;
}

void fill(MSSQL &ms) {
    const qint64 roleId = addReaderRole(ms);
    addReaders(ms, roleId);
    const QStringList barcodes = addRecordsAndCopies(ms);

    const auto reader = [](int i) { return QString::fromUtf16(kReaders[i].card); };
    circulate(ms, DeskOp::Borrow, reader(0), barcodes.at(0));
    circulate(ms, DeskOp::Borrow, reader(0), barcodes.at(4));
    circulate(ms, DeskOp::Borrow, reader(1), barcodes.at(2));
    circulate(ms, DeskOp::Borrow, reader(2), barcodes.at(6));
    circulate(ms, DeskOp::Borrow, reader(3), barcodes.at(8));
    circulate(ms, DeskOp::Renew, reader(0), barcodes.at(0));
    circulate(ms, DeskOp::Return, reader(3), barcodes.at(8));
}

}  // namespace demolibrary
