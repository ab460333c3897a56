// The client's table of column lengths (commonpack/columnlengths.h, written by
// tools/schemagen) against a library database made by the program's own
// creation script: every text column is in the table, with the length the
// server gives it.
#include "commonpack/columnlengths.h"
#include "libraryschema.h"

#include <QHash>
#include <QtTest>

class tst_column_lengths : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("columnlengths"));
    }
    void cleanupTestCase() { m_db.reset(); }

    void tableMatchesTheServer()
    {
        QHash<QString, int> table;
        for (const ColumnLength &c : Columns::all)
            table.insert(QString::fromLatin1(c.table).toLower() + u'.' + QString::fromLatin1(c.column).toLower(), c.mysql);
        const DbRows rows = m_db->query(
            QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH FROM "
                           "information_schema.COLUMNS WHERE TABLE_SCHEMA = %s AND CHARACTER_MAXIMUM_LENGTH IS NOT NULL "
                           "AND DATA_TYPE NOT IN ('blob', 'longblob', 'varbinary', 'binary')"),
            {m_db->name()});
        QVERIFY(rows.size() > 100);
        int seen = 0;
        for (const DbRow &r : rows) {
            const QString key = r.value(0).toString().toLower() + u'.' + r.value(1).toString().toLower();
            if (r.value(0).toString().startsWith(QLatin1String("View_"), Qt::CaseInsensitive))
                continue;
            QVERIFY2(table.contains(key), qPrintable(key));
            const QString type = r.value(2).toString();
            // text holds 65535 bytes: what always fits are 4-byte characters.
            const int expected = type == QLatin1String("longtext") ? -1
                                 : type == QLatin1String("text") ? r.value(3).toInt() / 4
                                                                 : r.value(3).toInt();
            QCOMPARE(table.value(key), expected);
            ++seen;
        }
        QCOMPARE(seen, int(std::size(Columns::all)));
        QCOMPARE(Columns::tb_reader::rd_name.mysql, 100);
        QCOMPARE(Columns::tb_user::password.mssql, 255);
        QCOMPARE(Columns::tb_user::password.mysql, 50);
    }
};

QTEST_MAIN(tst_column_lengths)
#include "tst_column_lengths.moc"
