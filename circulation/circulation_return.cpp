#include "circulation/circulation_return.h"

#include "circulation/circulation_parts.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"

using namespace circulation_detail;

namespace guf_DbControl {

CirculationReturnResult guf_Circulation_Return(DbCursor *db_Cursor, const QString &ls_readerid,
                                               const QString &ls_barid, int li_kind, const QString &ls_kindname,
                                               const QString &ls_username, const QString &ls_gcdid,
                                               bool lb_NEED_TJTH, bool lb_ShowMsg_OverTime,
                                               bool lb_ShowMsg_WithPayment, MSSQL *mainParent_main_ms)
{
    Q_UNUSED(ls_readerid); // the loan's borrower is the reader of a return
    ReturnLook look = circulation_return::read(db_Cursor, ls_barid, li_kind, ls_kindname, ls_username,
                                               ls_gcdid, lb_NEED_TJTH, lb_ShowMsg_OverTime, lb_ShowMsg_WithPayment,
                                               mainParent_main_ms);
    circulation_return::ask(look);
    return circulation_return::write(db_Cursor, look, mainParent_main_ms);
}

} // namespace guf_DbControl

namespace {

QString nameTagOf(const ReturnLook &look)
{
    return QStringLiteral("【名称:") + look.title + QStringLiteral(",馆藏地:") + look.gcdName + QStringLiteral("】");
}

QString notLentText(const ReturnLook &look)
{
    return QStringLiteral("当前编号为") + shown(look.barcode) + QStringLiteral("的") + look.kindName
        + QStringLiteral("资料未被借出，操作已被取消！");
}

// Steps 12 to 16.1: overdue and rent days counted to the server's date
// `today`, the fine, the rent, the amounts debited and the texts.
void workOutCharge(DbCursor *cur, ReturnLook &look, qint64 roleid, const QDate &today)
{
    const QString &kn = look.kindName;
    look.overdueDays = std::max<qint64>(0, look.rtnDate.toDateTime().date().daysTo(today));
    look.overdueText.clear();
    if (look.overdueDays > 0)
        look.overdueText = QStringLiteral("编号为") + shown(look.barcode) + nameTagOf(look) + QStringLiteral("的") + kn
            + QStringLiteral("资料已经过期") + num(look.overdueDays) + QStringLiteral("天！");
    // At least one day of rent.
    look.rentDays = std::max<qint64>(1, look.borDate.toDateTime().date().daysTo(today));
    const RoleValues role(cur, roleid);
    look.fine = role.decimal(look.kind == 1 ? 1027 : 1028, QStringLiteral("0.00")) * Decimal(look.overdueDays);
    if (look.fine.isNegative())
        look.fine = Decimal(0);
    look.rent = rentOf(cur, look.barcode, look.kind, role) * Decimal(look.rentDays);
    // The amounts debited and recorded: fine and rent each rounded once to the
    // cents that the balance and the charge row keep, so that the balance
    // always equals its charges. The texts show the exact amounts.
    look.fineDue = look.fine.rounded(2);
    look.rentDue = look.rent.rounded(2);
    const Decimal charge = look.fine + look.rent;
    look.feeText.clear();
    if (Decimal(0) < charge) {
        const bool hasFine = Decimal(0) < look.fine;
        const bool hasRent = Decimal(0) < look.rent;
        if (hasFine && hasRent)
            look.feeText = QStringLiteral("本次归还应支付逾期费用") + look.fine.toString() + QStringLiteral("元和租金费用")
                + look.rent.toString() + QStringLiteral("元，合计") + charge.toString() + QStringLiteral("元");
        else if (hasFine)
            look.feeText = QStringLiteral("本次归还应支付逾期费用") + look.fine.toString() + QStringLiteral("元");
        else
            look.feeText = QStringLiteral("本次归还应支付租金费用") + look.rent.toString() + QStringLiteral("元");
    }
}

bool asksOverdue(const ReturnLook &look) { return look.askOverdue && look.overdueDays > 0; }
bool asksPayment(const ReturnLook &look) { return look.askPayment && !look.feeText.isEmpty(); }

// A return whose loan or charge changed after the clerk was asked writes
// nothing and says so.
enum class Change { Returned, Loan, Charge };
[[noreturn]] void refuseChanged(const ReturnLook &look, Change change)
{
    const QString copy = QStringLiteral("编号为") + shown(look.barcode) + QStringLiteral("的") + look.kindName
        + QStringLiteral("资料");
    switch (change) {
    case Change::Returned:
        throw CirculationError(copy + QStringLiteral("在确认期间已被其他操作归还，本次归还没有执行！"));
    case Change::Loan:
        throw CirculationError(copy + QStringLiteral("的借阅记录在确认期间已被其他操作更改（续借或重新借出），"
                                                     "本次归还没有执行，请重新扫描后再归还！"));
    case Change::Charge:
        break;
    }
    throw CirculationError(QStringLiteral("归还") + copy + QStringLiteral("应支付的费用在确认期间发生了变化，"
                                                                          "本次归还没有执行，请重新扫描后再归还！"));
}

} // namespace

namespace circulation_return {

using namespace guf_DbControl;

ReturnLook read(DbCursor *db_Cursor, const ScannedBarcode &barcode, int li_kind, const QString &ls_kindname,
                const QString &ls_username, const QString &ls_gcdid, bool lb_NEED_TJTH, bool lb_ShowMsg_OverTime,
                bool lb_ShowMsg_WithPayment, MSSQL *mainParent_main_ms)
{
    const QString &kn = ls_kindname;
    if (barcode.typed.trimmed().isEmpty())
        throw CirculationError(kn + QStringLiteral("编号不能为空"));
    if (ls_gcdid.isEmpty())
        throw CirculationError(QStringLiteral("当前馆藏地编号不能为空"));
    if (!db_Cursor)
        throw CirculationError(QStringLiteral("guf_Circulation_Return调用参数db_Cursor不能为空"));
    const CirculationSql sql = checkedDialect(mainParent_main_ms, "guf_Circulation_Return", li_kind, kn);

    ReturnLook look;
    look.kind = li_kind;
    look.kindName = kn;
    look.userName = ls_username;
    look.gcdId = ls_gcdid;
    look.askOverdue = lb_ShowMsg_OverTime;
    look.askPayment = lb_ShowMsg_WithPayment;

    const StaffRole staffRole = guf_readStaffRole(db_Cursor, ls_username);
    if (!guf_getright_sub(db_Cursor, staffRole, ls_username, 1025, 2520))
        throw CirculationError(QStringLiteral("当前用户没有权限进行归还操作，请与管理员联系！"));

    // The copy's barcode as stored: its loan is the loan of that key.
    look.barcode = barcodeOf(db_Cursor, barcode, li_kind, true, kn);
    const QString &bar = look.barcode;
    const DbRows loans = query(db_Cursor, sql.loanForReturn(li_kind), {bar});
    if (loans.isEmpty())
        throw CirculationError(notLentText(look));
    const DbRow &loan = loans.first();
    look.title = textOf(loan.value(0));
    look.borrower = textOf(loan.value(1));
    look.borDate = loan.value(2);
    look.rtnDate = loan.value(3);
    const QDate serverToday = loan.value(4).toDateTime().date();
    look.copyBarcode = loan.value(5).isNull() ? bar : textOf(loan.value(5));
    look.renewals = wholeOf(loan.value(6));
    const QString &rd = look.borrower;

    // The borrower, read without a lock: the writing step locks his row.
    const DbRows readers = query(db_Cursor, sql.readerForReturn(li_kind, false), {bar, rd});
    if (readers.isEmpty())
        throw CirculationError(QStringLiteral("读者编号") + shown(rd) + QStringLiteral("不存在，操作已被取消！"));
    const qint64 roleid = wholeOf(readers.first().value(0));

    const auto [gcdid, gcdname] = uf_getgcdid_from_ziliaoid(db_Cursor, bar, li_kind);
    look.gcdName = gcdname;
    const QString copyTag = QStringLiteral("不能操作编号为") + shown(bar) + nameTagOf(look) + QStringLiteral("的") + kn
        + QStringLiteral("资料！");

    if (!guf_getright(db_Cursor, staffRole, ls_username, gcdid, 0))
        throw CirculationError(QStringLiteral("因用户馆藏地操作权限限制，") + copyTag, 5002, rd);
    if (!guf_getright_readerarea(db_Cursor, rd, gcdid))
        throw CirculationError(QStringLiteral("因读者馆藏地操作权限限制，") + copyTag, 5003, rd);

    look.shared = guf_function::APP_VERTYPE() >= guf_function::FUC_TJTH() && lb_NEED_TJTH;
    if (look.shared) {
        try {
            uf_judge_TJTH(db_Cursor, gcdid, ls_gcdid);
        } catch (const CirculationError &e) {
            throw CirculationError(QStringLiteral("通借通还操作出错：") + e.message(), 5004, rd);
        } catch (const DbError &e) {
            // A row held elsewhere stays a lock conflict, for the desk to say so.
            if (e.isLockConflict())
                throw;
            throw CirculationError(QStringLiteral("通借通还操作出错：") + e.text(), 5004, rd);
        }
        if (gcdid != ls_gcdid) {
            if (!guf_getright(db_Cursor, staffRole, ls_username, ls_gcdid, 0))
                throw CirculationError(QStringLiteral("通借通还操作出错：因用户馆藏地代码为") + shown(ls_gcdid)
                                           + QStringLiteral("的馆藏地操作权限限制，") + copyTag,
                                       5005, rd);
            if (!guf_getright_readerarea(db_Cursor, rd, ls_gcdid))
                throw CirculationError(QStringLiteral("通借通还操作出错：因读者馆藏地代码为") + shown(ls_gcdid)
                                           + QStringLiteral("的馆藏地操作权限限制，") + copyTag,
                                       5006, rd);
        }
    }

    workOutCharge(db_Cursor, look, roleid, serverToday);
    return look;
}

bool asks(const ReturnLook &look) { return asksOverdue(look) || asksPayment(look); }

void ask(const ReturnLook &look)
{
    if (asksOverdue(look)) {
        if (!circulationPrompter()->confirm(CirculationPrompter::Question::Overdue,
                                            look.overdueText + QStringLiteral("确定允许继续归还吗？")))
            throw CirculationError(look.overdueText + QStringLiteral("当前系统用户取消了归还操作！"), 5007,
                                   look.borrower);
    }
    if (asksPayment(look)) {
        if (!circulationPrompter()->confirm(CirculationPrompter::Question::Payment,
                                            look.feeText + QStringLiteral("，确定继续归还并在读者充值余额中直接扣款吗？")))
            throw CirculationError(QStringLiteral("归还编号为") + shown(look.barcode) + nameTagOf(look)
                                       + QStringLiteral("的") + look.kindName
                                       + QStringLiteral("资料需要支付费用，当前用户取消了归还操作！"),
                                   5008, look.borrower);
    }
}

CirculationReturnResult write(DbCursor *db_Cursor, const ReturnLook &look, MSSQL *mainParent_main_ms)
{
    if (!db_Cursor)
        throw CirculationError(QStringLiteral("guf_Circulation_Return调用参数db_Cursor不能为空"));
    const CirculationSql sql = checkedDialect(mainParent_main_ms, "guf_Circulation_Return", look.kind, look.kindName);
    const int li_kind = look.kind;
    const QString &bar = look.barcode;
    const QString &rd = look.borrower;
    // The clerk was asked: the loan may have changed since it was read.
    const bool asked = asks(look);

    // The borrower's row is the return's first lock, taken before any write: his
    // operations at other desks wait, so the balance read here stays his balance
    // until this return ends. The loan is read again under that lock (and locked
    // with it): a return or renewal that committed meanwhile is seen.
    const DbRows readers = query(db_Cursor, sql.readerLockedForReturn(li_kind), {bar, rd});
    if (readers.isEmpty())
        throw CirculationError(QStringLiteral("读者编号") + shown(rd) + QStringLiteral("不存在，操作已被取消！"));
    const DbRow &reader = readers.first();
    if (reader.value(2).isNull() || reader.value(3).isNull()) {
        if (asked)
            refuseChanged(look, Change::Returned);
        throw CirculationError(notLentText(look));
    }
    // The loan as it now stands, and the charge worked out from it.
    ReturnLook now = look;
    now.borDate = reader.value(2);
    now.rtnDate = reader.value(3);
    now.renewals = wholeOf(reader.value(4));
    workOutCharge(db_Cursor, now, wholeOf(reader.value(0)), reader.value(5).toDateTime().date());
    if (asked) {
        // The clerk answered for this loan and this charge, nothing else.
        if (now.borDate != look.borDate || now.rtnDate != look.rtnDate || now.renewals != look.renewals)
            refuseChanged(look, Change::Loan);
        if (now.overdueDays != look.overdueDays || !(now.fine == look.fine) || !(now.rent == look.rent))
            refuseChanged(look, Change::Charge);
    } else if (asks(now)) {
        // It changed between the look and the lock so that it now needs a question.
        refuseChanged(look, Change::Loan);
    }

    const Decimal charge = now.fine + now.rent;
    QString resultText;
    if (Decimal(0) < charge) {
        const bool hasFine = Decimal(0) < now.fine;
        const bool hasRent = Decimal(0) < now.rent;
        const std::optional<Decimal> balance = decimalOf(reader.value(1));
        if (!balance)
            refuseIncompleteReader(rd);
        if (*balance < now.fineDue + now.rentDue)
            throw CirculationError(QStringLiteral("当前读者余额") + balance->toString() + QStringLiteral("元，")
                                       + now.feeText + QStringLiteral("，读者充值余额不足，归还操作已被取消！"),
                                   5009, rd);

        exec(db_Cursor, CirculationSql::debitReader(), {dec(now.fineDue), dec(now.rentDue), rd});
        try {
            uf_oth_pay(db_Cursor, QStringLiteral("租金或罚金"), QStringLiteral("扣除押金"), now.rentDue, now.fineDue,
                       Decimal(0), rd, now.copyBarcode, li_kind, now.borDate, now.rtnDate,
                       QStringLiteral("从充值余额中扣款"), look.userName, mainParent_main_ms->DatabaseType);
        } catch (const DbError &e) {
            // A row held elsewhere stays a lock conflict, for the desk to say so.
            if (e.isLockConflict())
                throw;
            throw CirculationError(QStringLiteral("记录支付日志出错:") + e.text() + QStringLiteral("，归还操作已被取消！"),
                                   5010, rd);
        }

        if (hasFine && !hasRent)
            resultText = QStringLiteral("超期归还罚款") + now.fine.toString() + QStringLiteral("元(应还日期：")
                + circulation_detail::dateTimeText(now.rtnDate.toDateTime()) + QStringLiteral("，超期")
                + num(now.overdueDays) + QStringLiteral("天)");
        else if (hasFine)
            resultText = QStringLiteral("扣款") + charge.toString() + QStringLiteral("元(租金") + now.rent.toString()
                + QStringLiteral("元,超期罚款") + now.fine.toString() + QStringLiteral("元,超期") + num(now.overdueDays)
                + QStringLiteral("天;共持有") + num(now.rentDays) + QStringLiteral("天)");
        else
            resultText = QStringLiteral("已从余额中扣除租金") + now.rent.toString() + QStringLiteral("元(持有")
                + num(now.rentDays) + QStringLiteral("天)");
    } else {
        resultText = now.overdueText;
    }

    // The loan must still be there: when another desk returned it in the
    // meantime, this return is refused and the caller's rollback undoes the debit.
    if (exec(db_Cursor, CirculationSql::deleteLoan(li_kind), {bar, rd}) != 1) {
        if (asked)
            refuseChanged(look, Change::Returned);
        throw CirculationError(notLentText(look));
    }
    if (look.shared)
        exec(db_Cursor, CirculationSql::markReturnedAt(li_kind), {look.gcdId, bar});
    else
        exec(db_Cursor, CirculationSql::markReturnedHome(li_kind), {bar});
    for (const QString &k : reservationKeysOf(db_Cursor, li_kind, now.copyBarcode))
        exec(db_Cursor, sql.restartReservation(), {li_kind, k});
    exec(db_Cursor, sql.insertLog(), {QStringLiteral("归还操作"), rd, now.copyBarcode, li_kind, look.userName});

    return {1, resultText, rd};
}

} // namespace circulation_return
