#pragma once
// The circulation engine: lending, renewal and return of one copy for one
// reader, with the rule queries they are built from. Every statement runs on
// the caller's cursor inside the caller's transaction; the engine never
// commits, rolls back or closes. A refusal is a CirculationError.
#include "circulation/circulation_keys.h"
#include "commonpack/dbclient.h"
#include "commonpack/decimal.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class MSSQL;
class CirculationSql;

// A refusal of the circulation engine: the message (always), the refusal code
// where there is one (1404 reader, 2404 copy, 5002 to 5010 return) and, with the
// return's codes, the card number of the loan's borrower.
class CirculationError : public std::runtime_error {
public:
    explicit CirculationError(const QString &message, std::optional<qint64> code = std::nullopt,
                              const QString &borrower = QString());

    QString message() const { return m_message; }
    std::optional<qint64> code() const { return m_code; }
    bool hasCode() const { return m_code.has_value(); }
    QString borrower() const { return m_borrower; }

private:
    QString m_message;
    std::optional<qint64> m_code;
    QString m_borrower;
};

// Result of lending and renewal: always 1, and the result text.
struct CirculationResult {
    int status = 1;
    QString text;
};

// Result of a return: always 1, the result text and the borrower's card number.
struct CirculationReturnResult {
    int status = 1;
    QString text;
    QString borrower;
};

// The two questions of the return. The default asks with a message box
// ("提示", question icon, "确定"/"取消", "确定" the default); tests install their
// own answers.
class CirculationPrompter {
public:
    enum class Question { Overdue, Payment };
    virtual ~CirculationPrompter() = default;
    // True only when the operator accepts (the "确定" button).
    virtual bool confirm(Question question, const QString &text) = 0;
};

// The prompter in use; a null pointer restores the default message box.
void setCirculationPrompter(std::shared_ptr<CirculationPrompter> prompter);
std::shared_ptr<CirculationPrompter> circulationPrompter();

namespace guf_DbControl {

// ---- the three operations ----------------------------------------------------

// Lending and renewal take the barcode as typed or scanned (a QString), or
// as the caller looked it up already (findScannedBarcode, circulation_keys.h):
// the desk looks it up once for the whole action.
CirculationResult guf_Circulation_Borrow(DbCursor *db_Cursor, const QString &ls_readerid,
                                         const ScannedBarcode &ls_barid, int li_kind, const QString &ls_kindname,
                                         const QString &ls_username, MSSQL *mainParent_main_ms);

CirculationResult guf_Circulation_ReNew(DbCursor *db_Cursor, const QString &ls_readerid,
                                        const ScannedBarcode &ls_barid, int li_kind, const QString &ls_kindname,
                                        const QString &ls_username, MSSQL *mainParent_main_ms);

CirculationReturnResult guf_Circulation_Return(DbCursor *db_Cursor, const QString &ls_readerid,
                                               const QString &ls_barid, int li_kind, const QString &ls_kindname,
                                               const QString &ls_username, const QString &ls_gcdid,
                                               bool lb_NEED_TJTH = false, bool lb_ShowMsg_OverTime = false,
                                               bool lb_ShowMsg_WithPayment = true,
                                               MSSQL *mainParent_main_ms = nullptr);

// ---- rule queries ------------------------------------------------------------

// Inserts one charge row into tb_account (rel_date from the server's clock).
void uf_oth_pay(DbCursor *db_Cursor, const QString &pay_reason, const QString &pay_way, const Decimal &pay_zj,
                const Decimal &pay_fkj, const Decimal &pay_pcj, const QString &rd_id, const QString &zl_id,
                int zl_kind, const QVariant &bor_date, const QVariant &rtn_date, const QString &pun_oth,
                const QString &username, const QString &databaseType);

// The daily rent of a copy for a reader role.
Decimal uf_rent_get(DbCursor *db_Cursor, const QString &ls_barid, int li_kind, qint64 li_roleid);

// Whether a location supports shared circulation, with the explanation when not.
std::pair<bool, QString> uf_is_gcd_share(DbCursor *db_Cursor, const QString &ls_gcdid);

// The shared-return rule: returns true or throws a CirculationError (no code).
bool uf_judge_TJTH(DbCursor *db_Cursor, const QString &ls_storegcd, const QString &ls_currentgcd);

bool guf_getright_readerarea(DbCursor *db_Cursor, const QString &ls_readerid, const QString &ls_gcdid,
                             MSSQL *mainParent_main_ms = nullptr);

bool guf_getCountLimitRight_readerarea(DbCursor *db_Cursor, const QString &ls_readerid, const QString &ls_gcdid,
                                       qint64 li_count, MSSQL *mainParent_main_ms = nullptr);

// The copy's home location: (code, name). Throws when the copy has no row.
std::pair<QString, QString> uf_getgcdid_from_ziliaoid(DbCursor *db_Cursor, const QString &ls_barid, int li_kind);

qint64 uf_getborrowpre_count_borrowing(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind,
                                       const QString &ls_barid);
qint64 uf_getborrowpre_count(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind);
qint64 uf_getborrow_count(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind);
qint64 uf_getborrowover_count(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind,
                              MSSQL *mainParent_main_ms);

} // namespace guf_DbControl

// Helpers of the engine, public for their tests.
namespace circulation_detail {
// The amount in a price text: separators between digits are dropped, then the
// first "digits[.digits]" counts; no number gives 0.
Decimal priceFromText(const QString &text);
// A stored time as the return's texts show it: YYYY-MM-DD HH:MM:SS[.ffffff].
QString dateTimeText(const QDateTime &time);

// The reader's current loans as lending counts them: loans and overdue loans
// of each kind and, when asked, the sum of their prices (each price text read
// by priceFromText; NULL and texts without a number add nothing).
struct ReaderLoans {
    qint64 loans1 = 0, loans2 = 0, overdue1 = 0, overdue2 = 0;
    Decimal priceTotal = Decimal::fromParts(0, 2);
};
ReaderLoans readReaderLoans(DbCursor *cur, const CirculationSql &sql, const QString &readerid, bool withPrices);
}
