#pragma once
// Call-number proposal and the advance after a save, as plain functions that
// the copy registration dialog calls with what its fields show.
//
// A call number is the first class part of the record's class number, "/" and
// the class sequence number (scheme 2); a title of a set takes the set base
// call number and "v" + volume number, or ":" + the set sub-number. Further
// copies of a title reuse the call number of its existing copies.
//
// Database access as in holdings_numbering.h. A proposal is not reserved: two
// workstations that propose for the same class at the same moment get the same
// call number, and call numbers are never tested for uniqueness.
#include <QString>

class DbCursor;
class MSSQL;

namespace callnumber {

// The first class part: the full-width comma, the full-width bar, "|", the
// blank, U+3000 and the tab each count as ",", and the text before the first
// "," is the part (the whole text when there is none).
QString firstClassPart(const QString &classNumber);

// The greatest call number of the record's copies, trimmed; empty when it has
// none or the database fails (logged).
QString uf_getSamePlace(MSSQL *ms, qint64 li_BookID, int li_kind = 1, DbCursor *db_Cursor = nullptr);

// What the proposal and the advance read of the dialog.
struct Inputs {
    int shelfMarkType = 2;     // call-number scheme of the main window
    qint64 bookID = 0;         // record id (0: none)
    QString fixedFlh;          // the first class part (fixed_flh)
    bool isSet = false;        // the record's set flag
    QString seriesTitle;       // bk_seri, the key of the set
    QString volume;            // bk_vol
    QString author;            // schemes 1 and 3
    QString title;             // schemes 1 and 3
};

// The set's call number: with a volume number its base + "v" + volume, else
// base + div + sub-number. A set without a row gets one (base from the class,
// which then advances under scheme 2). Empty for a blank series title or on a
// database failure (logged).
QString uf_getSuitSN(DbCursor *db_Cursor, const QString &ls_suit_title, const QString &parm_typename,
                     const QString &div, const QString &parm_jch, MSSQL *mainParent_main_ms,
                     int shelfMarkType = 2, const QString &author = QString(), const QString &title = QString());

// Advances the set's sub-number; false for a blank title, a set without a row
// or a database failure (logged).
bool uf_setSuitSN(DbCursor *db_Cursor, const QString &parm_typename, MSSQL *mainParent_main_ms);

struct Proposal {
    QString callNumber;
    bool reused = false;   // the call number of the title's existing copies
};

// The proposal made at a look-up while automatic call numbers are on.
Proposal propose(const Inputs &in, MSSQL *ms);

// After one copy or a batch was saved with savedCallNumber (never after a
// modify), while automatic call numbers are on: advances the class sequence
// or the set sub-number when the saved call number begins with what they
// propose now. Failures are only logged.
void advanceAfterSave(const Inputs &in, const QString &savedCallNumber, bool autoCallNumber, MSSQL *ms);

}  // namespace callnumber
