#pragma once
// Pictures kept in the database (reader photos, book covers) as PNG bytes.
//
// A picture is stored at its own size when its PNG fits what the server takes
// in one value (DbConnection::maxValueBytes); a larger one is scaled down,
// keeping its proportions, until its PNG fits. Its row is looked up and then
// updated or inserted in a transaction of its own, apart from the record the
// picture belongs to, so that a picture that cannot be stored never costs the
// record.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>
#include <optional>

class MSSQL;

namespace PictureStore {

// A copy whose longer side would be shorter than this is not worth storing.
inline constexpr int kMinSide = 32;

struct Png {
    QByteArray bytes;
    QSize size;            // the stored picture's size
    bool scaled = false;   // smaller than the picture given
};

// The picture as PNG of at most limitBytes: at its own size when that fits,
// else the copy scaled down (proportions kept) until it fits. nullopt when
// the picture is null or not even a copy of kMinSide pixels fits.
std::optional<Png> pngWithin(const QImage &image, qint64 limitBytes);

// How one picture's row is found and written. Each statement's values: the
// key alone (exists), the PNG bytes and the key (update), the key and the PNG
// bytes (insert).
struct Statements {
    QString exists;
    QString update;
    QString insert;
};

// A failed write in the caller's words: a failed look-up is shown as it is,
// a failed update or insert is followed by the reason.
struct Messages {
    QString lookupFailed;
    QString updateFailed;
    QString insertFailed;
};

struct Outcome {
    QString error;     // empty: stored
    QSize scaledTo;    // valid when the stored copy was scaled down to fit
    bool ok() const { return error.isEmpty(); }
};

// Stores the picture under the key (its row replaced or added) in one
// transaction on its own connection (or a cursor of the long connection).
Outcome store(MSSQL *ms, const QVariant &key, const QImage &image, const Statements &sql, const Messages &text);

// What the user is told about a copy stored smaller than chosen: subject is
// "书籍封面" or "读者照片".
QString scaledNote(const QString &subject, const QSize &size);

}  // namespace PictureStore
