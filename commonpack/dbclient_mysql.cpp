// MySQL / MariaDB back end over MariaDB Connector/C.
//
// Sessions: utf8mb4, READ COMMITTED, automatic commit off, the server's SQL
// mode untouched, connect and read/write time-outs from the parameters (a
// read or write that times out reads as a lost connection), the lock waits
// (innodb_lock_wait_timeout for rows, lock_wait_timeout for table locks) from
// the parameters, lowered for bounded work by setLockWait.
// Statements without values go through the text protocol unchanged; with
// values they are prepared and the values bound, so no value ever becomes
// part of the statement text. A connection keeps the prepared handle of each
// statement text (the most recently used kMaxStatements of them) and binds
// new values per execution, so a statement costs one round trip after its
// first use; the handles go with the connection and after a lost connection.
#include "commonpack/dbclient_backends.h"
#include "commonpack/decimal.h"
#include "commonpack/dbsession.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <sys/socket.h>

namespace {

constexpr unsigned kErConnectionKilled = 1927;   // MariaDB: "Connection was killed"
constexpr unsigned kErClientInactivity = 4031;   // MySQL 8: disconnected after wait_timeout
// Values longer than this (256 KiB) in string, blob or decimal form are streamed with
// mysql_stmt_send_long_data instead of travelling inside the execute packet.
constexpr qsizetype kLongDataThreshold = 256 * 1024;
// Prepared handles kept per connection: more than the distinct statements of
// any one desk operation or page, far below the server's max_prepared_stmt_count.
constexpr int kMaxStatements = 100;
// Piece size for streamed values: a 2.5 MiB value goes as 1 MiB, 1 MiB and 0.5 MiB.
constexpr qsizetype kLongDataChunk = 1024 * 1024;

// Checks whether the trimmed text starts with SELECT followed by a space or a newline, ignoring
// case: '  select * from t' trims and upper-cases to 'SELECT ' and matches. runPrepared uses it
// only to decide whether a changed column layout may be retried.
bool isSelect(const QByteArray &text)
{
    return text.trimmed().left(7).toUpper() == "SELECT " || text.trimmed().left(7).toUpper() == "SELECT\n";
}

// Error codes after which the session counts as gone: the server went away or was lost, the
// connection was killed, or the server dropped it for inactivity. fail() and executeScript() mark
// the session lost on these.
bool isLostConnection(unsigned code)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == 2055 /* CR_SERVER_LOST_EXTENDED */
        || code == kErConnectionKilled || code == kErClientInactivity;
}

// Lock wait time-outs and deadlocks are reported as LockConflict, so callers can tell them from
// other errors; every other code is Other.
DbError::Kind kindOf(unsigned code)
{
    return code == ER_LOCK_WAIT_TIMEOUT || code == ER_LOCK_DEADLOCK ? DbError::Kind::LockConflict
                                                                     : DbError::Kind::Other;
}

// The session shared by a connection and its cursors.
struct Session {
    // The client handle, null before mysql_init succeeds and after shut(). MyConnection and every
    // MyCursor hold the same Session, so closing the connection also ends its cursors' use of it.
    MYSQL *mysql = nullptr;
    // Set by shut(); together with lost, it makes ensureUsable() refuse every further call.
    bool closed = false;
    // Set when a lost-connection code is seen; lostText then holds the message that ensureUsable()
    // rethrows for each later call.
    bool lost = false;
    QString lostText;
    qint64 valueLimit = -1;   // maxValueBytes(), once asked
    qint64 serverStart = -1;  // sessionMark(), once asked
    // The connection's socket, for interrupt() from another thread; -1 once
    // the connection is closed.
    std::atomic<int> socket{-1};
    // The lock waits in seconds: the parameters', the one the next statement
    // wants, and the one the session has.
    int lockWaitOwn = kLockWaitSeconds;
    int lockWaitWanted = kLockWaitSeconds;
    // Kept equal to what the last successful SET sent, so applyLockWait() issues a SET only when
    // setLockWait() has asked for a different value.
    int lockWaitSet = kLockWaitSeconds;
    // Whether the server takes a lock wait of 0 (MariaDB from 10.3 on).
    bool noWaitTaken = false;

    // Prepared statements by their text (with "?" placeholders); lastUse
    // orders them for eviction.
    struct Prepared {
        MYSQL_STMT *stmt = nullptr;
        quint64 lastUse = 0;
    };
    // Keyed by the UTF-8 text actually prepared; it holds at most kMaxStatements entries, and the
    // one with the smallest lastUse leaves first.
    QHash<QByteArray, Prepared> statements;
    // Increasing stamp written into lastUse on each prepare or reuse; a larger stamp means a more
    // recent use.
    quint64 useCounter = 0;

    // Runs when the last owner, the connection or a cursor, lets go, closing the handles and the
    // client connection.
    ~Session() { shut(); }

    // A second call finds mysql null and only sets the flags again. The socket is cleared first so
    // that interrupt() on another thread stops using the descriptor before mysql_close releases
    // it. Statement handles are closed before the connection they belong to.
    void shut()
    {
        socket = -1;
        dropStatements();
        if (mysql) {
            mysql_close(mysql);
            mysql = nullptr;
        }
        closed = true;
    }

    // Closes every kept handle; used after a lost connection, before a USE or a script, and by
    // shut().
    void dropStatements()
    {
        for (const Prepared &p : std::as_const(statements))
            mysql_stmt_close(p.stmt);
        statements.clear();
    }

    // Closes and forgets one handle; does nothing when the text has none, as after a lost
    // connection has already dropped them all.
    void dropStatement(const QByteArray &text)
    {
        const auto it = statements.find(text);
        if (it == statements.end())
            return;
        mysql_stmt_close(it->stmt);
        statements.erase(it);
    }

    // The statement's prepared handle: the kept one, or a new one (fresh set).
    MYSQL_STMT *statement(const QByteArray &text, bool *fresh)
    {
        // A hit only refreshes the stamp and costs no round trip.
        const auto it = statements.find(text);
        if (it != statements.end()) {
            it->lastUse = ++useCounter;
            *fresh = false;
            return it->stmt;
        }
        *fresh = true;
        // At the limit, the least recently used handle is found by a linear scan and closed before
        // the new one is prepared, so the map never holds more than kMaxStatements. The eviction
        // stands even if the new prepare then fails.
        if (statements.size() >= kMaxStatements) {
            auto oldest = statements.begin();
            for (auto i = statements.begin(); i != statements.end(); ++i)
                if (i->lastUse < oldest->lastUse)
                    oldest = i;
            mysql_stmt_close(oldest->stmt);
            statements.erase(oldest);
        }
        // When mysql_stmt_init fails, its reason is on the connection handle, hence
        // failConnection().
        MYSQL_STMT *stmt = mysql_stmt_init(mysql);
        if (!stmt)
            failConnection();
        // A prepare error is read from the statement and copied, and the handle is closed before
        // fail() throws, so a failed prepare is never kept.
        if (mysql_stmt_prepare(stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
            const unsigned code = mysql_stmt_errno(stmt);
            const QByteArray message = mysql_stmt_error(stmt);
            mysql_stmt_close(stmt);
            fail(code, message.constData());
        }
        // Only a successfully prepared handle enters the map, stamped as the most recent use.
        statements.insert(text, Prepared{stmt, ++useCounter});
        return stmt;
    }

    // Turns a client error into a DbError with its code and kind. For a lost connection the
    // message gets a fixed prefix and is remembered for ensureUsable().
    [[noreturn]] void fail(unsigned code, const char *message)
    {
        QString text = textFromServer(message);
        if (isLostConnection(code)) {
            lost = true;
            text = QStringLiteral("Lost connection to MySQL server: ") + text;
            lostText = text;
            // The server's side of every handle is gone with the session.
            dropStatements();
        }
        throw DbError(text, int(code), kindOf(code));
    }

    [[noreturn]] void failConnection() { fail(mysql_errno(mysql), mysql_error(mysql)); }
    [[noreturn]] void failStatement(MYSQL_STMT *stmt)
    {
        // The text is copied first: a lost connection closes the handle.
        const QByteArray message = mysql_stmt_error(stmt);
        fail(mysql_stmt_errno(stmt), message.constData());
    }

    // Checked at the start of each operation. A closed session throws without an error code; a
    // lost one rethrows the remembered message as CR_SERVER_LOST without touching the network.
    void ensureUsable() const
    {
        if (closed || !mysql)
            throw DbError(QStringLiteral("MySQL connection is closed"));
        if (lost)
            throw DbError(lostText, CR_SERVER_LOST);
    }

    // Runs one statement over the text protocol; the caller must read any result it produces
    // before the next command.
    void query(const QByteArray &sql)
    {
        ensureUsable();
        if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            failConnection();
    }

    // One SET changes both the row and the table lock wait. lockWaitSet is updated only after the
    // SET succeeded, so after a failure the next applyLockWait() tries again.
    void setLockWaits(int seconds)
    {
        const QByteArray n = QByteArray::number(seconds);
        query("SET SESSION innodb_lock_wait_timeout = " + n + ", lock_wait_timeout = " + n);
        lockWaitSet = seconds;
    }

    // The lock wait that the next statement wants, before it runs.
    void applyLockWait()
    {
        // Called by each cursor execution before its statement, so a changed wait costs one extra
        // round trip once, and an unchanged wait costs none.
        if (lockWaitWanted != lockWaitSet)
            setLockWaits(lockWaitWanted);
    }
};

// A zero date gives an invalid QDateTime, which timeValue turns into a null value. second_part
// holds microseconds, and dividing by 1000 gives milliseconds, so 123456 becomes 123 ms.
QDateTime toDateTime(const MYSQL_TIME &t)
{
    if (t.year == 0 && t.month == 0 && t.day == 0)
        return QDateTime();
    return QDateTime(QDate(int(t.year), int(t.month), int(t.day)),
                     QTime(int(t.hour), int(t.minute), int(t.second), int(t.second_part / 1000)));
}

// decimals: the column's fractional-second digits, as the text protocol
// writes them for a TIME value (more than 6: as many as the value needs).
QVariant timeValue(enum_field_types type, const MYSQL_TIME &t, unsigned decimals)
{
    // Zero dates read as null.
    if (type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE) {
        if (t.year == 0 && t.month == 0 && t.day == 0)
            return QVariant();
        return QDate(int(t.year), int(t.month), int(t.day));
    }
    if (type == MYSQL_TYPE_TIME) {
        // Hours include whole days, since the binary protocol splits long intervals into days and
        // hours: day 1, hour 2 prints as '26'.
        QString s = QStringLiteral("%1:%2:%3")
                        .arg(t.hour + t.day * 24, 2, 10, QChar(u'0'))
                        .arg(t.minute, 2, 10, QChar(u'0'))
                        .arg(t.second, 2, 10, QChar(u'0'));
        // With decimals 3 and second_part 123456, the six-digit '123456' is cut to '123'. With
        // more than 6 declared digits, six are shown only when the fraction is non-zero.
        const unsigned places = decimals <= 6 ? decimals : (t.second_part ? 6 : 0);
        if (places > 0)
            s += u'.' + QStringLiteral("%1").arg(qulonglong(t.second_part), 6, 10, QChar(u'0')).left(int(places));
        // A negative TIME gets a leading minus sign.
        return t.neg ? u'-' + s : s;
    }
    const QDateTime dt = toDateTime(t);
    return dt.isValid() ? QVariant(dt) : QVariant();
}

// A column value that arrived as bytes (text protocol, or a string-like column
// of the binary protocol) turned into its typed form.
QVariant fromBytes(enum_field_types type, unsigned charsetnr, const char *data, unsigned long len)
{
    // Copies the bytes, so the result no longer depends on the client's row buffer once the next
    // row is fetched.
    const QByteArray raw(data, qsizetype(len));
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: {
        bool ok = false;
        // A value that does not fit qint64, such as an unsigned BIGINT above the signed maximum,
        // fails the parse and comes back as its text.
        const qint64 v = raw.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant(QString::fromLatin1(raw));
    }
    case MYSQL_TYPE_BIT: {
        // BIT bytes are read most significant first: the two bytes 0x01 0x02 give 258.
        qint64 v = 0;
        for (char c : raw)
            v = (v << 8) | static_cast<unsigned char>(c);
        return v;
    }
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
        // A decimal that Decimal::parse rejects is kept as text rather than losing digits.
        const auto d = Decimal::parse(QString::fromLatin1(raw));
        return d ? QVariant::fromValue(*d) : QVariant(QString::fromLatin1(raw));
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return raw.toDouble();
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: {
        // Only the first 10 characters are read; a zero date such as '0000-00-00' is invalid and
        // becomes null.
        const QDate d = QDate::fromString(QString::fromLatin1(raw.left(10)), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: {
        const QString s = QString::fromLatin1(raw);
        const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (!d.isValid())
            return QVariant();
        // The time is the 8 characters after the separator. A fraction starting at index 19 is
        // read to milliseconds: '.5' gives '5', padded to '500', so 500 ms; '.123456' gives '123'.
        QTime t = QTime::fromString(s.mid(11, 8), QStringLiteral("HH:mm:ss"));
        if (s.size() > 20 && s[19] == u'.')
            t = t.addMSecs(s.mid(20, 3).leftJustified(3, u'0').toInt());
        return QDateTime(d, t);
    }
    case MYSQL_TYPE_TIME:
        // TIME stays text because it can exceed 24 hours or be negative, which QTime cannot hold.
        return QString::fromLatin1(raw);
    default:
        break;
    }
    if (charsetnr == 63)
        return raw;   // binary: BLOB, BINARY, VARBINARY
    return textFromServer(raw.constData(), raw.size());
}

// Runs one statement per execute() and buffers its output: column names in m_names, converted rows
// in m_rows and the count in m_rowcount. It shares the Session with its connection, so kept
// prepared handles and lock-wait state are common to all cursors of that connection.
class MyCursor : public dbclient_detail::BufferedCursor {
public:
    explicit MyCursor(std::shared_ptr<Session> s) : m_s(std::move(s)) {}
    ~MyCursor() override { close(); }
    QString serverType() const override { return QStringLiteral("MySql"); }

    // The session is checked and its lock wait brought up to date before either path, so a closed
    // or lost connection fails without a round trip.
    void execute(const QString &sql, const QVariantList &values) override
    {
        beginExecute();
        m_s->ensureUsable();
        m_s->applyLockWait();
        if (values.isEmpty())
            runText(sql);
        else
            runPrepared(dbquote::mysqlPlaceholders(sql, int(values.size())), values);
    }

private:
    void runText(const QString &sql)
    {
        MYSQL *m = m_s->mysql;
        // Kept statements belong to the database they were prepared in.
        static const QRegularExpression use(QStringLiteral("^\\s*USE\\b"), QRegularExpression::CaseInsensitiveOption);
        // A USE switches the default database, so every kept handle is closed before the statement
        // runs.
        if (use.match(sql).hasMatch())
            m_s->dropStatements();
        m_s->query(sql.toUtf8());
        // The connection runs with multi results, so every result set is read. Only the first one
        // supplies rows or an affected-row count; later ones are freed unread.
        bool first = true;
        for (;;) {
            // A null result while the statement has columns means the store itself failed, which
            // is raised as a connection error.
            MYSQL_RES *res = mysql_store_result(m);
            if (res) {
                if (first)
                    readResult(res);
                mysql_free_result(res);
            } else if (mysql_field_count(m) != 0) {
                m_s->failConnection();
            } else if (first) {
                m_rowcount = qint64(mysql_affected_rows(m));
            }
            first = false;
            // mysql_next_result returns 0 when another result follows, -1 when none is left, and a
            // positive value on error.
            const int next = mysql_next_result(m);
            if (next > 0)
                m_s->failConnection();
            if (next != 0)
                break;
        }
    }

    // Takes the column names, converts each non-NULL cell with fromBytes using its column type and
    // character set, and sets the row count to the number of rows read.
    void readResult(MYSQL_RES *res)
    {
        const unsigned nf = mysql_num_fields(res);
        MYSQL_FIELD *fields = mysql_fetch_fields(res);
        for (unsigned i = 0; i < nf; ++i)
            m_names << textFromServer(fields[i].name, qsizetype(fields[i].name_length));
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            const unsigned long *lens = mysql_fetch_lengths(res);
            DbRow r;
            r.reserve(nf);
            for (unsigned i = 0; i < nf; ++i)
                r << (row[i] ? fromBytes(fields[i].type, fields[i].charsetnr, row[i], lens[i]) : QVariant());
            m_rows << r;
        }
        m_rowcount = m_rows.size();
    }

    // Leaves a kept handle ready for its next execution, or drops it when the
    // execution did not end normally.
    struct StmtRelease {
        Session *s;
        QByteArray text;
        MYSQL_STMT *stmt = nullptr;
        bool done = false;
        ~StmtRelease()
        {
            // A null stmt means no handle is held, for instance while a retry is preparing a new
            // one.
            if (!stmt)
                return;
            if (done)
                mysql_stmt_free_result(stmt);
            else
                s->dropStatement(text);   // no-op when a lost connection dropped them all
        }
    };

    // Binds each value into typed buffers, then prepares or reuses the handle, streams long
    // values, executes and reads the results. The binding arrays are sized once to n and never
    // grow, so the pointers stored in each MYSQL_BIND stay valid up to execution and across a
    // retry.
    void runPrepared(const QString &sql, const QVariantList &values)
    {
        const QByteArray text = sql.toUtf8();
        const qsizetype n = values.size();

        std::vector<MYSQL_BIND> binds(static_cast<size_t>(n));
        std::memset(binds.data(), 0, sizeof(MYSQL_BIND) * size_t(n));
        std::vector<QByteArray> bytes(static_cast<size_t>(n));
        std::vector<long long> ints(static_cast<size_t>(n));
        std::vector<double> doubles(static_cast<size_t>(n));
        std::vector<MYSQL_TIME> times(static_cast<size_t>(n));
        std::vector<unsigned long> lengths(static_cast<size_t>(n));
        std::vector<qsizetype> longData;
        for (qsizetype i = 0; i < n; ++i) {
            const QVariant &v = values.at(i);
            MYSQL_BIND &b = binds[size_t(i)];
            const int type = v.metaType().id();
            // An invalid or null QVariant binds as SQL NULL with no buffer.
            if (!v.isValid() || v.isNull()) {
                b.buffer_type = MYSQL_TYPE_NULL;
            } else if (type == qMetaTypeId<Decimal>()) {
                // Decimals travel as their decimal text, so no digit passes through a binary
                // floating type.
                bytes[size_t(i)] = v.value<Decimal>().toString().toLatin1();
                b.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            } else if (type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::LongLong
                       || type == QMetaType::Short || type == QMetaType::Long || type == QMetaType::Char
                       || type == QMetaType::SChar || type == QMetaType::UChar || type == QMetaType::UShort
                       || type == QMetaType::UInt) {
                // All signed and small integer types, and bool, widen to a 64-bit signed value.
                ints[size_t(i)] = v.toLongLong();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &ints[size_t(i)];
            } else if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
                // Unsigned 64-bit values keep their bits in the long long slot with is_unsigned
                // set, so values above LLONG_MAX reach the server unchanged.
                ints[size_t(i)] = static_cast<long long>(v.toULongLong());
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.is_unsigned = 1;
                b.buffer = &ints[size_t(i)];
            } else if (type == QMetaType::Double || type == QMetaType::Float) {
                doubles[size_t(i)] = v.toDouble();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &doubles[size_t(i)];
            } else if (type == QMetaType::QDate || type == QMetaType::QDateTime || type == QMetaType::QTime) {
                MYSQL_TIME &t = times[size_t(i)];
                std::memset(&t, 0, sizeof t);
                QDate d;
                QTime tm;
                if (type == QMetaType::QDate) {
                    d = v.toDate();
                    b.buffer_type = MYSQL_TYPE_DATE;
                    t.time_type = MYSQL_TIMESTAMP_DATE;
                } else if (type == QMetaType::QTime) {
                    tm = v.toTime();
                    b.buffer_type = MYSQL_TYPE_TIME;
                    t.time_type = MYSQL_TIMESTAMP_TIME;
                } else {
                    const QDateTime dt = v.toDateTime();
                    d = dt.date();
                    tm = dt.time();
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    t.time_type = MYSQL_TIMESTAMP_DATETIME;
                }
                if (d.isValid()) {
                    t.year = unsigned(d.year());
                    t.month = unsigned(d.month());
                    t.day = unsigned(d.day());
                }
                if (tm.isValid()) {
                    t.hour = unsigned(tm.hour());
                    t.minute = unsigned(tm.minute());
                    t.second = unsigned(tm.second());
                    // QTime keeps milliseconds and the server takes microseconds, so 123 ms
                    // becomes 123000.
                    t.second_part = static_cast<unsigned long>(tm.msec()) * 1000;
                }
                b.buffer = &t;
            } else if (type == QMetaType::QByteArray) {
                bytes[size_t(i)] = v.toByteArray();
                b.buffer_type = MYSQL_TYPE_BLOB;
            } else {
                // Any other type is sent as the UTF-8 form of toString().
                bytes[size_t(i)] = v.toString().toUtf8();
                b.buffer_type = MYSQL_TYPE_STRING;
            }
            // Only byte-carrying buffers get a length. Values above kLongDataThreshold get no
            // buffer at all and are streamed after binding.
            if (b.buffer_type == MYSQL_TYPE_BLOB || b.buffer_type == MYSQL_TYPE_STRING
                || b.buffer_type == MYSQL_TYPE_NEWDECIMAL) {
                QByteArray &buf = bytes[size_t(i)];
                if (buf.size() > kLongDataThreshold) {
                    // Large values go in pieces so that no single packet nears
                    // the server's max_allowed_packet.
                    longData.push_back(i);
                    b.buffer = nullptr;
                    b.buffer_length = 0;
                } else {
                    b.buffer = buf.data();
                    b.buffer_length = static_cast<unsigned long>(buf.size());
                    lengths[size_t(i)] = static_cast<unsigned long>(buf.size());
                    b.length = &lengths[size_t(i)];
                }
            }
        }
        // Declared before the attempts, so every exit, normal or by exception, passes through its
        // destructor.
        StmtRelease release{m_s.get(), text};
        MYSQL_STMT *stmt = nullptr;
        // At most two attempts: the second happens only after a kept handle was rejected on the
        // first.
        for (int attempt = 0;; ++attempt) {
            bool fresh = false;
            stmt = m_s->statement(text, &fresh);
            release.stmt = stmt;
            // A mismatch throws without marking the release done, so the handle is dropped on the
            // way out.
            if (qsizetype(mysql_stmt_param_count(stmt)) != n)
                throw DbError(QStringLiteral("The statement has %1 parameters but %2 values were given")
                                  .arg(mysql_stmt_param_count(stmt))
                                  .arg(n));
            // Binding is repeated on each attempt because a re-prepared handle has none of the
            // earlier binds. Long values are then streamed in kLongDataChunk pieces, between
            // mysql_stmt_bind_param and mysql_stmt_execute.
            if (mysql_stmt_bind_param(stmt, binds.data()) != 0)
                m_s->failStatement(stmt);
            for (qsizetype i : longData) {
                const QByteArray &buf = bytes[size_t(i)];
                for (qsizetype off = 0; off < buf.size(); off += kLongDataChunk) {
                    const qsizetype len = std::min(kLongDataChunk, buf.size() - off);
                    if (mysql_stmt_send_long_data(stmt, unsigned(i), buf.constData() + off,
                                                  static_cast<unsigned long>(len)) != 0)
                        m_s->failStatement(stmt);
                }
            }
            if (mysql_stmt_execute(stmt) == 0)
                break;
            // A kept handle that the server no longer knows, whose tables
            // changed beyond what the server re-prepares by itself, or whose
            // result columns changed (a table altered under "SELECT *"; only
            // a read is run twice so): it is prepared afresh and run once more.
            const unsigned code = mysql_stmt_errno(stmt);
            // A fresh handle that fails, or a second failure, is not retried.
            if (!fresh && attempt == 0
                && (code == ER_UNKNOWN_STMT_HANDLER || code == ER_NEED_REPREPARE
                    || (code == CR_NEW_STMT_METADATA && isSelect(text)))) {
                m_s->dropStatement(text);
                // The old handle is closed, so the guard holds nothing until statement() returns
                // the new one.
                release.stmt = nullptr;
                continue;
            }
            m_s->failStatement(stmt);
        }

        // No result metadata means the statement returned no rows. Because of CLIENT_FOUND_ROWS,
        // the affected count of an UPDATE is then the rows it matched.
        MYSQL_RES *meta = mysql_stmt_result_metadata(stmt);
        if (!meta) {
            m_rowcount = qint64(mysql_stmt_affected_rows(stmt));
            release.done = true;
            return;
        }
        // Frees the metadata on every exit, including a failed store or fetch.
        struct MetaGuard {
            MYSQL_RES *r;
            ~MetaGuard() { mysql_free_result(r); }
        } metaGuard{meta};
        // All rows are buffered on the client before they are converted.
        if (mysql_stmt_store_result(stmt) != 0)
            m_s->failStatement(stmt);
        readPrepared(stmt, meta);
        // Drain any further result sets (a called procedure's status).
        while (mysql_stmt_next_result(stmt) == 0) {
        }
        // Success is marked only after the rows and any further results are consumed, so the guard
        // frees the result instead of dropping the handle.
        release.done = true;
    }

    // Where a column's fetched value lands: the shared 64-bit integer, double or MYSQL_TIME slot,
    // or a separate fetch of the bytes per column.
    enum class Slot { Int, Double, Time, Bytes };

    // Binds one typed output slot per column, then fetches row by row into m_rows and sets the row
    // count.
    void readPrepared(MYSQL_STMT *stmt, MYSQL_RES *meta)
    {
        const unsigned nf = mysql_num_fields(meta);
        MYSQL_FIELD *fields = mysql_fetch_fields(meta);
        std::vector<MYSQL_BIND> rb(nf);
        std::memset(rb.data(), 0, sizeof(MYSQL_BIND) * nf);
        std::vector<Slot> kinds(nf);
        std::vector<long long> ints(nf);
        std::vector<double> doubles(nf);
        std::vector<MYSQL_TIME> times(nf);
        std::vector<unsigned long> lens(nf);
        std::vector<my_bool> nulls(nf), errs(nf);
        for (unsigned i = 0; i < nf; ++i) {
            m_names << textFromServer(fields[i].name, qsizetype(fields[i].name_length));
            MYSQL_BIND &b = rb[i];
            b.length = &lens[i];
            b.is_null = &nulls[i];
            b.error = &errs[i];
            switch (fields[i].type) {
            case MYSQL_TYPE_TINY:
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_INT24:
            case MYSQL_TYPE_LONGLONG:
            case MYSQL_TYPE_YEAR:
                kinds[i] = Slot::Int;
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &ints[i];
                // The column's UNSIGNED flag decides how the 64-bit slot is read back.
                b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
                break;
            case MYSQL_TYPE_FLOAT:
            case MYSQL_TYPE_DOUBLE:
                kinds[i] = Slot::Double;
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &doubles[i];
                break;
            case MYSQL_TYPE_DATE:
            case MYSQL_TYPE_NEWDATE:
            case MYSQL_TYPE_DATETIME:
            case MYSQL_TYPE_TIMESTAMP:
            case MYSQL_TYPE_TIME:
                kinds[i] = Slot::Time;
                // NEWDATE is fetched into a plain DATE buffer; timeValue still gets the column's
                // own type.
                b.buffer_type = fields[i].type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : fields[i].type;
                b.buffer = &times[i];
                break;
            default:
                // Strings, blobs, decimals, bits: the length first, then the bytes.
                kinds[i] = Slot::Bytes;
                b.buffer_type = MYSQL_TYPE_BLOB;
                // With a null buffer and zero length, mysql_stmt_fetch fills only lens[i] with the
                // value's full length; the bytes are then fetched per column at exactly that size.
                b.buffer = nullptr;
                b.buffer_length = 0;
                break;
            }
        }
        if (mysql_stmt_bind_result(stmt, rb.data()) != 0)
            m_s->failStatement(stmt);
        for (;;) {
            // Only 1 is treated as an error. Other non-zero codes, such as MYSQL_DATA_TRUNCATED
            // for byte columns bound with no buffer, fall through to the row conversion.
            const int rc = mysql_stmt_fetch(stmt);
            if (rc == MYSQL_NO_DATA)
                break;
            if (rc == 1)
                m_s->failStatement(stmt);
            DbRow r;
            r.reserve(nf);
            for (unsigned i = 0; i < nf; ++i) {
                if (nulls[i]) {
                    r << QVariant();
                    continue;
                }
                switch (kinds[i]) {
                case Slot::Int:
                    // An unsigned value above LLONG_MAX would turn negative as qint64, so it is
                    // returned as decimal text: 18446744073709551615 stays that string.
                    if (rb[i].is_unsigned && static_cast<unsigned long long>(ints[i]) > quint64(LLONG_MAX))
                        r << QString::number(static_cast<unsigned long long>(ints[i]));
                    else
                        r << qint64(ints[i]);
                    break;
                case Slot::Double:
                    r << doubles[i];
                    break;
                case Slot::Time:
                    r << timeValue(fields[i].type, times[i], fields[i].decimals);
                    break;
                case Slot::Bytes: {
                    // An empty value needs no fetch and converts from a zero-length buffer.
                    QByteArray buf(qsizetype(lens[i]), Qt::Uninitialized);
                    if (lens[i] > 0) {
                        MYSQL_BIND one;
                        std::memset(&one, 0, sizeof one);
                        unsigned long got = 0;
                        one.buffer_type = MYSQL_TYPE_BLOB;
                        one.buffer = buf.data();
                        one.buffer_length = lens[i];
                        one.length = &got;
                        // Reads the whole value, from offset 0, into a buffer exactly lens[i]
                        // long.
                        if (mysql_stmt_fetch_column(stmt, &one, i, 0) != 0)
                            m_s->failStatement(stmt);
                    }
                    r << fromBytes(fields[i].type, fields[i].charsetnr, buf.constData(), lens[i]);
                    break;
                }
                }
            }
            m_rows << r;
        }
        m_rowcount = m_rows.size();
    }

    std::shared_ptr<Session> m_s;
};

// Carries the connection-wide operations on the shared Session: cursors, commit, rollback,
// interruption, lock-wait requests, limits and scripts. m_multi records whether the session was
// opened with multi-statement support.
class MyConnection : public DbConnection {
public:
    MyConnection(std::shared_ptr<Session> s, bool multi) : m_s(std::move(s)), m_multi(multi) {}
    ~MyConnection() override { close(); }

    std::shared_ptr<DbCursor> cursor() override
    {
        m_s->ensureUsable();
        // Each cursor shares the session, which stays alive while the connection or any cursor
        // holds it.
        return std::make_shared<MyCursor>(m_s);
    }

    void commit() override
    {
        m_s->ensureUsable();
        // Automatic commit is off for the session, so work becomes durable only through this call.
        if (mysql_commit(m_s->mysql) != 0)
            m_s->failConnection();
    }

    void rollback() override
    {
        m_s->ensureUsable();
        if (mysql_rollback(m_s->mysql) != 0)
            m_s->failConnection();
    }

    // Shuts the session for every cursor as well; a cursor used afterwards throws from
    // ensureUsable().
    void close() override { m_s->shut(); }
    bool isOpen() const override { return !m_s->closed && !m_s->lost && m_s->mysql; }
    QString serverType() const override { return QStringLiteral("MySql"); }

    void interrupt() override
    {
        // The call's read or write returns at once; the client takes the
        // connection for lost (CR_SERVER_LOST).
        const int fd = m_s->socket;
        // Only reads the atomic descriptor; -1 after shut() or before connecting leaves nothing to
        // interrupt.
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

    void setLockWait(std::chrono::milliseconds wait) override
    {
        // Zero or a negative wait restores the parameters' wait; any other value is turned into
        // whole seconds. The server sees the change only with the next execute().
        m_s->lockWaitWanted = wait.count() <= 0
                                  ? m_s->lockWaitOwn
                                  : dbclient_detail::mysqlLockWaitSeconds(wait, m_s->lockWaitOwn, m_s->noWaitTaken);
    }

    qint64 maxValueBytes() override
    {
        // Read once per session and cached, so later calls cost no round trip.
        if (m_s->valueLimit >= 0)
            return m_s->valueLimit;
        m_s->query(QByteArrayLiteral("SELECT @@max_allowed_packet"));
        MYSQL_RES *res = mysql_store_result(m_s->mysql);
        if (!res)
            m_s->failConnection();
        MYSQL_ROW row = mysql_fetch_row(res);
        bool ok = false;
        // A missing row or a NULL value leaves ok false, which throws.
        const qint64 packet = row && row[0] ? QByteArray(row[0]).toLongLong(&ok) : 0;
        mysql_free_result(res);
        if (!ok)
            throw DbError(QStringLiteral("max_allowed_packet could not be read"));
        // Room is kept for the rest of the statement; a packet smaller than that room gives 0
        // rather than a negative limit.
        m_s->valueLimit = std::max<qint64>(0, packet - kStatementRoomBytes);
        return m_s->valueLimit;
    }

    DbSessionMark sessionMark() override
    {
        m_s->ensureUsable();
        if (m_s->serverStart < 0) {
            // The server start is read once and cached; the thread id is taken from the client on
            // every call.
            const bool mariaDb = QByteArray(mysql_get_server_info(m_s->mysql)).contains("MariaDB");
            m_s->serverStart = dbsession::readServerStart(*this, mariaDb);
        }
        return {qint64(mysql_thread_id(m_s->mysql)), QString(), m_s->serverStart};
    }

    QStringList executeScript(const QString &script) override
    {
        m_s->ensureUsable();
        MYSQL *m = m_s->mysql;
        m_s->dropStatements();   // a script may change the database in use
        // A connection opened without multi-statement support has it switched on just for the
        // script and off again afterwards, unless the connection was lost meanwhile.
        if (!m_multi)
            mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_ON);
        QStringList errors;
        // Counts statements from 1 and grows with each further result: if the second of three
        // statements fails, the first mysql_next_result returns an error and position becomes 2
        // before the report.
        int position = 1;
        // Records the error with its position. A lost-connection code marks the session lost as
        // fail() does, but nothing is thrown; the caller gets the list instead.
        auto report = [&]() {
            const unsigned code = mysql_errno(m);
            QString text = textFromServer(mysql_error(m));
            if (isLostConnection(code)) {
                m_s->lost = true;
                text = QStringLiteral("Lost connection to MySQL server: ") + text;
                m_s->lostText = text;
            }
            errors << QStringLiteral("第%1条语句: %2").arg(position).arg(text);
        };
        const QByteArray text = script.toUtf8();
        // If the first statement fails, mysql_real_query reports it at position 1.
        if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
            report();
        } else {
            for (;;) {
                // Each result set is freed unread; a script only collects errors.
                if (MYSQL_RES *res = mysql_store_result(m))
                    mysql_free_result(res);
                const int next = mysql_next_result(m);
                if (next == 0) {
                    ++position;
                    continue;
                }
                if (next > 0) {
                    // The server stops the batch at the first failing statement.
                    ++position;
                    report();
                }
                break;
            }
        }
        if (!m_multi && !m_s->lost && m_s->mysql)
            mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_OFF);
        return errors;
    }

private:
    std::shared_ptr<Session> m_s;
    bool m_multi;
};

} // namespace

namespace dbclient_detail {

// With own 30, a wait of 2950 ms plus 50 gives 3000, so 3 s; 2940 ms gives 2990, floored to 2 s.
// The result is clamped between 1, or 0 where the server takes a zero wait, and own, so a 400 ms
// wait gives 1 s, or 0 s on such a server.
int mysqlLockWaitSeconds(std::chrono::milliseconds wait, int own, bool noWaitTaken)
{
    // Rounded down: the server's wait is whole seconds, and rounding up
    // would let the last wait of bounded work run past what it has left.
    // The few milliseconds that the work's first statements take before
    // they meet a held row do not cost the clerk a whole second of waiting.
    constexpr std::chrono::milliseconds kShortBy{50};
    const qint64 seconds = std::chrono::floor<std::chrono::seconds>(wait + kShortBy).count();
    return int(std::clamp<qint64>(seconds, noWaitTaken ? 0 : 1, own));
}

std::shared_ptr<DbConnection> openMySql(const DbConnectParams &params)
{
    bool ok = false;
    // The port text is trimmed; an empty or non-numeric value, or one above 65535, throws before
    // any connection attempt.
    const uint port = params.port.trimmed().toUInt(&ok);
    if (!ok || port > 65535)
        throw DbError(QStringLiteral("Invalid port number: '%1'").arg(params.port));

    auto s = std::make_shared<Session>();
    s->mysql = mysql_init(nullptr);
    if (!s->mysql)
        throw DbError(QStringLiteral("MySQL client could not be initialised"));
    // The connect time-out is at least one second. Read and write time-outs are set only for
    // positive values, leaving the client's defaults otherwise.
    unsigned int timeout = unsigned(std::max(1, params.connectTimeoutSeconds));
    mysql_options(s->mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (params.readWriteTimeoutSeconds > 0) {
        unsigned int rw = unsigned(params.readWriteTimeoutSeconds);
        mysql_options(s->mysql, MYSQL_OPT_READ_TIMEOUT, &rw);
        mysql_options(s->mysql, MYSQL_OPT_WRITE_TIMEOUT, &rw);
    }
    mysql_options(s->mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    my_bool reconnect = 0;
    // Automatic reconnect is off, so a lost connection stays lost and is reported, rather than
    // going on in a new session without its transaction, session settings and prepared handles.
    mysql_options(s->mysql, MYSQL_OPT_RECONNECT, &reconnect);

    // FOUND_ROWS: an UPDATE reports the rows it matched, so that a write that
    // must hit exactly one row can be checked the same way on both servers.
    unsigned long flags = CLIENT_FOUND_ROWS | CLIENT_MULTI_RESULTS;
    if (params.multiStatements)
        flags |= CLIENT_MULTI_STATEMENTS;
    const QByteArray host = params.host.toUtf8();
    const QByteArray user = params.user.toUtf8();
    const QByteArray pwd = params.password.toUtf8();
    const QByteArray db = params.database.toUtf8();
    // An empty database name connects with no default database.
    if (!mysql_real_connect(s->mysql, host.constData(), user.constData(), pwd.constData(),
                            db.isEmpty() ? nullptr : db.constData(), port, nullptr, flags)) {
        const unsigned code = mysql_errno(s->mysql);
        const QString text = textFromServer(mysql_error(s->mysql));
        // The code and message are read before shut() closes the handle that holds them.
        s->shut();
        throw DbError(text, int(code));
    }
    if (mysql_autocommit(s->mysql, 0) != 0)
        s->failConnection();
    // The socket is recorded only once the connection is up, so an earlier interrupt() finds -1
    // and does nothing.
    s->socket = int(mysql_get_socket(s->mysql));
    s->query(QByteArrayLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    // noWaitTaken depends on the server's reported name and its numeric version.
    s->noWaitTaken = QByteArray(mysql_get_server_info(s->mysql)).contains("MariaDB")
                     && mysql_get_server_version(s->mysql) >= 100300;
    // The own and the wanted wait both start at the parameter, at least 1 s; setLockWaits sends it
    // and records it as set, so the first execute() needs no SET.
    s->lockWaitOwn = s->lockWaitWanted = std::max(1, params.lockWaitSeconds);
    s->setLockWaits(s->lockWaitOwn);
    return std::make_shared<MyConnection>(s, params.multiStatements);
}

} // namespace dbclient_detail
