#pragma once
// Reader records: loading, the alias rules, registering and editing (each save
// one transaction with the clearing of a conflicting alias), the reader photo
// and the deletion of a reader. Used by the reader entry dialog and the reader
// list; every value is bound.
#include "commonpack/dbclient.h"
#include "commonpack/picturestore.h"

#include <QDate>
#include <QImage>
#include <QString>
#include <QVariant>
#include <optional>

class MSSQL;

// One reader as the entry dialog shows and writes him. The dates and the
// optional texts are values as stored: a null QVariant is NULL (a loaded
// reader without a birth date, an unchanged empty column), a date is written
// at 00:00:00, a date-time as it is (a stored time of day kept).
struct ReaderFields {
    QString rd_id;
    QVariant rd_name;
    QVariant rd_sex;
    QVariant rd_birth;
    QVariant rd_reg;
    QVariant rd_over;
    qint64 rd_state = 0;
    qint64 rd_roleid = 0;
    QString rd_mny = QStringLiteral("0.00");   // the balance as stored (two places)
    QVariant rd_corp, rd_dpt, rd_grad, rd_occ, rd_adr, rd_pst, rd_tele, rd_idk, rd_Eml, rd_oth;
    QVariant alias_name;
};


namespace ReaderStore {

// The date part of a stored or given date value (null for NULL).
QDate readerDate(const QVariant &v);

// The membership period of a reader role in days: reader-role parameter 1030,
// 90 when the role has no such row or its value is not a plain whole number of
// at most six digits (a longer one would put the expiry past the dates the
// date fields can show). The reader dialog and the desk's reader panel both
// read the period here.
qint64 membershipDays(MSSQL *ms, qint64 roleId);

// Expiry after a change of role. New reader: registration date + the new
// role's period. Edited reader: the loaded expiry moved by the difference of
// the periods, so that the former role gives the loaded expiry back.
QDate newReaderExpiry(const QDate &registration, qint64 days);
QDate editedReaderExpiry(const QDate &loadedExpiry, qint64 loadedDays, qint64 newDays);

// Every reader role (roleid, rolename) in the server's order. Throws DbError.
DbRows readerRoles(MSSQL *ms);

// The states a reader dialog offers: 0 正常, 1 停用, 2 挂失 (a state that the
// desk's state dialog sets), as (code, name).
QList<QPair<qint64, QString>> offeredStates();
// The name of a reader state in tb_ReaderState; empty when the state has no
// row or no name, or when it cannot be read (that failure is logged).
QString stateName(MSSQL *ms, const QVariant &state);

// The reader with this card number, every column as stored (NULL as a null
// value); nullopt when there is none. Throws DbError.
std::optional<ReaderFields> loadReader(MSSQL *ms, const QString &cardNumber);

// Another reader (card number not cardNumber) has alias as his alias or as his
// card number. Throws DbError.
bool aliasInUse(MSSQL *ms, const QString &cardNumber, const QString &alias);
// Another reader has cardNumber as his alias. Throws DbError.
bool cardNumberIsOthersAlias(MSSQL *ms, const QString &cardNumber);
// The card number is taken: a reader's card number has the same folded
// spelling, or the server takes it for it (commonpack/keylookup.h). Throws DbError.
bool cardNumberExists(MSSQL *ms, const QString &cardNumber);

// Saved also after a commit whose answer was lost when the server was found
// to hold the save (dbsession.h); WriteFailed when it holds nothing of it;
// Unconfirmed when that could not be learnt (the server could not be reached
// in time).
enum class SaveStep { Saved, NoConnection, AliasClearFailed, WriteFailed, NotFound, Unconfirmed };
struct SaveOutcome {
    SaveStep step = SaveStep::WriteFailed;
    QString error;   // the database's text of the failing step (of the commit, when it raised)
    bool lockConflict = false;   // the failing step met a row held by another operation
    bool commitLost = false;     // the commit raised; the step says what the server was found to hold
    bool ok() const { return step == SaveStep::Saved; }
};

// Registers a reader: one transaction that first (with clearOthersAlias)
// empties (NULL) every other reader's alias equal to the new card number and
// then inserts the row; the password is the card number in its one-way form.
// A refused insert leaves the other aliases as they were. The card number is
// folded (foldedKey) as every new key; texts without a value are written as
// empty texts (a new reader has no NULL text).
// After a lost commit the new reader is recognised by his card number together
// with his password's stored form, both as stored.
SaveOutcome insertReader(MSSQL *ms, const ReaderFields &r, const QString &pinyin, const QString &userId,
                         bool clearOthersAlias);
// Saves an edited reader (card number cardNumber) the same way; the card
// number, registration date, balance, password and registering user stay.
// Null values stay NULL. The name's initials are written when given (the name
// was changed), else they stay as stored; the photo path is written (as an
// empty text) only when the photo was changed. NotFound when no row has the
// card number any more. After a lost commit the edit is recognised by
// every column it wrote holding the value written, as stored (and, with
// clearOthersAlias, no other reader's alias equal to the card number).
SaveOutcome updateReader(MSSQL *ms, const QString &cardNumber, const ReaderFields &r,
                         const std::optional<QString> &pinyin, bool clearOthersAlias, bool photoChanged = false);

// The photo file check: at most 2 MiB (2097152 bytes) and a readable picture.
enum class PhotoFile { Ok, TooLarge, NotPicture };
PhotoFile readPhotoFile(const QString &path, QImage *image);

// Stores (image given) or deletes (null image) the reader's photo, the
// picture as PNG at its own size, or scaled down to what the server accepts
// (PictureStore). The outcome's error is the failure message to show.
PictureStore::Outcome saveReaderPhoto(MSSQL *ms, const QString &cardNumber, const QImage &image);

// Deletes one reader in one transaction: the row (the schema refuses while
// he has loans or reservations and removes his photo and circulation log with
// him), and the card number emptied (NULL) in both payment journals, so that
// a reader later given the number does not inherit them. A failure of any
// step rolls back all of them.
enum class DeleteResult {
    Deleted,
    Refused,        // the schema refused (loans or reservations), or the reader is gone
    Held,           // a row of his was held by another operation past the lock wait
    Rejected,       // the database refused it for a reason of its own (a trigger, a check): error
    Failed,         // no connection, or another database failure: error
};
struct DeleteOutcome {
    DeleteResult result = DeleteResult::Failed;
    QString error;   // the database's text of the failure
};
DeleteOutcome deleteReader(MSSQL *ms, const QString &cardNumber);

}  // namespace ReaderStore
