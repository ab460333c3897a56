#pragma once
// Reading and writing bibliographic records (tb_info) and their covers
// (tb_photobook) for the record dialog and the record list.
//
// A save writes the record in one transaction and then its cover in another
// (PictureStore): a cover that cannot be stored, however large the picture,
// never costs the record, and the cover's failure has its own message. A new
// record's cover takes the id that the insert itself produced on the same
// connection, so two cataloguers saving the same title at once each keep
// their own cover.
#include "cataloguing/bookrecord.h"
#include "commonpack/dbclient.h"
#include "commonpack/picturestore.h"

#include <QImage>
#include <QString>
#include <optional>
#include <stdexcept>

class MSSQL;

// What a save does to the record's cover.
struct CoverChange {
    enum class Kind { Keep, Set, Clear } kind = Kind::Keep;
    QImage picture;   // Set: the picture at its own size
};

// A failed record write, with the message the user sees.
class BookSaveError : public std::runtime_error {
public:
    explicit BookSaveError(const QString &message, const QString &detail = QString(), bool lockConflict = false,
                           bool checkedNotSaved = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail), m_lockConflict(lockConflict),
          m_checkedNotSaved(checkedNotSaved) {}
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }   // the database's text, for the log
    // The write met a row held by another operation past the lock wait.
    bool lockConflict() const { return m_lockConflict; }
    // The commit's answer was lost, and the server was found to hold
    // nothing of the write (detail: the commit's error).
    bool checkedNotSaved() const { return m_checkedNotSaved; }

private:
    QString m_message;
    QString m_detail;
    bool m_lockConflict;
    bool m_checkedNotSaved;
};

// A saved record: its id and what became of its cover change (no error when
// the cover was kept, stored or deleted; scaledTo when stored smaller).
// An insert whose commit's answer was lost and whose outcome could not be
// learnt is `unconfirmed` (error: the commit's error): the record may stand
// or not, and no cover was stored.
struct BookSaved {
    qint64 id = 0;
    PictureStore::Outcome cover;
    bool unconfirmed = false;
    QString error;
};

class BookInfoStore {
public:
    explicit BookInfoStore(MSSQL *ms) : m_ms(ms) {}

    // The record with this id (its NULL columns marked), or nullopt when
    // there is none. Raises the database's error (DbError).
    std::optional<BookRecord> load(qint64 bookId) const;

    // Inserts the record (with its EAN value, pinyin initials and the login
    // name; ipt_tme the server's time, updatetimes 0), then, with a Set
    // change, stores its cover. Raises BookSaveError ("书籍信息添加失败！")
    // when the record is not saved; a failed cover leaves the record saved.
    // A commit whose answer was lost is checked on the server first
    // (TransactionScope::commitChecked, insertRecorded): saved, not saved
    // (checkedNotSaved), or unconfirmed.
    BookSaved insert(const BookRecord &record, const QString &ean13, const QString &pinyin, const QString &userId,
                     const CoverChange &cover) const;

    // Updates the record, then applies the cover change. The EAN value and
    // the initials are written when given (their field was changed), else
    // they stay as stored. Raises
    // BookSaveError with "记录没找到，请重试！" when no record has the id
    // (another client deleted it) or "书籍信息修改失败！" on a database
    // failure; the cover is not touched then.
    BookSaved update(qint64 bookId, const BookRecord &record, const std::optional<QString> &ean13,
                     const std::optional<QString> &pinyin, const QString &userId, const CoverChange &cover) const;

    // Applies a cover change to a stored record: Set stores the picture (its
    // row replaced or added), Clear deletes every cover row of the record.
    PictureStore::Outcome applyCover(qint64 bookId, const CoverChange &cover) const;

    // Deletes the record (its covers go with it). False, logged, when the
    // database refuses (copies still refer to it) or fails; held, when given,
    // tells whether it failed for a row held by another operation.
    bool remove(qint64 bookId, bool *held = nullptr) const;

    // Statement texts, by server type ("MySql" / "MsSqlServer").
    static QString insertStatement(const QString &databaseType);
    static QString lastIdStatement(const QString &databaseType);
    static QString updateStatement(bool withEan13 = true, bool withPinyin = true);
    static QString loadStatement();
    // The time the server stamped on a record (ipt_tme), by its id.
    static QString stampStatement();
    // Whether the server holds the insert that was given `id`: the record of
    // that id holding every field, the EAN value and the login name written,
    // and the time stamped as read before the commit.
    static bool insertRecorded(DbCursor &look, qint64 id, const BookRecord &record, const QString &ean13,
                               const QString &userId, const QVariant &stamped);

private:
    MSSQL *m_ms;
};
