/*
 * Builds the call number offered when a copy is registered, and advances the stored sequence after
 * a save. propose first reuses the greatest call number of the record's existing copies; otherwise
 * a set title goes to the set sequence (tb_tp_sn_suit), scheme 2 to the class sequence, and any
 * other scheme to an author number. advanceAfterSave later advances a sequence only when the saved
 * call number still begins with what the sequence proposes now. Database access goes through
 * holdings_numbering, so with a null cursor each statement runs through the MSSQL object and
 * commits at once. Database failures here are logged and come back as an empty string or false
 * instead of an exception.
 */
#include "holdings/callnumber.h"

#include "commonpack/dbclient.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "holdings/holdings_numbering.h"

namespace callnumber {

namespace {

// Scheme 1 and the others: class part, "/", the author number of the author,
// or of the title without one.
QString authorCallNumber(int scheme, const QString &classPart, const QString &author, const QString &title)
{
    const QString a = author.trimmed();
    const QString t = title.trimmed();
    // Scheme 1 uses GetAuthorNumber and every other scheme GetAuthorNumber_SP; the last argument
    // is true for an author and false for the title that stands in for one.
    const auto number = [scheme](const QString &name, bool byAuthor) {
        return scheme == 1 ? guf_function::GetAuthorNumber(name, true, byAuthor)
                           : guf_function::GetAuthorNumber_SP(name, true, byAuthor);
    };
    // An author that is blank after trimming gives way to the title, so classPart "I247", no
    // author and title "X" gives "I247/" plus the title's number.
    return classPart + QLatin1Char('/') + (a.isEmpty() ? number(t, false) : number(a, true));
}

QString suitForm(const QString &base, const QString &div, const QString &subNumber, const QString &volume)
{
    // A volume number wins over the sub-number: base "I247/3" with volume "2" gives "I247/3v2";
    // without a volume, div ":" and sub-number "5" give "I247/3:5".
    return volume.isEmpty() ? base + div + subNumber : base + QLatin1Char('v') + volume;
}

// sn_max and sn_sqh of the set's row; an empty list when it has none.
DbRow readSuit(DbCursor *db_Cursor, MSSQL *ms, const QString &title)
{
    // Reads by the exact key it is given, so callers pass the key from setKey and not the typed
    // title.
    const DbRows rows = holdings_numbering::query(
        db_Cursor, ms, QStringLiteral("SELECT sn_max, sn_sqh FROM tb_tp_sn_suit WHERE suit_nme = %s"), {title});
    return rows.isEmpty() ? DbRow() : rows.first();
}

}  // namespace

QString firstClassPart(const QString &classNumber)
{
    QString s = classNumber;
    // Each separator becomes ",", so "I247.5，K825 x" becomes "I247.5,K825,x" and the part returned
    // is "I247.5".
    for (const QChar sep : {QChar(u'，'), QChar(u'｜'), QChar(u'|'), QChar(u' '), QChar(u'\u3000'), QChar(u'\t')})
        s.replace(sep, QLatin1Char(','));
    return s.section(QLatin1Char(','), 0, 0);
}

QString uf_getSamePlace(MSSQL *ms, qint64 li_BookID, int li_kind, DbCursor *db_Cursor)
{
    Q_UNUSED(li_kind);
    try {
        // MAX over no copies still yields one row holding NULL, which becomes an empty string, so
        // a record without copies proposes nothing here.
        const DbRows rows = holdings_numbering::query(
            db_Cursor, ms, QStringLiteral("SELECT MAX(place) FROM tb_bookstore WHERE bk_id = %s"), {li_BookID});
        return rows.isEmpty() ? QString() : rows.first().value(0).toString().trimmed();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getSamePlace精确查询BookID为") + QString::number(li_BookID) +
                                 QStringLiteral("的书籍复本索取号时出错！"),
                             dbErrorText(e));
        return QString();
    }
}

QString uf_getSuitSN(DbCursor *db_Cursor, const QString &ls_suit_title, const QString &parm_typename,
                     const QString &div, const QString &parm_jch, MSSQL *mainParent_main_ms, int shelfMarkType,
                     const QString &author, const QString &title)
{
    // A blank series title returns before any statement is sent.
    if (ls_suit_title.trimmed().isEmpty())
        return QString();
    const QString sep = div.isEmpty() ? QStringLiteral(":") : div;
    const QString volume = parm_jch.trimmed();
    QString suit;
    DbRow row;
    try {
        // setKey raises on a title that several rows answer to; the catch below logs that and
        // returns empty.
        suit = holdings_numbering::setKey(db_Cursor, mainParent_main_ms, ls_suit_title);
        if (suit.isEmpty())
            return QString();
        row = readSuit(db_Cursor, mainParent_main_ms, suit);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getSuitSN获取套装书索取号失败:") + dbErrorText(e));
        return QString();
    }
    // Column 1 (sn_sqh) is the set's base call number and column 0 (sn_max) its current
    // sub-number.
    if (!row.isEmpty())
        return suitForm(row.value(1).toString(), sep, row.value(0).toString(), volume);

    // A new set takes its base from the class sequence under scheme 2, otherwise from the author
    // call number.
    const QString base = shelfMarkType == 2
                             ? guf_function::guf_GetTypeSN(db_Cursor, parm_typename, mainParent_main_ms)
                             : authorCallNumber(shelfMarkType, parm_typename, author, title);
    // With a volume number, the new row stores the volume itself as sn_max; without one it starts
    // at "1".
    const QString subNumber = volume.isEmpty() ? QStringLiteral("1") : volume;
    try {
        holdings_numbering::exec(db_Cursor, mainParent_main_ms,
                                 QStringLiteral("INSERT INTO tb_tp_sn_suit (suit_nme, sn_max, sn_sqh) "
                                                "VALUES (%s, %s, %s)"),
                                 {suit, subNumber, base});
    } catch (const std::exception &e) {
        // Another workstation may have created the set's row first: use it.
        try {
            // The insert failed: when the row can now be read, another workstation made it, and
            // its values are used; otherwise the failure is logged.
            const DbRow other = readSuit(db_Cursor, mainParent_main_ms, suit);
            if (!other.isEmpty())
                return suitForm(other.value(1).toString(), sep, other.value(0).toString(), volume);
        } catch (...) {
        }
        guf_function::logErr(QStringLiteral("生成种次号失败，失败原因：") + dbErrorText(e));
        return QString();
    }
    // Under scheme 2 the class number just used as the set's base is advanced, so the next title
    // of that class gets a new one; this runs only when the set's row was created here, and its
    // result is ignored.
    if (shelfMarkType == 2)
        guf_function::guf_SetTypeSN(db_Cursor, parm_typename, mainParent_main_ms);
    return suitForm(base, sep, subNumber, volume);
}

bool uf_setSuitSN(DbCursor *db_Cursor, const QString &parm_typename, MSSQL *mainParent_main_ms)
{
    if (parm_typename.trimmed().isEmpty())
        return false;
    QString suit, current;
    try {
        suit = holdings_numbering::setKey(db_Cursor, mainParent_main_ms, parm_typename);
        if (suit.isEmpty())
            return false;
        const DbRow row = readSuit(db_Cursor, mainParent_main_ms, suit);
        if (row.isEmpty())
            return false;
        current = row.value(0).toString();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_setSuitSN获取索取号失败:") + dbErrorText(e));
        return false;
    }
    // Written only while the row still holds what was read, so that two saves
    // from the same number advance it once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // The row holding "5" is written "6" only while it still holds "5".
            const qint64 n = holdings_numbering::exec(
                db_Cursor, mainParent_main_ms,
                QStringLiteral("UPDATE tb_tp_sn_suit SET sn_max = %s WHERE suit_nme = %s AND sn_max = %s"),
                {guf_function::guf_GetNextSN(current), suit, current});
            if (n > 0)
                return true;
            const DbRow row = readSuit(db_Cursor, mainParent_main_ms, suit);
            if (row.isEmpty())
                return false;
            // Another client has already moved the row on, so the sub-number counts as advanced
            // and nothing is written.
            if (row.value(0).toString() != current)
                return true;
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("更新套装书") + visibleKeyText(suit) + QStringLiteral("种次号失败，失败原因：") +
                                 dbErrorText(e));
            return false;
        }
    }
    // Both guarded writes matched no row although the row still held the value read.
    return false;
}

Proposal propose(const Inputs &in, MSSQL *ms)
{
    Proposal p;
    const QString same = uf_getSamePlace(ms, in.bookID, 1);
    if (!same.isEmpty()) {
        p.callNumber = same;
        p.reused = true;
        return p;
    }
    // A proposal for a set can already create the set's row and, under scheme 2, advance the class
    // sequence; guf_GetTypeSN can likewise create the class's row.
    if (in.isSet)
        p.callNumber = uf_getSuitSN(nullptr, in.seriesTitle.trimmed(), in.fixedFlh, QStringLiteral(":"),
                                    in.volume.trimmed(), ms, in.shelfMarkType, in.author, in.title);
    else if (in.shelfMarkType == 2)
        p.callNumber = guf_function::guf_GetTypeSN(nullptr, in.fixedFlh, ms);
    else
        p.callNumber = authorCallNumber(in.shelfMarkType, in.fixedFlh, in.author, in.title);
    return p;
}

void advanceAfterSave(const Inputs &in, const QString &savedCallNumber, bool autoCallNumber, MSSQL *ms)
{
    if (!autoCallNumber)
        return;
    const QString saved = savedCallNumber.trimmed();
    // A title that is not a set advances only under scheme 2, the only scheme with a stored class
    // sequence.
    if (!in.isSet) {
        if (in.shelfMarkType != 2)
            return;
        const QString now = guf_function::guf_GetTypeSN(nullptr, in.fixedFlh, ms);
        // With "I247/5" proposed now, a saved "I247/5" advances the row to 6, while a call number
        // edited by hand, or one another desk has already passed, leaves it alone.
        if (saved.startsWith(now))
            guf_function::guf_SetTypeSN(nullptr, in.fixedFlh, ms);
        return;
    }
    const QString suit = in.seriesTitle.trimmed();
    // No volume is passed, so "now" is base + ":" + sub-number; a call number saved in the base +
    // "v" + volume form does not begin with it, and the sub-number is not advanced.
    const QString now = uf_getSuitSN(nullptr, suit, in.fixedFlh, QStringLiteral(":"), QString(), ms,
                                     in.shelfMarkType, in.author, in.title);
    if (saved.startsWith(now))
        uf_setSuitSN(nullptr, suit, ms);
}

}  // namespace callnumber
