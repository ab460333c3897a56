#pragma once
// Statement texts of the circulation engine for both servers. Every value is a
// %s marker bound by the caller; only table names (chosen from the material
// kind) and the server's own date functions stand in the text.
#include <QString>

class CirculationSql {
public:
    explicit CirculationSql(const QString &databaseType);

    bool isMsSql() const { return m_mssql; }

    // Tables by material kind (1 book, 2 periodical, 3 other item).
    static QString storeTable(int kind);
    static QString borrowTable(int kind);

    // Dialect pieces.
    QString now() const;                                             // GETDATE() / CURRENT_TIMESTAMP
    QString addDays(const QString &days, const QString &time) const; // dateadd / DATE_ADD
    QString windowStart(bool renewal) const;                          // isnull / IFNULL / COALESCE
    QString daysBetween(const QString &from, const QString &to) const;// whole calendar days from -> to
    QString priceAsText(const QString &column) const;                 // CAST(... as nvarchar(20)/CHAR(20))
    QString overdueTest(const QString &dueColumn) const;              // due date's calendar day past
    // Title of the copy: an expression over the given copy-table column holding the barcode.
    static QString titleOfBarcode(int kind, const QString &barcodeColumn);
    // The copy's barcode as the copy holds it, for a barcode matched by the
    // collation (another letter case): what loan, log and charge rows store.
    static QString copyBarcodeOf(int kind, const QString &barcodeColumn);

    // Reader.
    // The reader's row, locked until the end of the transaction: the first lock
    // of lending and renewal, so that one reader's operations queue.
    QString readerLocked() const;
    // The return's reader row with the loan of the barcode (NULL dates when it
    // is not his) and the server's time: read before the questions, then
    // again locked (the loan too) when the return writes.
    QString readerForReturn(int kind, bool locked) const;
    QString readerLockedForReturn(int kind) const;
    static QString roleValues();              // every parameter of one reader role
    static QString readerAreaRole();
    static QString readerAreaRight();
    static QString readerAreaRightLimit();

    // Counts.
    static QString borrowpreCountBorrowing();
    static QString borrowpreCount();
    static QString borrowCount(int kind);
    QString borrowOverCount(int kind) const;
    // The reader's current loans of both kinds in one statement, for lending:
    // one row per kind (1 books, 2 periodicals) with the kind, the number of
    // loans and the number of overdue loans.
    QString readerLoanCounts() const;
    // The same loans one row each, for lending under a price limit: the kind,
    // the price as text (the record's bk_pric, the clt_price cast to
    // text; NULL without one) and 1 when the loan is overdue, else 0.
    QString readerLoanPrices() const;

    // Copy.
    QString copyForLending(int kind) const;
    static QString loanOfBarcodeCount(int kind);
    static QString reservedByOther();
    static QString copyLocation(int kind);
    QString copyPrice(int kind) const;
    static QString copyRent(int kind);
    static QString placeShare();

    // Lending writes.
    QString insertLoan(int kind) const;
    static QString markLent(int kind);
    static QString deleteOwnReservation();
    QString shiftOtherReservations() const;
    QString insertLog() const;

    // Renewal.
    QString loanForRenewal(int kind) const;
    QString renewLoan(int kind) const;
    QString shiftReservation() const;

    // Return.
    QString loanForReturn(int kind) const;
    static QString debitReader();
    QString insertCharge() const;
    static QString deleteLoan(int kind);
    static QString markReturnedHome(int kind);
    static QString markReturnedAt(int kind);
    QString restartReservation() const;

private:
    bool m_mssql;
};
