// A list page in long-connection mode: once its page is read, nothing is
// held on the shared connection, and another workstation alters the list's
// table at once.
#include "alterable.h"
#include "commonpack/connecttype.h"
#include "libraryschema.h"
#include "readers/w_PageList_Reader.h"
#include "testmaincontext.h"
#include "widgets/w_PageListBase.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_longconnection_page : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    QTemporaryDir m_home;
    QByteArray m_oldHome;

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_db = vktest::createLibraryDatabase(QStringLiteral("longpage"));
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0)"));
        for (int i = 1; i <= 30; ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny) "
                                      "VALUES (%s, %s, 0, 1, 0)"),
                       {QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("读者%1").arg(i)});
    }
    void cleanupTestCase()
    {
        m_db.reset();
        qputenv("HOME", m_oldHome);
    }

    // The reader list opens on its first page, then the clerk turns to the
    // next one: each time the reader table can be altered from outside.
    void readerListHoldsNothing()
    {
        auto ms = std::make_shared<MSSQL>(m_db->settings(true));
        auto shared = ms->Conn();
        {
            vktest::TestMainContext main(ms, QStringLiteral("admin"));
            w_PageList_Reader page(&main);
            QTableWidget *table = page.win_PageListBase->ui.tableWidget;
            QVERIFY(table->rowCount() > 0);
            QString refused = vktest::alterAtOnce(*m_db, QStringLiteral("tb_reader"), 1);
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
            const QString first = table->item(0, 1) ? table->item(0, 1)->text() : QString();
            QTest::mouseClick(page.win_PageListBase->ui.pushButton_NextPage, Qt::LeftButton);
            QVERIFY(table->item(0, 1) && table->item(0, 1)->text() != first);
            refused = vktest::alterAtOnce(*m_db, QStringLiteral("tb_reader"), 1);
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        }
        QVERIFY(ms->LongConnection);
        QVERIFY(shared->isOpen());
        shared->close();
    }
};

QTEST_MAIN(tst_longconnection_page)
#include "tst_longconnection_page.moc"
