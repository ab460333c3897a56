// Staff rights checks (administrator role, action rights, sub-rights, location
// rights, failures) and the shared look-ups (reader-role values, photos, covers)
// on a library database, on a caller's cursor and through the database object.
#include "commonpack/connecttype.h"
#include "commonpack/guf_lookups.h"
#include "libraryschema.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Builds an in-memory PNG of the given size, filled with red, so the photo tests can recognise a
// decoded picture by its width and height, for example 30x40 for reader R001 and 20x10 for book
// 501.
QByteArray pngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Chooses how the guf_DbControl calls reach the database: through a caller's cursor, through an
// MSSQL object, or through an MSSQL object built from the settings asked for with true.
enum class Path { Cursor, Object, LongObject };

}  // namespace

Q_DECLARE_METATYPE(Path)

class TestRights : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;

    // Runs fn with (cursor, object) for the given path.
    template <typename Fn>
    auto onPath(Path path, Fn fn)
    {
        // On the cursor path the callback gets a raw cursor and a null object. The rollback comes
        // before the close, so nothing the call writes stays in the shared test database for later
        // rows.
        if (path == Path::Cursor) {
            auto conn = m_db->openRaw();
            auto cur = conn->cursor();
            auto result = fn(cur.get(), static_cast<MSSQL *>(nullptr));
            conn->rollback();
            conn->close();
            return result;
        }
        // On the object paths, settings(true) is asked for only on LongObject. When the object
        // reports a long connection it is connected up front. Whatever connection it holds
        // afterwards is closed, so each run leaves none open.
        MSSQL ms(m_db->settings(path == Path::LongObject));
        if (ms.LongConnection)
            ms.Conn();
        // The callback's result is returned after the connection is closed, so a test compares an
        // answer that no longer depends on the connection.
        auto result = fn(static_cast<DbCursor *>(nullptr), &ms);
        if (ms.connect)
            ms.connect->close();
        return result;
    }

    // Declares the single "path" column that the reader-role and photo data functions fill, one
    // row per path.
    static void addPaths()
    {
        QTest::addColumn<Path>("path");
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("rights"));
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆'), ('00003', '阅览室')"));
        // Role 2 is a plain role, role 3 has a NULL administrator flag and role 4 is a second
        // administrator role. The user "admin" is not inserted here, yet the matrix expects it to
        // pass every question.
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES "
                                  "(2, '流通员', 0), (3, '无标志', NULL), (4, '副管理员', 1)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES "
                                  "('clerk', 2), ('nullflag', 3), ('boss', 4)"));
        // Role 2 allows 1025 and 1010 and refuses 1020; role 3 allows only 1025. For
        // non-administrators, a code with no row here is expected to be refused.
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES "
                                  "(2, 1025, 1), (2, 1010, 1), (2, 1020, 0), (3, 1025, 1)"));
        // Sub rows exist only for role 2: 2510 is refused and 2520 allowed under 1025, and 2010 is
        // allowed under 1020. The matrix expects the refused parent 1020 to win over that allowed
        // sub row.
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) VALUES "
                                  "(2, 1025, 2510, 0), (2, 1025, 2520, 1), (2, 1020, 2010, 1)"));
        // Role 2 is allowed place 00001 and refused 00002. Place 00003 has no row for role 2 and
        // is expected to be refused.
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES "
                                  "(2, '00001', 1), (2, '00002', 0)"));

        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0)"));
        // Reader role 1 stores '5' for 1020 and NULL for 1027. This lets the look-up be checked on
        // a stored value, a NULL value and a missing row.
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRoleActionRight (roleid, rightid, valueset) VALUES "
                                  "(1, 1020, '5'), (1, 1027, NULL)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid) VALUES "
                                  "('R001', '甲', 0, 1), ('R002', '乙', 0, 1), ('R003', '丙', 0, 1)"));
        // R001 gets a decodable 30x40 PNG, R003 gets bytes that are no image, and R002 gets no row
        // at all. These cover the three outcomes of the reader photo look-up.
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderPhoto (rd_id, rd_Photos) VALUES (%s, %s), (%s, %s)"),
                   {QStringLiteral("R001"), pngBytes(30, 40), QStringLiteral("R003"), QByteArray("not a picture")});
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (501, '书一', 0), (502, '书二', 0)"));
        // Only book 501 gets a cover; book 502 exists in tb_info without one.
        m_db->exec(QStringLiteral("INSERT INTO tb_photobook (pic_id, photo) VALUES (%s, %s)"),
                   {qint64(501), pngBytes(20, 10)});
    }
    void cleanupTestCase() { m_db.reset(); }

    void rightsMatrix_data()
    {
        QTest::addColumn<Path>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("code");   // -1: no code
        QTest::addColumn<int>("sub");    // -1: guf_getright, else guf_getright_sub(code, sub)
        QTest::addColumn<bool>("allowed");
        struct Case {
            const char *name;
            const char *user;
            const char *place;
            int code, sub;
            bool allowed;
        };
        // The 27 cases run on each of the three paths, giving 81 rows. A non-empty place decides
        // the answer and the code is then ignored. A missing sub row counts as allowed when its
        // action is allowed. An unknown user is refused on every question.
        const Case cases[] = {
            {"admin: administrator question", "admin", "", -1, -1, true},
            {"admin: code without rows", "admin", "", 9999, -1, true},
            {"admin: any place", "admin", "00003", -1, -1, true},
            {"admin: any sub-right", "admin", "", 7777, 1, true},
            {"second admin role", "boss", "", -1, -1, true},
            {"clerk: not an administrator", "clerk", "", -1, -1, false},
            {"clerk: action allowed", "clerk", "", 1025, -1, true},
            {"clerk: action row refused", "clerk", "", 1020, -1, false},
            {"clerk: missing action row", "clerk", "", 1090, -1, false},
            {"clerk: place allowed", "clerk", "00001", -1, -1, true},
            {"clerk: place refused", "clerk", "00002", -1, -1, false},
            {"clerk: missing place row", "clerk", "00003", -1, -1, false},
            {"clerk: place tested, code ignored", "clerk", "00001", 1090, -1, true},
            {"clerk: refused place, allowed code", "clerk", "00002", 1025, -1, false},
            {"clerk: place with code 0", "clerk", "00001", 0, -1, true},
            {"clerk: sub row refused", "clerk", "", 1025, 2510, false},
            {"clerk: sub row allowed", "clerk", "", 1025, 2520, true},
            {"clerk: missing sub row allowed", "clerk", "", 1025, 2530, true},
            {"clerk: refused action overrides sub", "clerk", "", 1020, 2010, false},
            {"clerk: missing action, no sub", "clerk", "", 1090, 1, false},
            {"null admin flag: not admin", "nullflag", "", -1, -1, false},
            {"null admin flag: action", "nullflag", "", 1025, -1, true},
            {"null admin flag: missing sub", "nullflag", "", 1025, 2510, true},
            {"unknown user: admin", "nobody", "", -1, -1, false},
            {"unknown user: action", "nobody", "", 1025, -1, false},
            {"unknown user: place", "nobody", "00001", -1, -1, false},
            {"unknown user: sub", "nobody", "", 1025, 2530, false},
        };
        const std::pair<Path, const char *> paths[] = {
            {Path::Cursor, "cursor"}, {Path::Object, "object"}, {Path::LongObject, "long"}};
        for (const auto &[path, pathName] : paths) {
            for (const Case &c : cases) {
                // Rows are named path/case, for example "long/clerk: place refused", so a failure
                // shows which path broke.
                QTest::addRow("%s/%s", pathName, c.name)
                    << path << QString::fromUtf8(c.user) << QString::fromUtf8(c.place) << c.code << c.sub
                    << c.allowed;
            }
        }
    }
    void rightsMatrix()
    {
        QFETCH(Path, path);
        QFETCH(QString, user);
        QFETCH(QString, place);
        QFETCH(int, code);
        QFETCH(int, sub);
        QFETCH(bool, allowed);
        const bool got = onPath(path, [&](DbCursor *cur, MSSQL *ms) {
            // A sub of 0 or more selects guf_getright_sub with code as the parent. Otherwise a
            // code of -1 becomes an empty optional, so guf_getright is asked the administrator or
            // place question with no action code. Example: clerk, place 00001 and code 1090 still
            // expect true.
            if (sub >= 0)
                return guf_DbControl::guf_getright_sub(cur, user, code, sub, ms);
            std::optional<qint64> c;
            if (code >= 0)
                c = code;
            return guf_DbControl::guf_getright(cur, user, place, c, ms);
        });
        QCOMPARE(got, allowed);
        // The same answer on a role row read once and handed to the check.
        const bool gotOnce = onPath(path, [&](DbCursor *cur, MSSQL *ms) {
            // The second run reads the staff role once through guf_readStaffRole and hands it to
            // the overloads that take a role. On every row these must agree with the one-step
            // overloads.
            const guf_DbControl::StaffRole role = guf_DbControl::guf_readStaffRole(cur, user, ms);
            if (sub >= 0)
                return guf_DbControl::guf_getright_sub(cur, role, user, code, sub, ms);
            std::optional<qint64> c;
            if (code >= 0)
                c = code;
            return guf_DbControl::guf_getright(cur, role, user, place, c, ms);
        });
        QCOMPARE(gotOnce, allowed);
    }

    // A database failure is raised, never answered "allowed", on every step.
    void failureIsRefusal()
    {
        // The administrator read fails: logged and raised.
        {
            // Closing the connection before use leaves a cursor whose every read fails; this is
            // how the failure branches are reached.
            auto conn = m_db->openRaw();
            auto cur = conn->cursor();
            conn->close();
            vktest::StdoutCapture log;
            // Both the action check and the sub-right check begin with the administrator read, so
            // each call throws and logs one line.
            QVERIFY_THROWS_EXCEPTION(std::exception, guf_DbControl::guf_getright(cur.get(), QStringLiteral("admin")));
            QVERIFY_THROWS_EXCEPTION(std::exception,
                                     guf_DbControl::guf_getright_sub(cur.get(), QStringLiteral("admin"), 1025, 2510));
            // One line per failed read: the time, then the text and the error.
            static const QRegularExpression line(QStringLiteral(
                "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(guf_getright获取是否管理员失败:, .+\\)$"));
            // Exactly two lines are expected, one per call, and each must match the timestamped
            // pattern that carries the administrator-read text and the error.
            const QStringList lines = log.text().split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 2);
            for (const QString &l : lines)
                QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
        }
        {
            // An object with a wrong password cannot connect, and the check must throw rather than
            // give an answer.
            QVariantMap bad = m_db->settings();
            MSSQL ms(bad);
            ms.pwd = QStringLiteral("wrong-password");
            QVERIFY_THROWS_EXCEPTION(std::exception,
                                     guf_DbControl::guf_getright(nullptr, QStringLiteral("admin"), {}, 1025, &ms));
        }
        // Neither cursor nor object.
        QVERIFY_THROWS_EXCEPTION(std::exception, guf_DbControl::guf_getright(nullptr, QStringLiteral("admin")));

        // The rights reads fail after a successful administrator read.
        auto broken = std::make_unique<vktest::TestDb>(QStringLiteral("rights_broken"));
        // This database holds only the user and role tables. The administrator read therefore
        // succeeds, while every read of a rights table fails because the table does not exist.
        broken->exec(QStringLiteral("CREATE TABLE tb_userrole (roleid INT PRIMARY KEY, admin TINYINT(1) NULL)"));
        broken->exec(QStringLiteral("CREATE TABLE tb_user (username VARCHAR(50) PRIMARY KEY, roleid INT NOT NULL)"));
        broken->exec(QStringLiteral("INSERT INTO tb_userrole VALUES (2, 0)"));
        broken->exec(QStringLiteral("INSERT INTO tb_user VALUES ('clerk', 2)"));
        auto conn = broken->openRaw();
        auto cur = conn->cursor();
        // With neither a code nor a place, only the administrator flag is read, so this call
        // returns false instead of throwing.
        QCOMPARE(guf_DbControl::guf_getright(cur.get(), QStringLiteral("clerk")), false);
        // A code of 1025, place 00001 and a sub-right each need a rights table, so each of these
        // calls throws.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 guf_DbControl::guf_getright(cur.get(), QStringLiteral("clerk"), {}, 1025));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 guf_DbControl::guf_getright(cur.get(), QStringLiteral("clerk"), QStringLiteral("00001")));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 guf_DbControl::guf_getright_sub(cur.get(), QStringLiteral("clerk"), 1025, 2510));
        conn->close();
    }

    void readerRoleValue_data()
    {
        // Reader role values and photos run on the cursor and object paths only; the long path is
        // covered by the matrix.
        addPaths();
        QTest::newRow("cursor") << Path::Cursor;
        QTest::newRow("object") << Path::Object;
    }
    void readerRoleValue()
    {
        QFETCH(Path, path);
        onPath(path, [](DbCursor *cur, MSSQL *ms) {
            // Stored value; a missing row gives the caller's fallback, not the stored default.
            [&] { QCOMPARE(guf_DbControl::guf_getreader_rolevalue(cur, 1, 1020, QStringLiteral("3"), ms),
                           QStringLiteral("5")); }();
            // Role 1 has no row for 1010, so the caller's "7" comes back.
            [&] { QCOMPARE(guf_DbControl::guf_getreader_rolevalue(cur, 1, 1010, QStringLiteral("7"), ms),
                           QStringLiteral("7")); }();
            // The NULL stored value also yields the fallback "0.00", not an empty string.
            [&] { QCOMPARE(guf_DbControl::guf_getreader_rolevalue(cur, 1, 1027, QStringLiteral("0.00"), ms),
                           QStringLiteral("0.00")); }();   // null value
            // An unknown role 99 gives the fallback as well.
            [&] { QCOMPARE(guf_DbControl::guf_getreader_rolevalue(cur, 99, 1020, QStringLiteral("3"), ms),
                           QStringLiteral("3")); }();
            // onPath needs a value to return. The QCOMPARE calls sit in inner void lambdas because
            // QCOMPARE returns without a value on failure, which could not compile inside this
            // int-returning callback.
            return 0;
        });
        // A failing read gives the fallback and is logged.
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        // With a closed connection, the role value look-up does not throw as the rights checks do.
        // It logs the failure and returns the fallback.
        conn->close();
        vktest::StdoutCapture log;
        QCOMPARE(guf_DbControl::guf_getreader_rolevalue(cur.get(), 1, 1020, QStringLiteral("3")), QStringLiteral("3"));
        QVERIFY(log.text().contains(QStringLiteral("guf_getreader_rolevalue权限获取失败:")));
    }

    void photos_data()
    {
        addPaths();
        QTest::newRow("cursor") << Path::Cursor;
        QTest::newRow("object") << Path::Object;
    }
    void photos()
    {
        QFETCH(Path, path);
        onPath(path, [](DbCursor *cur, MSSQL *ms) {
            // The label starts with a 5x5 marker pixmap, so a -1 result can be shown to leave the
            // label untouched.
            QLabel label;
            const QPixmap marker(5, 5);
            label.setPixmap(marker);
            [&] {
                // No photo row: -1, the label keeps its picture.
                QCOMPARE(guf_DbControl::guf_getreader_Photo(cur, QStringLiteral("R002"), &label, ms), -1);
                QCOMPARE(label.pixmap().size(), QSize(5, 5));
                QCOMPARE(guf_DbControl::guf_getreader_Photo(cur, QStringLiteral("R001"), &label, ms), 1);
                QCOMPARE(label.pixmap().size(), QSize(30, 40));
                // Unreadable bytes: 1, and no picture on the label.
                QCOMPARE(guf_DbControl::guf_getreader_Photo(cur, QStringLiteral("R003"), &label, ms), 1);
                // The 30x40 picture set from R001 is not kept when R003's bytes fail to decode.
                QVERIFY(label.pixmap().isNull());
                // Book 502 has no cover row, so the result is -1.
                QCOMPARE(guf_DbControl::guf_getbook_Photo(cur, 502, &label, ms), -1);
                QCOMPARE(guf_DbControl::guf_getbook_Photo(cur, 501, &label, ms), 1);
                QCOMPARE(label.pixmap().size(), QSize(20, 10));
            }();
            return 0;
        });
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        conn->close();
        QLabel label;
        vktest::StdoutCapture log;
        // A failed read gives -1, the same as a missing row. Each look-up logs its own text.
        QCOMPARE(guf_DbControl::guf_getreader_Photo(cur.get(), QStringLiteral("R001"), &label), -1);
        QCOMPARE(guf_DbControl::guf_getbook_Photo(cur.get(), 501, &label), -1);
        const QString text = log.text();
        QVERIFY(text.contains(QStringLiteral("guf_getreader_Photo照片获取失败:")));
        QVERIFY(text.contains(QStringLiteral("guf_getbook_Photo封面获取失败:")));
    }
};

// QTEST_MAIN creates the application object that QLabel and QPixmap need before any test slot
// runs.
QTEST_MAIN(TestRights)
#include "tst_rights.moc"
