#pragma once
// The return of one copy, in the three steps the circulation engine's return
// is made of (guf_Circulation_Return in circulation_engine.h runs them one
// after the other on one cursor).
#include "circulation/circulation_engine.h"

// guf_Circulation_Return reads, asks and writes on one cursor. A caller that
// must not keep a transaction open while the clerk reads a question (the
// desk: a transaction that has locked rows, or on MySQL merely read a table,
// holds them until it ends) runs the steps itself:
//
//   ReturnLook look = circulation_return::read(cursor, barcode, ...);   // reads only, locks nothing
//   if (circulation_return::asks(look))
//       conn->rollback();                          // nothing held while the clerk reads
//   circulation_return::ask(look);                 // the questions, in their order
//   const CirculationReturnResult r = circulation_return::write(cursor, look, ms);
//   conn->commit();
//
// The writing step locks the borrower's row and the loan, and goes on only
// when the loan is still the one asked about (borrower, lending and due
// time, renewals) and the charge is still the one agreed to; otherwise
// nothing is written and the refusal says that the loan was returned or
// changed meanwhile.

// What the return read before its questions: the loan, the charge, the texts.
struct ReturnLook {
    // The request.
    int kind = 1;
    QString kindName;
    QString userName;
    QString gcdId;                   // the current location
    bool shared = false;             // shared circulation in force
    bool askOverdue = false;
    bool askPayment = true;
    // The loan as read.
    QString barcode;                 // as the loan holds it
    QString copyBarcode;             // as the copy holds it (the loan's when the copy row is missing)
    QString borrower;
    QString title;
    QString gcdName;                 // the copy's home location
    QVariant borDate, rtnDate;
    qint64 renewals = 0;
    // The charge worked out from it.
    qint64 overdueDays = 0, rentDays = 1;
    Decimal fine, rent;              // exact
    Decimal fineDue, rentDue;        // rounded to the cents that are debited
    QString overdueText;             // empty when not overdue
    QString feeText;                 // empty without a charge
};

namespace circulation_return {
// Checks 1 to 15 of the return: reads, no lock, no write. Refusals as
// guf_Circulation_Return's.
ReturnLook read(DbCursor *db_Cursor, const ScannedBarcode &barcode, int li_kind, const QString &ls_kindname,
                const QString &ls_username, const QString &ls_gcdid, bool lb_NEED_TJTH, bool lb_ShowMsg_OverTime,
                bool lb_ShowMsg_WithPayment, MSSQL *mainParent_main_ms);
// Whether ask() shows a question (the transaction may then have ended
// before write()).
bool asks(const ReturnLook &look);
// The overdue question, then the payment question, as the flags ask for them:
// a declined one raises 5007 or 5008.
void ask(const ReturnLook &look);
// After ask(): locks the borrower and the loan, checks them against the look,
// debits, records the charge and takes the copy back.
CirculationReturnResult write(DbCursor *db_Cursor, const ReturnLook &look, MSSQL *mainParent_main_ms);
} // namespace circulation_return
