/*
 * Carries out the desk's lending and renewal checks and writes on a cursor the caller supplies,
 * together with the rule queries they share: rent, location sharing, reader location rights,
 * counts and charges. Each operation checks its arguments and SQL dialect, then reads the staff
 * role. It then locks the reader's row and reads role values, loans and the copy, throwing
 * CirculationError with the user's message at the first rule that refuses. Rows are inserted or
 * updated only after every check has passed. The caller owns the transaction, so the reader lock
 * lasts until it commits or rolls back. A process-wide prompter, guarded by a mutex, answers
 * confirmations; by default it uses message boxes.
 */
#include "circulation/circulation_engine.h"

#include "circulation/circulation_parts.h"
#include "circulation/circulation_sql.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "commonpack/workdate.h"

#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>

// ---- CirculationError ------------------------------------------------------------

CirculationError::CirculationError(const QString &message, std::optional<qint64> code, const QString &borrower)
    : std::runtime_error(message.toStdString()), m_message(message), m_code(code), m_borrower(borrower)
{
}

// ---- prompter ---------------------------------------------------------------------

namespace {

// The default prompter shows an OK/Cancel question box with no parent, with OK preselected. The
// Question kind is ignored, and only OK counts as yes.
class MessageBoxPrompter : public CirculationPrompter {
public:
    bool confirm(Question, const QString &text) override
    {
        return askQuestion(nullptr, QStringLiteral("提示"), text, QMessageBox::Ok | QMessageBox::Cancel,
                           QMessageBox::Ok, QMessageBox::Question)
            == QMessageBox::Ok;
    }
};

// The mutex guards only the shared pointer. A prompter already handed out stays alive through its
// own shared_ptr after setCirculationPrompter replaces it.
QMutex g_prompterMutex;
std::shared_ptr<CirculationPrompter> g_prompter;

} // namespace

void setCirculationPrompter(std::shared_ptr<CirculationPrompter> prompter)
{
    QMutexLocker lock(&g_prompterMutex);
    g_prompter = std::move(prompter);
}

// Creates the message-box default lazily, on the first request when none is set. Setting a null
// prompter makes the next call install the default again.
std::shared_ptr<CirculationPrompter> circulationPrompter()
{
    QMutexLocker lock(&g_prompterMutex);
    if (!g_prompter)
        g_prompter = std::make_shared<MessageBoxPrompter>();
    return g_prompter;
}

// ---- helpers ----------------------------------------------------------------------

namespace circulation_detail {

// Worked cases: "Price 1,234.50" is cleaned to "Price 1234.50" and gives 1234.50. In "12 pcs, 3.5"
// the comma has a letter before it and is kept, and "12" has no point after it, so 3.5 wins over
// the earlier whole run. "25." gives 25. Text with no digits, or a number Decimal::parse rejects,
// gives 0.00.
Decimal priceFromText(const QString &text)
{
    // A scan of the text (a lending reads one price per current loan of the
    // reader): commas with an ASCII digit on both sides are dropped; then the
    // first run of digits that a point follows, with the point and the digits
    // after it; without one, the first run of digits; a point at the end is
    // dropped.
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype n = text.size();
    QString cleaned;
    cleaned.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u',' && i > 0 && i + 1 < n && digit(text.at(i - 1)) && digit(text.at(i + 1)))
            continue;
        cleaned.append(c);
    }
    const qsizetype m = cleaned.size();
    qsizetype start = -1, end = -1;      // the number with a point
    qsizetype wholeStart = -1, wholeEnd = -1;   // the first run of digits
    for (qsizetype i = 0; i < m;) {
        if (!digit(cleaned.at(i))) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < m && digit(cleaned.at(j)))
            ++j;
        if (wholeStart < 0) {
            wholeStart = i;
            wholeEnd = j;
        }
        // Only the first run followed by a point is taken, and the scan stops there. "1.2.3"
        // yields "1.2", because the digits after the first point end at the second point.
        if (j < m && cleaned.at(j) == u'.') {
            qsizetype k = j + 1;
            while (k < m && digit(cleaned.at(k)))
                ++k;
            start = i;
            end = k;
            break;
        }
        i = j;
    }
    if (start < 0) {
        start = wholeStart;
        end = wholeEnd;
    }
    if (start < 0)
        return Decimal::fromParts(0, 2);
    QString number = cleaned.mid(start, end - start);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return Decimal::parse(number).value_or(Decimal::fromParts(0, 2));
}

// Text to whole seconds, with six fraction digits added only when the milliseconds are non-zero.
// For example, 250 ms appends ".250000", and an exact second gets no fraction.
QString dateTimeText(const QDateTime &time)
{
    QString text = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int ms = time.time().msec();
    if (ms != 0)
        text += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return text;
}

} // namespace circulation_detail

namespace circulation_detail {

// This value is at or above the 99999 threshold that lending uses to decide whether prices are
// checked at all, so an unlimited role skips check 19 entirely.
const Decimal kNoPriceLimit = Decimal::fromParts(9999999, 2);   // 99999.99

QString num(qint64 v) { return QString::number(v); }

DbRows query(DbCursor *cur, const QString &sql, const QVariantList &values)
{
    cur->execute(sql, values);
    return cur->fetchall();
}

// Returns the cursor's affected-row count. Renewal relies on it to detect that another desk
// changed the loan in between.
qint64 exec(DbCursor *cur, const QString &sql, const QVariantList &values)
{
    cur->execute(sql, values);
    return cur->rowcount();
}

// A null gives empty text, and a Decimal gives its own string form rather than the QVariant
// conversion. Any other type uses QVariant's toString.
QString textOf(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>().toString();
    return v.toString();
}

qint64 wholeOf(const QVariant &v) { return v.toLongLong(); }

// A null is false, and a bool is taken as it is. Anything else is true when it converts to a
// non-zero integer, so text "1" is true and text that does not convert counts as 0.
bool flagOf(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.toLongLong() != 0;
}

std::optional<Decimal> decimalOf(const QVariant &v)
{
    return Decimal::fromValue(v);
}

QVariant dec(const Decimal &d) { return QVariant::fromValue(d); }

// Always throws, naming the role parameter's code and the text that would not parse, so the whole
// operation is cancelled.
[[noreturn]] void badRoleValue(int code, const QString &value)
{
    throw CirculationError(QStringLiteral("读者角色参数") + num(code) + QStringLiteral("的设置值'") + value
                           + QStringLiteral("'不是有效的数值，操作已被取消！"));
}

// A null database object yields a dialect built from an empty type name. The operations call
// checkedDialect, which refuses a null object first.
CirculationSql dialectOf(MSSQL *ms)
{
    return CirculationSql(ms ? ms->DatabaseType : QString());
}



// Reads (code, value) rows for the role, skipping rows that do not have exactly two cells. A code
// that appears more than once is removed and stays removed, whatever its values. For example, rows
// (1020,"5") and (1020,"4") leave 1020 with no value. Null values are never stored. A query
// failure is logged and rethrown.
RoleValues::RoleValues(DbCursor *cur, qint64 roleid)
{
    DbRows rows;
    try {
        rows = query(cur, CirculationSql::roleValues(), {roleid});
    } catch (const DbError &e) {
        guf_function::logErr(QStringLiteral("guf_getreader_rolevalue权限获取失败:%1 ").arg(e.text()));
        throw;
    }
    QHash<qint64, int> seen;
    for (const DbRow &row : rows) {
        if (row.size() != 2)
            continue;
        const qint64 code = wholeOf(row.at(0));
        if (++seen[code] > 1)
            m_values.remove(code);
        else if (!row.at(1).isNull())
            m_values.insert(code, row.at(1).toString());
    }
}

// The daily rent of a copy under the role's values: the copy's own rent at the
// role's discount, else the role's default rent. Exact, not rounded.
Decimal rentOf(DbCursor *cur, const QString &barid, int kind, const RoleValues &role)
{
    // Kind 1 uses codes 1013 (default rent) and 1016 (discount); any other kind uses 1014 and
    // 1017. A copy with no row, or whose rent is not a decimal, gets the role's default rent,
    // which is 0.00 when unset.
    const bool book = kind == 1;
    const DbRows rows = query(cur, CirculationSql::copyRent(kind), {barid});
    std::optional<Decimal> own;
    if (!rows.isEmpty() && !rows.first().isEmpty())
        own = decimalOf(rows.first().first());
    if (!own)
        return role.decimal(book ? 1013 : 1014, QStringLiteral("0.00"));
    // The discount is a percentage that defaults to 100. For example, a copy rent of 0.50 at a
    // discount of 80 gives 0.50 × 80 / 100 = 0.40.
    const Decimal discount = role.decimal(book ? 1016 : 1017, QStringLiteral("100"));
    return (*own * discount).dividedBy(100, 18);
}

// A count query: the single row's value, else 0. Failures are logged and raised again.
qint64 countOf(DbCursor *cur, const QString &sql, const QVariantList &values, const char *what)
{
    // Only a result of exactly one non-empty row is read. An empty result, or several rows, both
    // count as 0.
    try {
        const DbRows rows = query(cur, sql, values);
        if (rows.size() == 1 && !rows.first().isEmpty())
            return wholeOf(rows.first().first());
        return 0;
    } catch (const DbError &e) {
        guf_function::logErr(QString::fromLatin1(what) + QStringLiteral("获取数量失败:"), e.text());
        throw;
    }
}

QString shown(const QString &key) { return visibleKeyText(key); }

// Always throws. Both lending and renewal call it when the balance is missing or the validity end
// is not a valid date.
[[noreturn]] void refuseIncompleteReader(const QString &readerid)
{
    throw CirculationError(QStringLiteral("读者编号为'") + shown(readerid)
                           + QStringLiteral("'的读者记录缺少余额或有效期信息，操作已被取消！"));
}

// The checks every operation makes of its database object and material kind,
// then the SQL dialect of that object.
CirculationSql checkedDialect(MSSQL *ms, const char *operation, int kind, const QString &kindname)
{
    if (!ms)
        throw CirculationError(QString::fromLatin1(operation) + QStringLiteral("调用参数mainParent_main_ms不能为空"));
    // Only kinds 1 and 2 are accepted. Any other kind is refused before the dialect is built, with
    // the caller's kind name in the message.
    if (kind != 1 && kind != 2)
        throw CirculationError(QStringLiteral("不支持的资料类型") + num(kind) + QStringLiteral("(") + kindname
                               + QStringLiteral(")，操作已被取消！"));
    return dialectOf(ms);
}


// The reader's role, state, balance and validity end, read for lending and renewal.
struct ReaderRow {
    qint64 roleid = 0;
    qint64 state = 0;
    std::optional<Decimal> balance;
    QDateTime over;
};

// No reader row is refused with code 1404, the same code as an empty reader id. Several rows are
// refused without a code. Otherwise the first four columns are taken in order: role, state,
// balance and validity end.
ReaderRow readReader(DbCursor *cur, const QString &sql, const QString &rd)
{
    const DbRows readers = query(cur, sql, {rd});
    if (readers.isEmpty())
        throw CirculationError(QStringLiteral("未查询到读者编号为'") + shown(rd) + QStringLiteral("'的读者信息！"), 1404);
    if (readers.size() > 1)
        throw CirculationError(QStringLiteral("未查询到读者编号为'") + shown(rd) + QStringLiteral("'的具体读者信息！"));
    const DbRow &reader = readers.first();
    return {wholeOf(reader.value(0)), wholeOf(reader.value(1)), decimalOf(reader.value(2)),
            reader.value(3).toDateTime()};
}

// The stored key that a typed or scanned key (or one taken from a list of
// stored keys) stands for (commonpack/keylookup.h): everything after the
// look-up uses it. A key that no stored key answers to is returned as typed,
// trimmed, for the operation's own read to refuse in its words; one that
// several stored keys answer to is refused here.
QString storedKey(DbCursor *cur, const KeyPlace &place, const QString &typed, const QString &noun)
{
    const KeyMatch match = KeyLookup(cur).find(place, typed);
    if (match.ambiguous())
        throw CirculationError(ambiguousKeyText(noun, typed, match.keys));
    return match.found() ? match.key() : typed.trimmed();
}

// The stored barcode an action works on (circulation_keys.h), looked up here
// unless the caller did; several answering is refused here.
QString barcodeOf(DbCursor *cur, const ScannedBarcode &barcode, int kind, bool onLoan, const QString &kindname)
{
    // A barcode the caller has already looked up (looked is set) is used as it is. Otherwise it is
    // looked up among copies of the kind, with onLoan passed on to the look-up.
    const ScannedBarcode found = barcode.looked ? barcode : findScannedBarcode(cur, kind, barcode.typed, onLoan);
    if (found.ambiguous())
        throw CirculationError(ambiguousKeyText(kindname + QStringLiteral("编号"), found.typed, found.matches));
    return found.key;
}

} // namespace circulation_detail

using namespace circulation_detail;

namespace circulation_detail {

// One statement reads both kinds; with the prices it is the one pass over the
// loans that both the counts and the price limit need.
ReaderLoans readReaderLoans(DbCursor *cur, const CirculationSql &sql, const QString &readerid, bool withPrices)
{
    // Each row needs three cells, and any first cell other than 1 counts as kind 2. With prices
    // there is one row per loan (kind, price, overdue flag): for example, (1,"25.00",0),
    // (1,"12.5",1) and (2,null,0) give loans1=2, overdue1=1, loans2=1 and priceTotal=37.50.
    // Without prices the rows carry counts, which are summed per kind.
    ReaderLoans held;
    DbRows rows;
    try {
        cur->execute(withPrices ? sql.readerLoanPrices() : sql.readerLoanCounts(), {readerid, readerid});
        rows = cur->fetchall();
    } catch (const DbError &e) {
        guf_function::logErr(QStringLiteral("guf_Circulation_Borrow获取借阅数量失败:"), e.text());
        throw;
    }
    for (const DbRow &row : rows) {
        if (row.size() != 3)
            continue;
        const bool book = wholeOf(row.at(0)) == 1;
        qint64 &loans = book ? held.loans1 : held.loans2;
        qint64 &overdue = book ? held.overdue1 : held.overdue2;
        if (withPrices) {
            ++loans;
            overdue += wholeOf(row.at(2)) != 0 ? 1 : 0;
            if (!row.at(1).isNull())
                held.priceTotal += priceFromText(textOf(row.at(1)));
        } else {
            loans += wholeOf(row.at(1));
            overdue += wholeOf(row.at(2));
        }
    }
    return held;
}

} // namespace circulation_detail

// ---- rule queries -----------------------------------------------------------------

namespace guf_DbControl {

// Writes one charge row with the amounts, dates and note exactly as given. The statement follows
// the dialect named by databaseType.
void uf_oth_pay(DbCursor *db_Cursor, const QString &pay_reason, const QString &pay_way, const Decimal &pay_zj,
                const Decimal &pay_fkj, const Decimal &pay_pcj, const QString &rd_id, const QString &zl_id,
                int zl_kind, const QVariant &bor_date, const QVariant &rtn_date, const QString &pun_oth,
                const QString &username, const QString &databaseType)
{
    const CirculationSql sql(databaseType);
    exec(db_Cursor, sql.insertCharge(),
         {pay_reason, pay_way, dec(pay_zj), dec(pay_fkj), dec(pay_pcj), rd_id, zl_id, zl_kind, bor_date, rtn_date,
          pun_oth, username});
}

// Reads the role's values afresh on every call, then applies rentOf.
Decimal uf_rent_get(DbCursor *db_Cursor, const QString &ls_barid, int li_kind, qint64 li_roleid)
{
    return rentOf(db_Cursor, ls_barid, li_kind, RoleValues(db_Cursor, li_roleid));
}

// A location with no row gives false with a message that it does not exist. A location whose share
// flag is not set gives false with a message in parentheses, which uf_judge_TJTH embeds in its
// refusal.
std::pair<bool, QString> uf_is_gcd_share(DbCursor *db_Cursor, const QString &ls_gcdid)
{
    const DbRows rows = query(db_Cursor, CirculationSql::placeShare(), {ls_gcdid});
    if (rows.isEmpty())
        return {false, QStringLiteral("代码为") + shown(ls_gcdid) + QStringLiteral("的馆藏地不存在")};
    if (flagOf(rows.first().value(0)))
        return {true, QString()};
    return {false, QStringLiteral("(代码为") + shown(ls_gcdid) + QStringLiteral("的馆藏地不支持通借通还功能)")};
}

// The same location passes without a query. Otherwise the current location is checked first, then
// the home location, and a refusal throws. True is therefore the only value this function returns.
bool uf_judge_TJTH(DbCursor *db_Cursor, const QString &ls_storegcd, const QString &ls_currentgcd)
{
    if (ls_storegcd == ls_currentgcd)
        return true;
    const auto current = uf_is_gcd_share(db_Cursor, ls_currentgcd);
    if (!current.first)
        throw CirculationError(QStringLiteral("资料原始所属馆藏地和当前归还馆藏地不一致，并且当前归还地") + current.second
                               + QStringLiteral("，操作已被取消！"));
    const auto home = uf_is_gcd_share(db_Cursor, ls_storegcd);
    if (!home.first)
        throw CirculationError(QStringLiteral("资料原始所属馆藏地和当前归还馆藏地不一致，并且资料原始所属馆藏地")
                               + home.second + QStringLiteral("，操作已被取消！"));
    return true;
}

namespace {
// Steps shared by both reader location checks: the reader's role, or a decision.
// Returns the role id when the location's row must be read.
std::optional<qint64> readerAreaRole(DbCursor *cur, const QString &readerid, const QString &gcdid, bool &decided,
                                     bool &decision)
{
    DbRows rows;
    try {
        rows = query(cur, CirculationSql::readerAreaRole(), {readerid});
    } catch (const DbError &e) {
        guf_function::logErr(QStringLiteral("guf_getright_readerarea获取读者角色失败:"), e.text());
        throw;
    }
    // Outcomes: no reader row means decided and refused. A set flag in the role's first column
    // means decided and allowed, with no location row read. An empty location code means refused.
    // Only in the remaining case is the role id returned, for the location row to be read.
    decided = true;
    decision = false;
    if (rows.isEmpty())
        return std::nullopt;
    if (flagOf(rows.first().value(0))) {
        decision = true;
        return std::nullopt;
    }
    if (gcdid.isEmpty())
        return std::nullopt;
    decided = false;
    return wholeOf(rows.first().value(1));
}
} // namespace

// Beyond the shared steps, the reader is allowed only when the (role, location) row exists and its
// flag is set.
bool guf_getright_readerarea(DbCursor *db_Cursor, const QString &ls_readerid, const QString &ls_gcdid,
                             MSSQL *mainParent_main_ms)
{
    bool decided = false, decision = false;
    const auto role = readerAreaRole(db_Cursor, ls_readerid, ls_gcdid, decided, decision);
    if (decided)
        return decision;
    const DbRows rows = query(db_Cursor, CirculationSql::readerAreaRight(), {*role, ls_gcdid});
    return !rows.isEmpty() && flagOf(rows.first().value(0));
}

// li_count is what the reader already holds, so the new item is allowed while the count is below
// the limit. A null limit counts as 6. For example, with a limit of 6, holding 5 is allowed and
// holding 6 is refused.
bool guf_getCountLimitRight_readerarea(DbCursor *db_Cursor, const QString &ls_readerid, const QString &ls_gcdid,
                                       qint64 li_count, MSSQL *mainParent_main_ms)
{
    bool decided = false, decision = false;
    const auto role = readerAreaRole(db_Cursor, ls_readerid, ls_gcdid, decided, decision);
    if (decided)
        return decision;
    const DbRows rows = query(db_Cursor, CirculationSql::readerAreaRightLimit(), {*role, ls_gcdid});
    if (rows.isEmpty() || !flagOf(rows.first().value(0)))
        return false;
    const QVariant limit = rows.first().value(1);
    const qint64 li_limit = limit.isNull() ? 6 : wholeOf(limit);
    return li_count < li_limit;
}

// Returns the location code and name from the first row. No row is an error rather than an empty
// pair, and a query failure is logged and rethrown.
std::pair<QString, QString> uf_getgcdid_from_ziliaoid(DbCursor *db_Cursor, const QString &ls_barid, int li_kind)
{
    DbRows rows;
    try {
        rows = query(db_Cursor, CirculationSql::copyLocation(li_kind), {ls_barid});
    } catch (const DbError &e) {
        guf_function::logErr(QStringLiteral("uf_getgcdid_from_ziliaoid获取馆藏地失败:"), e.text());
        throw;
    }
    if (rows.isEmpty())
        throw CirculationError(QStringLiteral("未获取到资料的馆藏地信息!"));
    return {textOf(rows.first().value(0)), textOf(rows.first().value(1))};
}

// Counts the reader's reservations of the kind for one stored key of the copy. Lending sums it
// over every spelling of the copy's key to get "own".
qint64 uf_getborrowpre_count_borrowing(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind,
                                       const QString &ls_barid)
{
    return countOf(db_Cursor, CirculationSql::borrowpreCountBorrowing(), {ls_readerid, li_kind, ls_barid},
                   "uf_getborrowpre_count_borrowing");
}

qint64 uf_getborrowpre_count(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind)
{
    return countOf(db_Cursor, CirculationSql::borrowpreCount(), {ls_readerid, li_kind}, "uf_getborrowpre_count");
}

qint64 uf_getborrow_count(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind)
{
    return countOf(db_Cursor, CirculationSql::borrowCount(li_kind), {ls_readerid}, "uf_getborrow_count");
}

// Only the overdue count depends on the database dialect; the other count statements are the same
// for every database.
qint64 uf_getborrowover_count(DbCursor *db_Cursor, const QString &ls_readerid, int li_kind,
                              MSSQL *mainParent_main_ms)
{
    return countOf(db_Cursor, dialectOf(mainParent_main_ms).borrowOverCount(li_kind), {ls_readerid},
                   "uf_getborrowover_count");
}

// ---- lending ----------------------------------------------------------------------

CirculationResult guf_Circulation_Borrow(DbCursor *db_Cursor, const QString &ls_readerid_in,
                                         const ScannedBarcode &barcode, int li_kind, const QString &ls_kindname,
                                         const QString &ls_username, MSSQL *mainParent_main_ms)
{
    // The keys as typed or scanned: each is found as stored where it is first read.
    const QString &kn = ls_kindname;
    // The argument checks run before any database access. An empty reader id carries code 1404,
    // the same code as a reader who cannot be found.
    if (ls_readerid_in.trimmed().isEmpty())
        throw CirculationError(QStringLiteral("未检测到正确的读者编号，读者编号错误或者为空！"), 1404);
    if (barcode.typed.trimmed().isEmpty())
        throw CirculationError(QStringLiteral("图书编号不能为空！"));
    if (!db_Cursor)
        throw CirculationError(QStringLiteral("guf_Circulation_Borrow调用参数db_Cursor不能为空"));
    const CirculationSql sql = checkedDialect(mainParent_main_ms, "guf_Circulation_Borrow", li_kind, kn);

    // 4. staff sub-right; the staff user's role row is read once for this
    // check and the location check below
    const StaffRole staffRole = guf_readStaffRole(db_Cursor, ls_username);
    // The staff role row read above serves this sub-right check and the location right in check
    // 17. Renewal makes the same check with 2530 as the second code.
    if (!guf_getright_sub(db_Cursor, staffRole, ls_username, 1025, 2510))
        throw CirculationError(QStringLiteral("当前用户没有权限进行外借操作，请与管理员联系！"));

    // 5. the reader; the row stays locked until the caller ends the transaction, so
    // that one reader's lendings from several desks run one after the other.
    const QString rd = storedKey(db_Cursor, keyplace::readers(), ls_readerid_in, QStringLiteral("读者编号"));
    const auto [roleid, rdState, balance, rdOver] = readReader(db_Cursor, sql.readerLocked(), rd);

    // 6. role parameters
    const RoleValues role(db_Cursor, roleid);
    const qint64 days1 = role.whole(1010, QStringLiteral("7"));
    const qint64 days2 = role.whole(1011, QStringLiteral("7"));
    const qint64 max1 = role.whole(1020, QStringLiteral("3"));
    const qint64 max2 = role.whole(1022, QStringLiteral("3"));
    const qint64 maxAll = role.whole(1026, QStringLiteral("3"));
    const Decimal minBalance = role.decimal(1060, QStringLiteral("0.00"));
    // Role 1080 holds the price limit as text. The unlimited keyword maps to kNoPriceLimit, and
    // the balance keyword maps to 0, which check 19 turns into the reader's balance. Any other
    // text must parse as a decimal, or the lending is refused.
    const QString priceText = role.text(1080, QStringLiteral("99999.99"));
    Decimal priceLimit;
    if (priceText == QStringLiteral("无限制")) {
        priceLimit = kNoPriceLimit;
    } else if (priceText == QStringLiteral("充值余额")) {
        priceLimit = Decimal(0);
    } else {
        const std::optional<Decimal> v = Decimal::parse(priceText);
        if (!v)
            badRoleValue(1080, priceText);
        priceLimit = *v;
    }
    const qint64 period = li_kind == 1 ? days1 : days2;

    // 7. state
    if (rdState != 0)
        throw CirculationError(QStringLiteral("读者编号为'") + shown(rd) + QStringLiteral("'的读者状态为非正常状态，无法借阅") + kn
                               + QStringLiteral("资料！"));
    if (!balance || !rdOver.isValid())
        refuseIncompleteReader(rd);

    // 8. counts; under a price limit the same read gives the prices of the
    // loans, used by check 19
    const bool priceLimited = priceLimit < Decimal(99999);
    // Prices are read only when the limit is below 99999. With the default text "99999.99" or the
    // unlimited keyword, only the counts are read.
    const circulation_detail::ReaderLoans held = circulation_detail::readReaderLoans(db_Cursor, sql, rd, priceLimited);
    const qint64 over1 = held.overdue1;
    const qint64 over2 = held.overdue2;
    const qint64 loans1 = held.loans1;
    const qint64 loans2 = held.loans2;
    const QString bar = barcodeOf(db_Cursor, barcode, li_kind, false, kn);
    const qint64 pre1 = uf_getborrowpre_count(db_Cursor, rd, 1);
    const qint64 pre2 = uf_getborrowpre_count(db_Cursor, rd, 2);
    // The copy's reservations, in whatever spelling another client stored
    // them. Finding them reads the reservations' key column, so they are read
    // once and only where they count: here when the reader holds reservations
    // of the kind (his own of this copy lower his counts), else once the copy
    // has passed its own checks (15).
    std::optional<QStringList> reservedKeys;
    // The copy's reservation keys are read at most once and then cached. Both the own-reservation
    // count and check 15 use the same list, and so do the writes after the checks.
    const auto reserved = [&]() -> const QStringList & {
        if (!reservedKeys)
            reservedKeys = reservationKeysOf(db_Cursor, li_kind, bar);
        return *reservedKeys;
    };
    // Lending a copy the reader has reserved fulfils that reservation, so "own" is subtracted from
    // the limits. For example, with loans1=2, pre1=1 (this copy), own=1 and max1=3, the check is
    // 2+1+1−1=3, which is not above 3, so the lending is allowed.
    qint64 own = 0;
    if ((li_kind == 1 ? pre1 : pre2) > 0)
        for (const QString &k : reserved())
            own += uf_getborrowpre_count_borrowing(db_Cursor, rd, li_kind, k);

    // 9. expiry (workstation date)
    if (rdOver.date() < WorkDate::today())
        throw CirculationError(QStringLiteral("读者编号为'") + shown(rd) + QStringLiteral("'的读者已过有效期限,操作已被取消！"));
    // 10. overdue loans
    if (over1 + over2 > 0)
        throw CirculationError(QStringLiteral("读者编号为'") + shown(rd)
                               + QStringLiteral("'的读者有资料逾期未还记录,请先归还,操作已被取消！"));
    // 11. minimum balance
    if (*balance < minBalance)
        throw CirculationError(QStringLiteral("因权限限制，进行当前操作的读者充值余额不能少于") + minBalance.toString()
                               + QStringLiteral("元，操作已被取消！"));
    // 12. limit of the kind
    if (li_kind == 1 && loans1 + 1 + pre1 - own > max1)
        throw CirculationError(QStringLiteral("因权限限制，读者借阅(含预借)的书籍总量超过权限限制") + num(max1)
                               + QStringLiteral("本(已借出书籍量：") + num(loans1) + QStringLiteral("；已预借书籍量：")
                               + num(pre1) + QStringLiteral("；当前将要借出量：") + QStringLiteral("1")
                               + QStringLiteral(")，操作已被取消！"));
    if (li_kind == 2 && loans2 + 1 + pre2 - own > max2)
        throw CirculationError(QStringLiteral("因权限限制，读者借阅(含预借)的期刊总量超过权限限制") + num(max2)
                               + QStringLiteral("本(已借出期刊量：") + num(loans2) + QStringLiteral("；已预借期刊量：")
                               + num(pre2) + QStringLiteral("；当前将要借出量：") + QStringLiteral("1")
                               + QStringLiteral(")，操作已被取消！"));
    // 13. total limit, only at edition levels above 0
    if (guf_function::APP_VERTYPE() > 0 && loans1 + loans2 + 1 + pre1 + pre2 - own > maxAll)
        throw CirculationError(QStringLiteral("因权限限制，读者合计借出(含预借)总量超过权限限制") + num(maxAll)
                               + QStringLiteral("本(已借出总量：") + num(loans1 + loans2) + QStringLiteral("；已预借总量：")
                               + num(pre1 + pre2) + QStringLiteral("；当前将要借出量：") + QStringLiteral("1")
                               + QStringLiteral(")，操作已被取消！"));

    // 14. the copy
    const DbRows copies = query(db_Cursor, sql.copyForLending(li_kind), {bar});
    // A missing copy carries code 2404 only for kind 1.
    if (copies.isEmpty()) {
        const QString msg = QStringLiteral("当前编号为") + shown(bar) + QStringLiteral("的") + kn
            + QStringLiteral("资料不存在，操作已被取消！");
        if (li_kind == 1)
            throw CirculationError(msg, 2404);
        throw CirculationError(msg);
    }
    // The copy row gives the in-library flag, state, title and stored barcode, in that order. A
    // copy not in the library is refused whatever its state. In the library, states 1, 2 and 3 are
    // refused with their own messages, and any other state passes.
    const bool inLibrary = flagOf(copies.first().value(0));
    const qint64 copyState = wholeOf(copies.first().value(1));
    const QString title = textOf(copies.first().value(2));
    // The rows written carry the copy's barcode as the copy holds it, whatever
    // letter case was typed (the collation matched it).
    const QString copyBar = textOf(copies.first().value(3));
    const QString head = QStringLiteral("当前编号为") + shown(bar) + QStringLiteral("【名称:") + title + QStringLiteral("】");
    if (inLibrary) {
        if (copyState == 1)
            throw CirculationError(head + QStringLiteral("的") + kn + QStringLiteral("资料处于注销状态,不能外借！"));
        if (copyState == 2)
            throw CirculationError(li_kind == 1
                                       ? head + QStringLiteral("的") + kn + QStringLiteral("资料处于停借状态,不能外借！")
                                       : head + QStringLiteral("的资料处于停借状态,不能外借！"));
        if (copyState == 3)
            throw CirculationError(li_kind == 1 ? head + kn + QStringLiteral("资料处于未知状态,不能外借！")
                                                : head + QStringLiteral("的") + kn
                                                      + QStringLiteral("资料处于未知状态,不能外借！"));
    } else {
        throw CirculationError(li_kind == 1 ? head + QStringLiteral("的") + kn
                                                  + QStringLiteral("资料处于不在馆状态，请更换资料！")
                                            : head + QStringLiteral("的") + kn
                                                  + QStringLiteral("资料处于不在馆状态，请更换") + kn
                                                  + QStringLiteral("资料！"));
    }
    // An existing loan row for the barcode refuses the lending even when the copy's flag says it
    // is in the library.
    if (countOf(db_Cursor, CirculationSql::loanOfBarcodeCount(li_kind), {bar}, "guf_Circulation_Borrow") > 0)
        throw CirculationError(li_kind == 1 ? head + QStringLiteral("的") + kn + QStringLiteral("资料已经被借出，请更换资料！")
                                            : head + QStringLiteral("的") + kn + QStringLiteral("资料已经被借出，请更换")
                                                  + kn + QStringLiteral("资料！"));

    // 15. reserved by another reader
    qint64 byOthers = 0;
    // Counts reservations held by other readers under every stored spelling of the copy's key. Any
    // such reservation refuses the lending.
    for (const QString &k : reserved())
        byOthers += countOf(db_Cursor, CirculationSql::reservedByOther(), {k, li_kind, rd}, "guf_Circulation_Borrow");
    if (byOthers > 0)
        throw CirculationError(QStringLiteral("当前编号为") + shown(bar) + QStringLiteral("的") + kn
                               + QStringLiteral("资料已经被其他读者提前预借！"));

    // 16. home location
    const auto [gcdid, gcdname] = uf_getgcdid_from_ziliaoid(db_Cursor, bar, li_kind);
    // This text is shared by checks 17 and 18. Check 18 passes the reader's holdings without the
    // new item, for example 2+1+0+0−1=2, so the per-location limit applies as "below the limit".
    const QString copyTag = QStringLiteral("不能操作编号为") + shown(bar) + QStringLiteral("【名称:") + title
        + QStringLiteral(",馆藏地:") + gcdname + QStringLiteral("】的") + kn + QStringLiteral("资料！");

    // 17. staff location right
    if (!guf_getright(db_Cursor, staffRole, ls_username, gcdid, 0))
        throw CirculationError(QStringLiteral("因用户馆藏地操作权限限制，") + copyTag);
    // 18. reader location right and per-location limit
    if (!guf_getCountLimitRight_readerarea(db_Cursor, rd, gcdid, loans1 + pre1 + loans2 + pre2 - own))
        throw CirculationError(QStringLiteral("因读者馆藏地操作权限及馆藏地外借(含预借)册数限制，") + copyTag);

    // 19. price limit
    if (priceLimited) {
        Decimal price = Decimal::fromParts(0, 2);
        const DbRows priceRows = query(db_Cursor, sql.copyPrice(li_kind), {bar});
        if (!priceRows.isEmpty())
            price = priceFromText(textOf(priceRows.first().value(0)));
        const Decimal &total = held.priceTotal;
        Decimal limit = priceLimit;
        // A limit that is not positive is measured from the balance. Zero (the balance keyword)
        // gives the balance itself, and −20 with a balance of 50 gives 30. With a total of 25 and
        // a price of 10, 30 < 35 and the lending is refused.
        if (!(Decimal(0) < limit))
            limit = *balance - (-limit);
        if (limit < total + price)
            throw CirculationError(QStringLiteral("因权限限制，进行当前操作的读者外借图书价格合计金额不能多于") + limit.toString()
                                   + QStringLiteral("元，已经外借的资料合计金额") + total.toString()
                                   + QStringLiteral("元，当前将要外借的") + kn + QStringLiteral("资料价格为")
                                   + price.toString() + QStringLiteral("元，操作已被取消！"));
    }

    // writes
    exec(db_Cursor, sql.insertLoan(li_kind), {copyBar, rd, period, ls_username});
    // Writes happen only after every check. The loan and the mark use the copy's stored barcode.
    // For each reservation key, the reader's own reservation is deleted and the other readers'
    // reservations are shifted by the period.
    exec(db_Cursor, CirculationSql::markLent(li_kind), {copyBar});
    for (const QString &k : reserved()) {
        exec(db_Cursor, CirculationSql::deleteOwnReservation(), {rd, li_kind, k});
        exec(db_Cursor, sql.shiftOtherReservations(), {period, period, li_kind, k, rd});
    }
    exec(db_Cursor, sql.insertLog(), {QStringLiteral("借出操作"), rd, copyBar, li_kind, ls_username});

    // The due date is the workstation date plus the kind's period, 7 days when the role sets none.
    // Result code 1 comes with a summary of the copy.
    const QString due = WorkDate::today().addDays(period).toString(QStringLiteral("yyyy-MM-dd"));
    return {1, QStringLiteral("【") + kn + QStringLiteral("名称：") + title + QStringLiteral(",馆藏地:") + gcdname
                   + QStringLiteral(",应还日期：") + due + QStringLiteral("】")};
}

// ---- renewal ----------------------------------------------------------------------

CirculationResult guf_Circulation_ReNew(DbCursor *db_Cursor, const QString &ls_readerid_in,
                                        const ScannedBarcode &barcode, int li_kind, const QString &ls_kindname,
                                        const QString &ls_username, MSSQL *mainParent_main_ms)
{
    // Unlike lending, the null cursor is checked first, before the reader id and the barcode.
    const QString &kn = ls_kindname;
    if (!db_Cursor)
        throw CirculationError(QStringLiteral("guf_Circulation_ReNew调用参数db_Cursor不能为空"));
    if (ls_readerid_in.trimmed().isEmpty())
        throw CirculationError(QStringLiteral("未检测到正确的读者编号，读者编号错误或者为空！"), 1404);
    if (barcode.typed.trimmed().isEmpty())
        throw CirculationError(QStringLiteral("图书编号不能为空！"));
    const CirculationSql sql = checkedDialect(mainParent_main_ms, "guf_Circulation_ReNew", li_kind, kn);

    const StaffRole staffRole = guf_readStaffRole(db_Cursor, ls_username);
    if (!guf_getright_sub(db_Cursor, staffRole, ls_username, 1025, 2530))
        throw CirculationError(QStringLiteral("当前用户没有权限进行续借操作，请与管理员联系！"));

    // The reader's row is the renewal's first lock, as in lending and return: one
    // reader's operations run one after the other and never lock in a cycle.
    const QString rd = storedKey(db_Cursor, keyplace::readers(), ls_readerid_in, QStringLiteral("读者编号"));
    const auto [roleid, rdState, balance, rdOver] = readReader(db_Cursor, sql.readerLocked(), rd);
    const RoleValues role(db_Cursor, roleid);
    const qint64 days1 = role.whole(1010, QStringLiteral("7"));
    const qint64 days2 = role.whole(1011, QStringLiteral("7"));
    const Decimal minBalance = role.decimal(1060, QStringLiteral("0.00"));
    const qint64 period = li_kind == 1 ? days1 : days2;

    if (rdState != 0)
        throw CirculationError(QStringLiteral("读者编号为'") + shown(rd) + QStringLiteral("'的读者状态为非正常状态，无法借阅") + kn
                               + QStringLiteral("资料！"));
    if (!balance || !rdOver.isValid())
        refuseIncompleteReader(rd);
    if (rdOver.date() < WorkDate::today())
        throw CirculationError(QStringLiteral("读者编号为'") + shown(rd) + QStringLiteral("'的读者已过有效期限,操作已被取消！"));
    if (*balance < minBalance)
        throw CirculationError(QStringLiteral("因权限限制，进行当前操作的读者充值余额不能少于") + minBalance.toString()
                               + QStringLiteral("元，操作已被取消！"));

    // The copy's barcode as stored: its loan is the loan of that key.
    const QString bar = barcodeOf(db_Cursor, barcode, li_kind, true, kn);
    // The loan row gives the renewal count, the current return date, the server's current time,
    // the title and the stored barcode. A null stored barcode falls back to the looked-up key.
    const DbRows loans = query(db_Cursor, sql.loanForRenewal(li_kind), {bar, rd});
    const QString notLent = QStringLiteral("编号为") + shown(rd) + QStringLiteral("的读者没有借阅过编号为") + shown(bar)
        + QStringLiteral("的") + kn + QStringLiteral("资料，操作已被取消！");
    if (loans.isEmpty())
        throw CirculationError(notLent);
    const qint64 contCnt = wholeOf(loans.first().value(0));
    const QDateTime rtnDate = loans.first().value(1).toDateTime();
    const QDateTime serverNow = loans.first().value(2).toDateTime();
    const QString title = textOf(loans.first().value(3));
    const QString copyBar = loans.first().value(4).isNull() ? bar : textOf(loans.first().value(4));
    // Overdue is judged by the server's date, not the workstation's. A loan due today can still be
    // renewed.
    if (rtnDate.date() < serverNow.date())
        throw CirculationError(QStringLiteral("当前资料已超期，请及时归还,续借操作已被取消！"));

    const auto [gcdid, gcdname] = uf_getgcdid_from_ziliaoid(db_Cursor, bar, li_kind);
    const QString copyTag = QStringLiteral("不能操作编号为") + shown(bar) + QStringLiteral("【") + kn + QStringLiteral("名称：")
        + title + QStringLiteral(",馆藏地:") + gcdname + QStringLiteral("】的") + kn + QStringLiteral("资料！");
    if (!guf_getright(db_Cursor, staffRole, ls_username, gcdid, 0))
        throw CirculationError(QStringLiteral("因用户馆藏地操作权限限制，") + copyTag);
    // Renewal checks the reader's location right without the per-location count limit, because the
    // item is already counted among the reader's loans.
    if (!guf_getright_readerarea(db_Cursor, rd, gcdid))
        throw CirculationError(QStringLiteral("因读者馆藏地操作权限限制，") + copyTag);

    // Renewal is refused once the count reaches the maximum. With the default of 3, counts 0, 1
    // and 2 can renew, and count 3 is refused.
    const qint64 maxRenewals = role.whole(1040, QStringLiteral("3"));
    if (maxRenewals <= contCnt)
        throw CirculationError(QStringLiteral("当前读者最多可续借") + num(maxRenewals) + QStringLiteral("次当前") + kn
                               + QStringLiteral("资料【") + kn + QStringLiteral("编号：") + shown(bar) + QStringLiteral(",") + kn
                               + QStringLiteral("名称：") + title + QStringLiteral(",馆藏地:") + gcdname
                               + QStringLiteral("】，操作已被取消！"));

    // The count that was read must still hold: a renewal made by another desk in
    // the meantime (or a return) leaves no row to change.
    if (exec(db_Cursor, sql.renewLoan(li_kind), {period, bar, rd, contCnt}) != 1)
        throw CirculationError(QStringLiteral("编号为") + shown(bar) + QStringLiteral("的") + kn
                               + QStringLiteral("资料的借阅记录已被其他操作更改，续借操作已被取消！"));
    // Reservations are shifted only after the guarded update has changed exactly one row, and the
    // keys are read fresh from the stored barcode.
    for (const QString &k : reservationKeysOf(db_Cursor, li_kind, copyBar))
        exec(db_Cursor, sql.shiftReservation(), {period, period, li_kind, k});
    exec(db_Cursor, sql.insertLog(), {QStringLiteral("续借操作"), rd, copyBar, li_kind, ls_username});

    // The new due date runs from the old return date, not from today. For example, a loan due on
    // its last day gains 7 more days under the default period.
    const QString due = rtnDate.date().addDays(period).toString(QStringLiteral("yyyy-MM-dd"));
    return {1, QStringLiteral("【") + kn + QStringLiteral("名称：") + title + QStringLiteral(",馆藏地:") + gcdname
                   + QStringLiteral(",最新应还日期：") + due + QStringLiteral("】")};
}

} // namespace guf_DbControl
