// Configurable captions: read-or-create and set-new on a library database.
#include "commonpack/connecttype.h"
#include "commonpack/virtualfields.h"
#include "libraryschema.h"

#include <QtTest>

using namespace guf_DbControl;

// Exercises the caption rows of tb_VirtualFieldsName, keyed by table id and original name. It
// covers read-or-create, set-new, transaction behaviour and failed reads.
class TestVirtualFields : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;

    // Reads the stored caption, flag and position for one key; an empty result means the row is
    // missing.
    DbRows row(qint64 table, const QString &oldName)
    {
        return m_db->query(QStringLiteral("SELECT new_name, modi_able, ordernum FROM tb_VirtualFieldsName "
                                          "WHERE table_id = %s AND old_name = %s"),
                           {table, oldName});
    }
    // Deletes and then inserts, so each test starts from a known caption, flag and position
    // whatever earlier tests left behind.
    void put(qint64 table, const QString &oldName, const QString &newName, int modi, int order)
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_VirtualFieldsName WHERE table_id = %s AND old_name = %s"),
                   {table, oldName});
        m_db->exec(QStringLiteral("INSERT INTO tb_VirtualFieldsName VALUES (%s, %s, %s, %s, %s)"),
                   {table, oldName, newName, modi, order});
    }
    void drop(qint64 table, const QString &oldName)
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_VirtualFieldsName WHERE table_id = %s AND old_name = %s"),
                   {table, oldName});
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("virtualfields"));
    }
    void cleanupTestCase() { m_db.reset(); }

    void readOrCreateMissingRow()
    {
        // The row is dropped first so that the missing-row branch is reached.
        drop(103, QStringLiteral("邮政编码"));
        MSSQL ms(m_db->settings());
        // Without the object nothing is written.
        {
            auto conn = m_db->openRaw();
            auto cur = conn->cursor();
            // With only a cursor, the original name comes back and no row is inserted, even though
            // the transaction is committed.
            QCOMPARE(guf_get_virtualfieldsname(cur.get(), 103, QStringLiteral("邮政编码"), true, 160),
                     QStringLiteral("邮政编码"));
            conn->commit();
        }
        QVERIFY(row(103, QStringLiteral("邮政编码")).isEmpty());
        // With the object the row is created, outside the caller's transaction.
        {
            auto conn = m_db->openRaw();
            auto cur = conn->cursor();
            // With the object, the row is inserted with flag 1 and position 160 from the
            // arguments. It persists even though the caller's transaction is rolled back.
            QCOMPARE(guf_get_virtualfieldsname(cur.get(), 103, QStringLiteral("邮政编码"), true, 160, &ms),
                     QStringLiteral("邮政编码"));
            conn->rollback();
        }
        QCOMPARE(row(103, QStringLiteral("邮政编码")),
                 (DbRows{{QStringLiteral("邮政编码"), qint64(1), qint64(160)}}));
    }

    void readOrCreateExistingRow_data()
    {
        QTest::addColumn<bool>("withObject");
        QTest::addColumn<bool>("modi");
        QTest::addColumn<int>("order");
        QTest::addColumn<qint64>("storedModi");
        QTest::addColumn<qint64>("storedOrder");
        QTest::addColumn<int>("initialModi");
        // The MySQL seed row "读者姓名" (modi_able 0, position 0) as the first load meets it.
        QTest::newRow("corrected") << true << true << 30 << qint64(1) << qint64(30) << 0;
        // Without the object, the stored flag and position stay as they were. With it, a flag or
        // position that differs from the arguments is written back.
        QTest::newRow("no object, not corrected") << false << true << 30 << qint64(0) << qint64(0) << 0;
        // modi false and order 0 match the stored 0 and 0, so nothing changes.
        QTest::newRow("already matching") << true << false << 0 << qint64(0) << qint64(0) << 0;
        // The flag is compared as a whole number: a stored 2 is not the 1 asked for.
        QTest::newRow("flag 2 corrected to 1") << true << true << 0 << qint64(1) << qint64(0) << 2;
    }
    void readOrCreateExistingRow()
    {
        QFETCH(bool, withObject);
        QFETCH(bool, modi);
        QFETCH(int, order);
        QFETCH(qint64, storedModi);
        QFETCH(qint64, storedOrder);
        QFETCH(int, initialModi);
        // The stored caption differs from the old name, so the returned caption shows that the
        // stored row was read.
        put(103, QStringLiteral("读者姓名"), QStringLiteral("学生姓名"), initialModi, 0);
        MSSQL ms(m_db->settings());
        if (withObject) {
            // A null cursor with an object means the call works through the object alone.
            QCOMPARE(guf_get_virtualfieldsname(nullptr, 103, QStringLiteral("读者姓名"), modi, order, &ms),
                     QStringLiteral("学生姓名"));
        } else {
            auto conn = m_db->openRaw();
            auto cur = conn->cursor();
            QCOMPARE(guf_get_virtualfieldsname(cur.get(), 103, QStringLiteral("读者姓名"), modi, order),
                     QStringLiteral("学生姓名"));
            conn->commit();
        }
        QCOMPARE(row(103, QStringLiteral("读者姓名")),
                 (DbRows{{QStringLiteral("学生姓名"), storedModi, storedOrder}}));
    }

    void setNew()
    {
        put(101, QStringLiteral("扩展属性1"), QStringLiteral("丛编"), 1, 10);
        drop(101, QStringLiteral("扩展属性9"));
        MSSQL ms(m_db->settings());
        // Existing row: the caption before the change comes back; flag and position are set too.
        QCOMPARE(guf_get_virtualfieldsname_setNew(nullptr, 101, QStringLiteral("扩展属性1"), QStringLiteral("附注"),
                                                  true, 15, &ms),
                 QStringLiteral("丛编"));
        // The returned caption is the old one, while the stored row now holds the new caption,
        // flag 1 and position 15.
        QCOMPARE(row(101, QStringLiteral("扩展属性1")), (DbRows{{QStringLiteral("附注"), qint64(1), qint64(15)}}));
        // Missing row: inserted, the new caption comes back. A hostile caption is a value like any other.
        const QString hostile = QStringLiteral("x'); DROP TABLE tb_user; -- \\' or 1=1 #");
        // With a false flag and position 90, the missing row is inserted as 0 and 90.
        QCOMPARE(guf_get_virtualfieldsname_setNew(nullptr, 101, QStringLiteral("扩展属性9"), hostile, false, 90, &ms),
                 hostile);
        QCOMPARE(row(101, QStringLiteral("扩展属性9")), (DbRows{{hostile, qint64(0), qint64(90)}}));
        // The caption with quotes and statement text is stored exactly as written, and tb_user
        // still has its single row, so the caption travelled only as a value.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user")), qint64(1));
    }

    void setNewOnCursorFollowsTransaction()
    {
        put(102, QStringLiteral("典藏归类"), QStringLiteral("典藏归类"), 1, 10);
        drop(102, QStringLiteral("临时"));
        {
            auto conn = m_db->openRaw();
            auto cur = conn->cursor();
            // On a cursor, set-new works inside the caller's transaction. An existing row returns
            // its old caption; a missing row returns the new one.
            QCOMPARE(guf_get_virtualfieldsname_setNew(cur.get(), 102, QStringLiteral("典藏归类"),
                                                      QStringLiteral("馆藏分区"), true, 10),
                     QStringLiteral("典藏归类"));
            QCOMPARE(guf_get_virtualfieldsname_setNew(cur.get(), 102, QStringLiteral("临时"), QStringLiteral("新"),
                                                      true, 20),
                     QStringLiteral("新"));
            // The transaction sees its own rows.
            QCOMPARE(guf_get_virtualfieldsname(cur.get(), 102, QStringLiteral("典藏归类"), true, 10),
                     QStringLiteral("馆藏分区"));
            // After the rollback both writes are gone: the caption is back to its original and the
            // inserted row is absent.
            conn->rollback();
        }
        QCOMPARE(row(102, QStringLiteral("典藏归类")).value(0).value(0).toString(), QStringLiteral("典藏归类"));
        QVERIFY(row(102, QStringLiteral("临时")).isEmpty());
    }

    void failedReadWritesNothing()
    {
        drop(103, QStringLiteral("电子邮件"));
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        // The connection is closed before use, so every read on this cursor fails.
        conn->close();
        MSSQL ms(m_db->settings());
        vktest::StdoutCapture log;
        // A broken cursor: the read fails, nothing is inserted although the object is given.
        QCOMPARE(guf_get_virtualfieldsname(cur.get(), 103, QStringLiteral("电子邮件"), true, 190, &ms),
                 QStringLiteral("电子邮件"));
        QCOMPARE(guf_get_virtualfieldsname_setNew(cur.get(), 103, QStringLiteral("电子邮件"), QStringLiteral("邮箱"),
                                                  true, 190),
                 QStringLiteral("电子邮件"));
        // A wrong password makes the object path fail too; the call still returns the original
        // name and logs the failure.
        ms.pwd = QStringLiteral("wrong-password");
        QCOMPARE(guf_get_virtualfieldsname(nullptr, 103, QStringLiteral("电子邮件"), true, 190, &ms),
                 QStringLiteral("电子邮件"));
        const QString text = log.text();
        QVERIFY(text.contains(QStringLiteral("guf_get_virtualfieldsname虚拟字段获取失败:")));
        QVERIFY(text.contains(QStringLiteral("guf_get_virtualfieldsname_setNew虚拟字段获取失败:")));
        // None of the three failing calls wrote a row.
        QVERIFY(row(103, QStringLiteral("电子邮件")).isEmpty());
    }
};

QTEST_MAIN(TestVirtualFields)
#include "tst_virtualfields.moc"
