#include "commonpack/dbclient.h"

#include "commonpack/dbbound.h"
#include "commonpack/dbclient_backends.h"
#include "commonpack/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QStringDecoder>
#include <QTime>
#include <cmath>
#include <cstring>
#include <functional>

DbError::DbError(const QString &text, int nativeCode, Kind kind)
    : std::runtime_error(text.toStdString()), m_text(text), m_code(nativeCode), m_kind(kind)
{
}

QString dbErrorText(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        return db->text();
    return QString::fromUtf8(e.what());
}

bool dbLockConflict(const std::exception &e)
{
    const auto *db = dynamic_cast<const DbError *>(&e);
    return db && db->isLockConflict();
}

bool dbConnectionLost(const QString &errorText)
{
    return errorText.contains(QLatin1String("not connected"), Qt::CaseInsensitive)
        || errorText.contains(QLatin1String("lost connection to mysql"), Qt::CaseInsensitive);
}

QString textFromServer(const char *utf8, qsizetype size)
{
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    if (size < 3 || std::memcmp(utf8, kMark, 3) != 0)
        return QString::fromUtf8(utf8, size);
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(utf8, size));
}

QString textFromServer(const char *utf8)
{
    return utf8 ? textFromServer(utf8, qstrlen(utf8)) : QString();
}

std::shared_ptr<DbConnection> dbOpen(const DbConnectParams &params)
{
    if (params.type != QLatin1String("MySql") && params.type != QLatin1String("MsSqlServer"))
        throw DbError(QStringLiteral("Unsupported database server type: %1").arg(params.type));
    return dbbound::open(params, [](const DbConnectParams &p) {
        return p.type == QLatin1String("MySql") ? dbclient_detail::openMySql(p) : dbclient_detail::openMsSql(p);
    });
}

namespace {

enum class Dialect { MySql, MsSql };

// Walks the statement text and calls marker(i) for the i-th %s that stands
// outside literals, quoted names and comments; "%%" there becomes "%".
// Returns the rewritten text and sets count to the number of markers seen.
QString substituteMarkers(const QString &sql, Dialect dialect, const std::function<QString(int)> &marker,
                          int &count)
{
    QString out;
    out.reserve(sql.size() + 16);
    count = 0;
    const int n = sql.size();
    int i = 0;
    auto copyUntilLineEnd = [&]() {
        while (i < n && sql[i] != u'\n')
            out.append(sql[i++]);
    };
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'\'' || c == u'"' || (dialect == Dialect::MySql && c == u'`')) {
            // Quoted literal or name: copied as it stands up to its closing quote.
            const bool backslashEscapes = dialect == Dialect::MySql && c != u'`';
            out.append(sql[i++]);
            while (i < n) {
                const QChar d = sql[i];
                out.append(d);
                ++i;
                if (backslashEscapes && d == u'\\' && i < n) {
                    out.append(sql[i++]);
                } else if (d == c) {
                    break;   // a doubled quote reopens the literal on the next turn
                }
            }
        } else if (dialect == Dialect::MsSql && c == u'[') {
            out.append(sql[i++]);
            while (i < n) {
                const QChar d = sql[i++];
                out.append(d);
                if (d == u']') {
                    if (i < n && sql[i] == u']') {
                        out.append(sql[i++]);
                        continue;
                    }
                    break;
                }
            }
        } else if (c == u'/' && next == u'*') {
            const int end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const int stop = end < 0 ? n : end + 2;
            out.append(QStringView(sql).mid(i, stop - i));
            i = stop;
        } else if (c == u'-' && next == u'-'
                   && (dialect == Dialect::MsSql || i + 2 >= n || sql[i + 2].isSpace()
                       || sql[i + 2].unicode() < 32)) {
            copyUntilLineEnd();
        } else if (dialect == Dialect::MySql && c == u'#') {
            copyUntilLineEnd();
        } else if (c == u'%' && next == u's') {
            out.append(marker(count++));
            i += 2;
        } else if (c == u'%' && next == u'%') {
            out.append(u'%');
            i += 2;
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

void checkCount(int markers, int values)
{
    if (markers != values)
        throw DbError(QStringLiteral("The statement has %1 parameter markers but %2 values were given")
                          .arg(markers)
                          .arg(values));
}

// A date that the ISO form yyyy-MM-dd writes as the server reads it.
bool isWritableDate(const QDate &d)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999;
}

// Text as N'...' with quotes doubled. Two characters cannot stand inside the
// literal: a NUL cannot travel in the statement text, and the server drops a
// backslash together with a line break right after it (its line continuation
// inside string literals). A NUL, and a line break (line feed or carriage
// return) that follows a backslash, are therefore spliced in as NCHAR(n)
// between the literal's pieces; every other line break stays inside the
// literal, so that a long text of many lines stays one literal. The first
// piece is cast to nvarchar(max), so that the joined text is never cut to 4000
// characters.
QString textLiteral(const QString &text)
{
    QStringList parts;
    QString piece;
    const auto closePiece = [&]() {
        piece.replace(u'\'', QStringLiteral("''"));
        parts << QStringLiteral("N'") + piece + u'\'';
        piece.clear();
    };
    for (const QChar c : text) {
        const bool lineBreak = c == u'\n' || c == u'\r';
        if (c == u'\0' || (lineBreak && piece.endsWith(u'\\'))) {
            closePiece();
            parts << QStringLiteral("NCHAR(%1)").arg(c.unicode());
        } else {
            piece.append(c);
        }
    }
    closePiece();
    if (parts.size() == 1)
        return parts.first();
    parts.first() = QStringLiteral("CAST(") + parts.first() + QStringLiteral(" AS nvarchar(max))");
    return u'(' + parts.join(u'+') + u')';
}

} // namespace

namespace dbquote {

QString identifier(const QString &serverType, const QString &name)
{
    if (serverType == QLatin1String("MsSqlServer")) {
        QString n = name;
        n.replace(u']', QStringLiteral("]]"));
        return u'[' + n + u']';
    }
    QString n = name;
    n.replace(u'`', QStringLiteral("``"));
    return u'`' + n + u'`';
}

QString mssqlLiteral(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    const int type = value.metaType().id();
    if (type == qMetaTypeId<Decimal>())
        return value.value<Decimal>().toString();
    switch (type) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            throw DbError(QStringLiteral("数值无效（不是有限的数），不能写入数据库"));
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (!isWritableDate(d))
            throw DbError(QStringLiteral("日期值无效，不能写入数据库"));
        return QStringLiteral("N'%1T00:00:00'").arg(d.toString(QStringLiteral("yyyy-MM-dd")));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid() || !isWritableDate(dt.date()))
            throw DbError(QStringLiteral("日期时间值无效，不能写入数据库"));
        const QString fmt = dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                             : QStringLiteral("yyyy-MM-ddTHH:mm:ss");
        return QStringLiteral("N'%1'").arg(dt.toString(fmt));
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        if (!t.isValid())
            throw DbError(QStringLiteral("时间值无效，不能写入数据库"));
        return QStringLiteral("N'%1'").arg(t.toString(QStringLiteral("HH:mm:ss")));
    }
    default:
        break;
    }
    return textLiteral(value.toString());
}

QString mysqlPlaceholders(const QString &sql, int valueCount)
{
    if (valueCount == 0)
        return sql;
    int count = 0;
    const QString out = substituteMarkers(sql, Dialect::MySql, [](int) { return QStringLiteral("?"); }, count);
    checkCount(count, valueCount);
    return out;
}

QString mssqlRenderStatement(const QString &sql, const QVariantList &values)
{
    if (values.isEmpty())
        return sql;
    int count = 0;
    const QString out = substituteMarkers(
        sql, Dialect::MsSql,
        [&values](int i) { return i < values.size() ? mssqlLiteral(values.at(i)) : QString(); }, count);
    checkCount(count, values.size());
    return out;
}

} // namespace dbquote
