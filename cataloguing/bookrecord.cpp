/*
 * Maps the record fields to tb_info columns and holds the validation and text rules for
 * cataloguing records. It builds and parses the tab-separated record string used for upload, and
 * it keeps the process-wide uploader. The column table and its names are built once, on first use.
 * The rules in bookrules work only on the values passed in. The uploader sits in a static slot
 * guarded by a mutex, so reads and replacements may come from different threads.
 */
#include "cataloguing/bookrecord.h"

#include "cataloguing/bookwebservice.h"
#include "commonpack/guf_def.h"
#include "commonpack/pinyin.h"

#include <memory>
#include <mutex>

const ColumnLength &BookRecord::column(BookField f)
{
    namespace c = Columns::tb_info;
    // Indexed by BookField's value, so this order must follow the enum. It also fixes the column
    // order of columns() and of every statement built from it.
    static const std::array<const ColumnLength *, kBookFieldCount> columns = {
        &c::bk_isbn,  &c::bk_name,  &c::bk_subname, &c::bk_seri,  &c::bk_auth,    &c::bk_class, &c::bk_kind,
        &c::prs_nme,  &c::pub_plc,  &c::pub_tme,    &c::page_ct,  &c::bk_size,    &c::bk_pric,  &c::bk_lang,
        &c::bk_type,  &c::bk_print, &c::bk_edit,    &c::bk_vol,   &c::bk_share,   &c::bk_keyname, &c::bk_fz,
        &c::bk_oth,   &c::exp1,     &c::exp2,       &c::exp3};
    return *columns[size_t(f)];
}

const QStringList &BookRecord::columns()
{
    // Built once under the language's static initialisation rule, and returned by reference for
    // the life of the program.
    static const QStringList names = [] {
        QStringList out;
        for (int i = 0; i < kBookFieldCount; ++i)
            out << QString::fromLatin1(column(BookField(i)).column);
        return out;
    }();
    return names;
}

namespace bookrules {

namespace {
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    // Besides Qt's whitespace, the control characters U+001C to U+001F are stripped as well.
    return c.isSpace() || (u >= 0x1C && u <= 0x1F);
}

const std::array<const char *, 22> kRecordKeys = {"isbn", "ztm", "ftm", "cbtm", "bzz", "flh", "flm", "cbs",
                                                   "cbd",  "cbrq", "ym",  "kb",   "jg",  "yz",  "wxlb", "zdbm",
                                                   "bc",   "jch",  "fj",  "ztc",  "fz",  "zy"};
}  // namespace

QString trimAll(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

QString normaliseSeparators(const QString &isbnText)
{
    QString s = isbnText;
    // The full-width comma and both vertical bars become ASCII commas, so every separator splits
    // the same way.
    s.replace(QStringLiteral("，"), QStringLiteral(","));
    s.replace(QStringLiteral("｜"), QStringLiteral(","));
    s.replace(QStringLiteral("|"), QStringLiteral(","));
    return s;
}

QString eanValue(const QString &isbnText)
{
    const QString s = normaliseSeparators(isbnText);
    // A text holding a comma goes through the list conversion, with ',' as separator. A single
    // ISBN goes through the plain conversion.
    if (s.contains(u','))
        return guf_function::isbn10_to_ean13_more(s, true, QStringLiteral(","));
    return guf_function::isbn10_to_ean13(s, true);
}

std::optional<MissingField> firstMissingRequired(const BookRecord &r, const std::function<bool(BookField)> &leftAsStored)
{
    // A field is missing when it is blank after trimAll, unless leftAsStored says it keeps its
    // stored value. Checks run in a fixed order and the first failure is returned. Cbtm is checked
    // only for a suit.
    const auto missing = [&](BookField f) { return trimAll(r[f]).isEmpty() && !(leftAsStored && leftAsStored(f)); };
    if (missing(BookField::Isbn))
        return MissingField{BookField::Isbn, QStringLiteral("ISBN不能为空！")};
    if (missing(BookField::Ztm))
        return MissingField{BookField::Ztm, QStringLiteral("正题名不能为空！")};
    if (missing(BookField::Flh))
        return MissingField{BookField::Flh, QStringLiteral("分类号不能为空！")};
    if (r.suit && missing(BookField::Cbtm))
        return MissingField{BookField::Cbtm, QStringLiteral("录入套装书时必须录入丛编题名！")};
    return std::nullopt;
}

QString recordString(const BookRecord &record, const QString &webServiceUser)
{
    QString out;
    // Each field is appended as tab, key, tab, value, with tabs in the value turned into spaces. A
    // closing tab ends the string, which is the layout recordValue parses.
    auto add = [&out](const QString &key, QString value) {
        value.replace(u'\t', u' ');
        out += u'\t' + key + u'\t' + value;
    };
    const QString isbn = normaliseSeparators(record[BookField::Isbn]);
    // kRecordKeys follows the BookField order, so key i takes record.text[i]. Only the ISBN is
    // taken with its separators normalised.
    for (size_t i = 0; i < kRecordKeys.size(); ++i)
        add(QString::fromLatin1(kRecordKeys[i]), i == 0 ? isbn : record.text[i]);
    add(QStringLiteral("ean13"), eanValue(isbn));
    add(QStringLiteral("username"), webServiceUser);
    add(QStringLiteral("py"), pinyinInitials(record[BookField::Ztm]));
    out += u'\t';
    return out;
}

const std::array<RecordKey, 21> &fetchedKeys()
{
    static const std::array<RecordKey, 21> keys = {{
        {"ztm", BookField::Ztm},   {"ftm", BookField::Ftm},   {"cbtm", BookField::Cbtm}, {"bzz", BookField::Bzz},
        {"flh", BookField::Flh},   {"flm", BookField::Flm},   {"cbs", BookField::Cbs},   {"cbd", BookField::Cbd},
        {"cbrq", BookField::Cbrq}, {"ym", BookField::Ym},     {"kb", BookField::Kb},     {"jg", BookField::Jg},
        {"yz", BookField::Yz},     {"wxlb", BookField::Wxlb}, {"zdbm", BookField::Zdbm}, {"bc", BookField::Bc},
        {"jch", BookField::Jch},   {"fj", BookField::Fj},     {"ztc", BookField::Ztc},   {"fz", BookField::Fz},
        {"zy", BookField::Zy},
    }};
    return keys;
}

QString recordValue(const QString &recordString, const QString &key)
{
    if (recordString.isEmpty() || key.isEmpty())
        return QString();
    // Fields are "\tkey\tvalue"; walk them from the first tab.
    qsizetype pos = recordString.indexOf(u'\t');
    while (pos >= 0) {
        const qsizetype keyEnd = recordString.indexOf(u'\t', pos + 1);
        if (keyEnd < 0)
            return QString();
        const qsizetype valueEnd = recordString.indexOf(u'\t', keyEnd + 1);
        // The key lies between two tabs and its value runs to the next tab. In
        // "\tztm\tA\tflh\tI24\t" the key "flh" yields "I24"; the last field would read as empty
        // without the closing tab.
        if (recordString.mid(pos + 1, keyEnd - pos - 1) == key)
            return valueEnd < 0 ? QString() : trimAll(recordString.mid(keyEnd + 1, valueEnd - keyEnd - 1));
        pos = valueEnd;
    }
    return QString();
}

bool shouldUpload(bool remoteTicked, bool internetTicked, bool serviceLoginValid, const QString &recordNow,
                  const QString &fetchedSnapshot)
{
    // Uploads only when either option is ticked, the service login is valid, and the record string
    // differs from the one taken when the record was fetched.
    return (remoteTicked || internetTicked) && serviceLoginValid && recordNow != fetchedSnapshot;
}

}  // namespace bookrules

namespace {

std::mutex g_uploaderMutex;
std::shared_ptr<BookUploader> &uploaderSlot()
{
    static std::shared_ptr<BookUploader> slot = std::make_shared<SoapBookUploader>();
    return slot;
}
}  // namespace

std::shared_ptr<BookUploader> bookUploader()
{
    std::lock_guard<std::mutex> lock(g_uploaderMutex);
    return uploaderSlot();
}

void setBookUploader(std::shared_ptr<BookUploader> uploader)
{
    std::lock_guard<std::mutex> lock(g_uploaderMutex);
    // A null argument puts a new SOAP uploader back, so bookUploader never returns null.
    uploaderSlot() = uploader ? std::move(uploader) : std::make_shared<SoapBookUploader>();
}
