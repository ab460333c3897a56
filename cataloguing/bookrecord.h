#pragma once
// A bibliographic record as the record dialog edits it (the 25 texts of the
// form and the set-of-volumes flag), the rules applied at saving (trimming,
// required fields, ISBN separators and the EAN value, pinyin initials), the
// record string of the remote cataloguing service, and the rule that decides
// whether a confirmed new record is sent to that service.
#include "commonpack/columnlengths.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <optional>

// The record's fields in form order: the tab order, the load's select list and
// the column order of the insert and the update.
enum class BookField {
    Isbn, Ztm, Ftm, Cbtm, Bzz, Flh, Flm, Cbs, Cbd, Cbrq, Ym, Kb, Jg, Yz, Wxlb, Zdbm, Bc, Jch, Fj, Ztc, Fz, Zy,
    Exp1, Exp2, Exp3
};
constexpr int kBookFieldCount = 25;

struct BookRecord {
    std::array<QString, kBookFieldCount> text;
    // Fields stored as NULL (shown as empty text); written back as NULL.
    std::array<bool, kBookFieldCount> null{};
    bool suit = false;   // set of volumes (lb_suit), as the rules read it
    // lb_suit as loaded, or as the dialog leaves it: NULL, 1 or 0, or a value
    // of another client's (2), written as it is. None: `suit` is written as 1 or 0.
    std::optional<QVariant> suitStored;

    QString &operator[](BookField f) { return text[size_t(f)]; }
    const QString &operator[](BookField f) const { return text[size_t(f)]; }

    // tb_info columns of the 25 fields, in field order.
    static const QStringList &columns();
    // The column of a field, with its length.
    static const ColumnLength &column(BookField f);
};

namespace bookrules {

// Leading and trailing white space of every kind removed: Unicode blanks (the
// ideographic space U+3000 included), line breaks, tabs and the information
// separators U+001C..U+001F that barcode scanners send.
QString trimAll(const QString &text);

// "，" "｜" and "|" written as ",".
QString normaliseSeparators(const QString &isbnText);

// The EAN value of an ISBN text: separators normalised; with "," each part is
// converted on its own and the non-empty results joined by ","; else the whole
// text is converted (guf_function::isbn10_to_ean13: full-width characters
// folded, ISBN-10 -> EAN-13, hyphens and blanks of a 978 code dropped, any
// other text only folded and trimmed).
QString eanValue(const QString &isbnText);

// The first required field that is empty, in the order ISBN, 正题名, 分类号,
// and 丛编题名 when the set-of-volumes flag is ticked; with its message. A
// field for which `leftAsStored` says so is not required: an older record's
// empty field that the cataloguer did not touch does not stop the save.
struct MissingField {
    BookField field;
    QString message;
};
std::optional<MissingField> firstMissingRequired(const BookRecord &record,
                                                 const std::function<bool(BookField)> &leftAsStored = {});

// The remote cataloguing service's record string of a record: for each of the
// 25 fields tab, key, tab, value, then one final tab. Keys isbn, ztm ... zy,
// ean13, username, py. A tab or line break inside a value would end the value
// early, so tabs are written as blanks (other text, line breaks of the
// abstract included, is written as it stands). The ISBN is written with its
// separators normalised.
QString recordString(const BookRecord &record, const QString &webServiceUser);

// Keys of the 21 form fields that a fetched record fills (正题名 .. 摘要), in
// form order, with the field each fills.
struct RecordKey {
    const char *key;
    BookField field;
};
const std::array<RecordKey, 21> &fetchedKeys();

// The value of `key` in a record string, trimmed; empty when the key is
// missing or its value has no closing tab. The string is read pair by pair
// from its start, so a value that happens to equal a key's name is never taken
// for that key.
QString recordValue(const QString &recordString, const QString &key);

// Whether a confirmed new record is sent to the remote cataloguing service:
// one of the two remote look-up boxes ticked, the service login done, and the
// record differs from the one fetched from the service (`fetchedSnapshot`,
// empty when nothing was fetched).
bool shouldUpload(bool remoteTicked, bool internetTicked, bool serviceLoginValid, const QString &recordNow,
                  const QString &fetchedSnapshot);

}  // namespace bookrules

// Sends a confirmed new record to the remote cataloguing service. upload()
// returns at once: the sending runs beside the GUI thread.
class BookUploader {
public:
    virtual ~BookUploader() = default;
    virtual void upload(const QString &recordString, const QString &serviceUrl, const QString &userName,
                        const QString &password) = 0;
};

// The sender in use (never null; by default SoapBookUploader).
std::shared_ptr<BookUploader> bookUploader();
// Replaces the sender; nullptr restores the default.
void setBookUploader(std::shared_ptr<BookUploader> uploader);
