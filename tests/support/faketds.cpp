/*
 * A fake TDS server for tests: it listens on a loopback port chosen by the system and serves one
 * client connection at a time on its own thread. It reads each message packet by packet, records
 * the text of every batch, and answers from the rule's Reply with an error, typed rows, text rows
 * or a bare done. Login gets an acknowledgement or the configured error, and attention gets an
 * acknowledged cancel. The destructor sets the stop flag and shuts down both sockets to wake the
 * thread before joining it, and batches() copies the log under the mutex the thread appends under.
 */
#include "faketds.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Packet types of the protocol.
constexpr char kBatch = 0x01;
// Every packet this server sends has this type, whatever message it answers.
constexpr char kReply = 0x04;
constexpr char kAttention = 0x06;
constexpr char kLogin = 0x10;

// Little-endian, low byte first: 0x1234 goes out as 0x34, 0x12.
void putU16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff)).append(char(v >> 8));
}

// Low half first, so the four bytes are little-endian as a whole: 0x00010002 becomes 02 00 01 00.
void putU32(QByteArray &b, quint32 v)
{
    putU16(b, quint16(v & 0xffff));
    putU16(b, quint16(v >> 16));
}

// The raw UTF-16 code units in the host's byte order. size() counts code units, so "ab" gives 4
// bytes.
QByteArray ucs2(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// A one-byte counted text (B_VARCHAR).
void putShortText(QByteArray &b, const QString &s)
{
    // The count byte is the number of UTF-16 code units, not bytes.
    b.append(char(s.size())).append(ucs2(s));
}

// A DONE token of 9 bytes: marker, status, command, row count. The callers use 0x0010 after rows,
// 0x0002 after an error token, and 0x0020 for an attention.
QByteArray done(quint16 status, quint32 rows = 0)
{
    QByteArray b;
    b.append(char(0xfd));
    putU16(b, status);
    putU16(b, 0);      // current command
    putU32(b, rows);   // row count
    return b;
}

// A result of one nvarchar column "v" (TDS 7.0: no collation), its rows and
// their count.
QByteArray textRows(const QStringList &rows)
{
    // Each row is a row token, a 2-byte byte length and the text: "ab" becomes d1 04 00 followed
    // by 4 bytes.
    QByteArray b;
    b.append(char(0x81));   // column descriptions
    putU16(b, 1);
    putU16(b, 0);           // user type
    putU16(b, 0x0001);      // flags: nullable
    b.append(char(0xe7));   // nvarchar
    putU16(b, 200);         // its size in bytes
    putShortText(b, QStringLiteral("v"));
    for (const QString &row : rows) {
        b.append(char(0xd1));
        putU16(b, quint16(row.size() * 2));
        b.append(ucs2(row));
    }
    return b + done(0x0010, quint32(rows.size()));   // the count is valid
}

// A result of typed columns (TDS 7.0), its rows and their count. A nullable
// int or bit goes as the server sends one (INTN, BITN, with a length byte
// before each value), a column that is not as the fixed type.
QByteArray typedRows(const QList<FakeTdsColumn> &columns, const QList<QVariantList> &rows)
{
    using Type = FakeTdsColumn::Type;
    QByteArray b;
    b.append(char(0x81));   // column descriptions
    putU16(b, quint16(columns.size()));
    for (const FakeTdsColumn &c : columns) {
        putU16(b, 0);                                // user type
        putU16(b, c.nullable ? 0x0001 : 0x0000);     // flags
        switch (c.type) {
        case Type::NVarChar:
            b.append(char(0xe7));
            putU16(b, quint16(c.length * 2));        // its size in bytes
            break;
        case Type::Int:
            if (c.nullable)
                b.append(char(0x26)).append(char(4));   // INTN of 4 bytes
            else
                b.append(char(0x38));                   // INT4
            break;
        case Type::Bit:
            if (c.nullable)
                b.append(char(0x68)).append(char(1));   // BITN
            else
                b.append(char(0x32));                   // BIT
            break;
        }
        putShortText(b, c.name);
    }
    // Values go in column order. QList::value gives an invalid QVariant past the end of a short
    // row, so missing values are treated as null.
    for (const QVariantList &row : rows) {
        b.append(char(0xd1));
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const FakeTdsColumn &c = columns.at(i);
            const QVariant v = row.value(i);
            const bool null = !v.isValid() || v.isNull();
            switch (c.type) {
            case Type::NVarChar:
                if (null) {
                    // A length of 0xffff marks a null nvarchar.
                    putU16(b, 0xffff);
                } else {
                    const QString text = v.toString();
                    putU16(b, quint16(text.size() * 2));
                    b.append(ucs2(text));
                }
                break;
            case Type::Int:
                // The length byte of a nullable int is 0 for null and 4 for a value.
                if (c.nullable)
                    b.append(char(null ? 0 : 4));
                if (!null)
                    putU32(b, quint32(qint32(v.toLongLong())));
                break;
            case Type::Bit:
                if (c.nullable)
                    b.append(char(null ? 0 : 1));
                if (!null)
                    b.append(char(v.toBool() ? 1 : 0));
                break;
            }
        }
    }
    return b + done(0x0010, quint32(rows.size()));   // the count is valid
}

// An ERROR token: number, state, class, message with its count of code units, server name, an
// empty procedure name and line. The 2-byte prefix counts the body in bytes.
QByteArray error(const FakeTdsServer::Reply &reply)
{
    QByteArray body;
    putU32(body, quint32(reply.error));
    body.append(char(1));    // state
    body.append(char(16));   // class: an error the statement raised
    putU16(body, quint16(reply.text.size()));
    body.append(ucs2(reply.text));
    putShortText(body, QStringLiteral("FAKE"));
    putShortText(body, QString());
    putU16(body, 1);   // line
    QByteArray b;
    b.append(char(0xaa));
    putU16(b, quint16(body.size()));
    return b + body;
}

// A LOGINACK token whose 2-byte prefix counts the bytes of the body after it.
QByteArray loginAck()
{
    QByteArray body;
    body.append(char(1));                            // interface: T-SQL
    body.append("\x07\x00\x00\x00", 4);              // TDS 7.0
    putShortText(body, QStringLiteral("Microsoft SQL Server"));
    body.append("\x07\x00\x06\x23", 4);              // server version
    QByteArray b;
    b.append(char(0xad));
    putU16(b, quint16(body.size()));
    return b + body;
}

// Loops because recv may return fewer bytes than asked. It gives false when the peer closes (0) or
// on an error.
bool readAll(int fd, char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size_t(size), 0);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// One message: the payloads of its packets up to the last one.
bool readMessage(int fd, char &type, QByteArray &payload)
{
    // Each header holds a type byte, a status byte whose bit 0 marks the last packet, and a
    // big-endian length that includes the 8 header bytes. A length of 0x0020 leaves 24 bytes of
    // payload.
    payload.clear();
    for (;;) {
        unsigned char header[8];
        if (!readAll(fd, reinterpret_cast<char *>(header), 8))
            return false;
        const int length = (header[2] << 8) | header[3];
        // A length shorter than the header would make a negative part size.
        if (length < 8)
            return false;
        QByteArray part(length - 8, '\0');
        if (!readAll(fd, part.data(), part.size()))
            return false;
        // The message takes the type of its last packet.
        type = char(header[0]);
        payload += part;
        if (header[1] & 0x01)
            return true;
    }
}

bool sendReply(int fd, const QByteArray &tokens)
{
    QByteArray packet;
    packet.append(kReply).append(char(0x01));   // last packet of the message
    // The length is big-endian, unlike the little-endian token fields, and includes the 8-byte
    // header.
    const quint16 length = quint16(tokens.size() + 8);
    packet.append(char(length >> 8)).append(char(length & 0xff));
    packet.append("\x00\x00\x01\x00", 4);       // process id, packet number, window
    packet += tokens;
    // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE. A short or failed send gives
    // false.
    return ::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size();
}

} // namespace

FakeTdsServer::FakeTdsServer(Rule rule, Reply loginReply)
    : m_rule(std::move(rule)), m_loginReply(std::move(loginReply))
{
    // Port 0 lets the system pick a free port, and getsockname reads it back.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(m_listenFd, 4) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return;   // port() stays 0: the test fails to connect
    m_port = ntohs(addr.sin_port);
    // The thread starts only once the listening socket and m_port are ready.
    m_thread = std::thread([this] { serve(); });
}

FakeTdsServer::~FakeTdsServer()
{
    // The order matters. Set stop first so the loop ends, shut down to wake a blocked accept or
    // recv, join, and only then close the listening socket so the thread never uses a closed
    // descriptor.
    m_stop = true;
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);   // wakes the accept
    const int client = m_clientFd.load();
    if (client >= 0)
        ::shutdown(client, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

QStringList FakeTdsServer::batches() const
{
    // The serve thread appends to the log concurrently, so the copy is taken under the lock.
    std::lock_guard lock(m_mutex);
    return m_batches;
}

void FakeTdsServer::serve()
{
    while (!m_stop) {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        // m_clientFd is published so the destructor can shut down a connection that is blocked in
        // recv.
        m_clientFd = fd;
        // A connection accepted while the destructor runs is closed without being served.
        if (!m_stop)
            serveConnection(fd);
        m_clientFd = -1;
        ::close(fd);
    }
}

void FakeTdsServer::serveConnection(int fd)
{
    char type = 0;
    QByteArray payload;
    // Serving ends when the peer closes, when a read fails or a header is malformed, or when a
    // send fails.
    while (readMessage(fd, type, payload)) {
        QByteArray tokens;
        if (type == kLogin) {
            // A failed login sends the error and returns, so serve() closes the connection.
            if (m_loginReply.error) {
                tokens = error(m_loginReply) + done(0x0002);
                sendReply(fd, tokens);
                return;
            }
            tokens = loginAck() + done(0);
        } else if (type == kAttention) {
            tokens = done(0x0020);   // the cancel is acknowledged
        } else if (type == kBatch) {
            // The payload is read as UTF-16; halving the byte count drops an odd trailing byte.
            const QString batch = QString::fromUtf16(reinterpret_cast<const char16_t *>(payload.constData()),
                                                     payload.size() / 2);
            {
                std::lock_guard lock(m_mutex);
                m_batches << batch;
            }
            // Without a rule, the default Reply gives a bare done. Error takes precedence, then
            // columns, then text rows.
            const Reply reply = m_rule ? m_rule(batch) : Reply{};
            tokens = reply.error               ? error(reply) + done(0x0002)
                     : !reply.columns.isEmpty() ? typedRows(reply.columns, reply.values)
                     : !reply.rows.isEmpty()    ? textRows(reply.rows)
                                                : done(0);
        } else {
            // Any other message type gets a plain done.
            tokens = done(0);
        }
        if (!sendReply(fd, tokens))
            return;
    }
}
