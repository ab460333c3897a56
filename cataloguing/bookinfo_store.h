#pragma once
// Reading and writing bibliographic records (tb_info) and their covers
// (tb_photobook) for the record dialog and the record list.
//
// A save writes the record and its cover in one transaction: either both are
// stored or neither. A new record's cover takes the id that the insert itself
// produced on the same connection, so two cataloguers saving the same title
// at once each keep their own cover.
#include "cataloguing/bookrecord.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

class MSSQL;

// What a save does to the record's cover.
struct CoverChange {
    enum class Kind { Keep, Set, Clear } kind = Kind::Keep;
    QByteArray png;   // Set: the picture as PNG bytes
};

// A failed step of a save, with the message the user sees.
class BookSaveError : public std::runtime_error {
public:
    explicit BookSaveError(const QString &message, const QString &detail = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail) {}
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }   // the database's text, for the log

private:
    QString m_message;
    QString m_detail;
};

class BookInfoStore {
public:
    explicit BookInfoStore(MSSQL *ms) : m_ms(ms) {}

    // The record with this id, or nullopt when there is none. Raises the
    // database's error (DbError).
    std::optional<BookRecord> load(qint64 bookId) const;

    // Inserts the record (with its EAN value, pinyin initials and the login
    // name; ipt_tme the server's time, updatetimes 0) and, with a Set change,
    // its cover, in one transaction. Returns the new record's id. Raises
    // BookSaveError (message "书籍信息添加失败！" or the cover's own) and
    // writes nothing on any failure.
    qint64 insert(const BookRecord &record, const QString &ean13, const QString &pinyin, const QString &userId,
                  const CoverChange &cover) const;

    // Updates the record and applies the cover change, in one transaction.
    // Raises BookSaveError with "记录没找到，请重试！" when no record has the id
    // (another client deleted it), "书籍信息修改失败！" or the cover's own
    // message on a database failure; nothing is written then.
    void update(qint64 bookId, const BookRecord &record, const QString &ean13, const QString &pinyin,
                const QString &userId, const CoverChange &cover) const;

    // Deletes the record (its covers go with it). False, logged, when the
    // database refuses (copies still refer to it) or fails.
    bool remove(qint64 bookId) const;

    // Statement texts, by server type ("MySql" / "MsSqlServer").
    static QString insertStatement(const QString &databaseType);
    static QString lastIdStatement(const QString &databaseType);
    static QString updateStatement();
    static QString loadStatement();

private:
    MSSQL *m_ms;
};
