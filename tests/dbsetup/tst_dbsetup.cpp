// Database creation, schema upgrade and system seed rows on the private MariaDB
// server: the created schema against tests/schema/expected_schema.json, the
// seed rows, the cascades and refusals of the keys, the upgrade of older
// databases, idempotence, and every failure message of the creation step.
#include "commonpack/buildsettings.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbsetup.h"
#include "commonpack/pinyin.h"
#include "commonpack/staffpassword.h"
#include "faketds.h"
#include "libraryschema.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <thread>

using vktest::TestDb;

namespace {

// Server type passed to dbquote::identifier for every name quoted here.
const QString kMySql = QStringLiteral("MySql");

// Quotes a database, user or table name for MySQL. This lets the test names that contain
// back-quotes, brackets, quotes or semicolons go into DROP, CREATE and GRANT as one identifier.
QString q(const QString &name) { return dbquote::identifier(kMySql, name); }

// Statements on a connection of their own, with or without a database.
DbRows serverQuery(const QString &sql, const QVariantList &values = {}, const QString &database = {})
{
    auto conn = dbOpen(vktest::serverParams(database));
    auto cur = conn->cursor();
    cur->execute(sql, values);
    // A statement without result columns, such as DROP, CREATE or GRANT, has an empty description,
    // and fetchall is skipped for it.
    DbRows rows = cur->description().isEmpty() ? DbRows() : cur->fetchall();
    conn->commit();
    conn->close();
    return rows;
}

// Same connection handling as serverQuery, for statements whose rows are not needed.
void serverExec(const QString &sql, const QVariantList &values = {}, const QString &database = {})
{
    auto conn = dbOpen(vktest::serverParams(database));
    auto cur = conn->cursor();
    cur->execute(sql, values);
    conn->commit();
    conn->close();
}

bool databaseExists(const QString &name)
{
    // True when INFORMATION_SCHEMA lists a schema of exactly that name. The name is bound as a
    // value, so the odd test names need no quoting here.
    return !serverQuery(QStringLiteral("SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME = %s"),
                        {name})
                .isEmpty();
}

void dropDatabase(const QString &name)
{
    // IF EXISTS lets cleanup call this for a database that was never made.
    serverExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(q(name)));
}

qint64 tableCount(const QString &database)
{
    // Returns 0 both for a missing database and for an empty one; the refused-script case tells
    // these apart with databaseExists.
    return serverQuery(QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = %s"),
                       {database})
        .at(0)
        .at(0)
        .toLongLong();
}

DbCreateInput createInput(const QString &name, const QString &version = kMySqlVersion57,
                          const QString &useType = QStringLiteral("通用版"))
{
    // Valid input for a new database on the test server, with the 5.7 script and the 通用版 use type
    // by default. Failure cases then change a single field.
    const vktest::TestServer s = vktest::testServer();
    DbCreateInput in;
    in.host = s.host;
    in.port = s.port;
    in.user = s.user;
    in.password = s.password;
    in.database = name;
    in.version = version;
    in.useType = useType;
    return in;
}

QStringList stringList(const QJsonValue &v)
{
    // Turns a JSON array of strings into a QStringList. A missing or non-array value gives an
    // empty list, and a non-string element gives an empty string.
    QStringList out;
    for (const QJsonValue &x : v.toArray())
        out << x.toString();
    return out;
}

// The rows of the three code tables, in key order, as text.
QStringList codeTableRows(const TestDb &db)
{
    // Null becomes <null> so it differs from an empty caption. The list serves as a
    // before-and-after snapshot in the upgrade and seed cases.
    QStringList out;
    const QStringList sqls = {
        QStringLiteral("SELECT rd_state, statename FROM tb_ReaderState ORDER BY rd_state"),
        QStringLiteral("SELECT right_id, right_name, img_url, img_url2, group1, group2, group3, group4, "
                       "default_allow, right_sub FROM tb_actionbutton ORDER BY right_id"),
        QStringLiteral("SELECT right_id, right_name, scaleunit, default_value FROM tb_ActionReader ORDER BY right_id")};
    for (const QString &sql : sqls) {
        for (const DbRow &row : db.query(sql)) {
            QStringList cells;
            for (const QVariant &v : row)
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            out << cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

// The rows of a query as text: cells joined by '|', rows by ';', null as <null>.
QString rowsText(const TestDb &db, const QString &sql)
{
    // For example, rows (1, 'a') and (2, NULL) give "1|a;2|<null>".
    QStringList rows;
    for (const DbRow &row : db.query(sql)) {
        QStringList cells;
        for (const QVariant &v : row)
            cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char(';'));
}

}  // namespace

// Qt Test runs these slots in declaration order. The upgrade cases share m_upg, and several of
// them change it and put it back for the next case. failedUpgradeStepStopsBeforeSeeds drops tables
// of m_upg and therefore comes last.
class tst_dbsetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // Creation
    void createdSchemaMatchesExpected();
    void seedRowsAndNextIdentities();
    void seedRowValues_data();
    void seedRowValues();
    void classTreeShape();
    void publisherRows();
    void seededLookups_data();
    void seededLookups();
    void adminPasswordStoredOneWay();
    void useTypeCaptionsWritten();
    void creationFailures_data();
    void creationFailures();
    void quotedNamesCreatedExactly_data();
    void quotedNamesCreatedExactly();
    void refusedScriptStatementLeavesDatabase();
    void sqlServerCreateRefusalsByNumber_data();
    void sqlServerCreateRefusalsByNumber();

    // Keys of the created schema (each case rolled back)
    void renamesCarryOver();
    void deleteRecordWithAndWithoutCopies();
    void deletesRefused_data();
    void deletesRefused();

    // Upgrade and seeds
    void upgradeAddsMissingColumnAndIndex();
    void upgradeAndSeedsTwiceChangeNothing();
    void seedsFillEmptyCodeTablesLikeTheScript();
    void editionGatesDecideSeedRows();
    void failedSeedRowIsCounted();
    void upgradeOutwaitsAHeldRow();
    void failedUpgradeStepStopsBeforeSeeds();

private:
    // Adds linked parent and child rows on the cursor's open transaction; every caller rolls back
    // afterwards.
    void insertKeyFixture(DbCursor &cur);
    qint64 count(DbCursor &cur, const QString &sql, const QVariantList &values = {});

    std::unique_ptr<TestDb> m_db;    // the library database made by the creation code
    std::unique_ptr<TestDb> m_upg;   // a second one for the upgrade cases
    // A login with no rights, created in initTestCase and dropped in cleanupTestCase; the
    // creation-failure case logs in with it.
    QString m_restrictedUser;
    // Databases a case has registered. cleanupTestCase drops any that a failing check left behind.
    QStringList m_extraDatabases;
};

void tst_dbsetup::initTestCase()
{
    VK_REQUIRE_TEST_DB();
    // QFile::size is 0 for a missing file, so an absent or near-empty low-version create script
    // stops the run here rather than in each case.
    QVERIFY(QFile(kMySqlLowVersionCreateScript).size() > 1000);
    try {
        // Both databases are made by the creation code under test. A throw becomes a test failure
        // carrying its text.
        m_db = vktest::createLibraryDatabase(QStringLiteral("dbsetup"));
        m_upg = vktest::createLibraryDatabase(QStringLiteral("dbsetup_upg"));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // The process id keeps this login apart from those of other runs on the same server.
    m_restrictedUser = QStringLiteral("vkt_norights_%1").arg(QCoreApplication::applicationPid());
    // Dropped first, so a login left by an earlier run does not make CREATE USER fail.
    serverExec(QStringLiteral("DROP USER IF EXISTS %1@'127.0.0.1'").arg(q(m_restrictedUser)));
    serverExec(QStringLiteral("CREATE USER %1@'127.0.0.1' IDENTIFIED BY 'norights'").arg(q(m_restrictedUser)));
}

void tst_dbsetup::cleanupTestCase()
{
    // Empty when initTestCase stopped before the login was named.
    if (!m_restrictedUser.isEmpty())
        serverExec(QStringLiteral("DROP USER IF EXISTS %1@'127.0.0.1'").arg(q(m_restrictedUser)));
    for (const QString &name : m_extraDatabases)
        dropDatabase(name);
    m_upg.reset();
    m_db.reset();
}

// ---- Creation -----------------------------------------------------------------

void tst_dbsetup::createdSchemaMatchesExpected()
{
    // Compares the created schema with expected_schema.json table by table: columns in ordinal
    // order with type, nullability and identity, then the primary key, each declared index, and
    // the exact set of foreign keys with their actions. The totals are checked against both the
    // file and fixed numbers, so editing the file alone cannot change them.
    QFile file(QStringLiteral(VK_SOURCE_DIR "/tests/schema/expected_schema.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(file.readAll()).object();
    const QString db = m_db->name();

    QCOMPARE(tableCount(db), expected.value(QStringLiteral("common_table_count")).toInteger());
    QCOMPARE(tableCount(db), 51);

    int identities = 0;
    int foreignKeys = 0;
    for (const QJsonValue &tv : expected.value(QStringLiteral("tables")).toArray()) {
        const QJsonObject t = tv.toObject();
        const QString table = t.value(QStringLiteral("name")).toString();
        // Tables that the file lists only for other servers are skipped.
        if (!stringList(t.value(QStringLiteral("servers"))).contains(QStringLiteral("mysql")))
            continue;

        // Columns: order, type, nullability, identity.
        const DbRows cols = m_db->query(
            QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, EXTRA FROM INFORMATION_SCHEMA.COLUMNS "
                           "WHERE TABLE_SCHEMA = %s AND TABLE_NAME = %s ORDER BY ORDINAL_POSITION"),
            {db, table});
        const QJsonArray ecols = t.value(QStringLiteral("columns")).toArray();
        // The sizes are compared first, so cols[i] below stays in range.
        QVERIFY2(cols.size() == ecols.size(), qPrintable(table));
        for (int i = 0; i < ecols.size(); ++i) {
            const QJsonObject c = ecols.at(i).toObject();
            const QString where = table + QLatin1Char('.') + c.value(QStringLiteral("name")).toString();
            QVERIFY2(cols[i][0].toString() == c.value(QStringLiteral("name")).toString(), qPrintable(where));
            QVERIFY2(cols[i][1].toString() == c.value(QStringLiteral("mysql_data_type")).toString(), qPrintable(where));
            // IS_NULLABLE holds YES or NO, and YES must match nullable true.
            QVERIFY2((cols[i][2].toString() == QLatin1String("YES")) == c.value(QStringLiteral("nullable")).toBool(),
                     qPrintable(where));
            // MySQL marks an identity column with auto_increment in EXTRA.
            const bool identity = cols[i][3].toString().contains(QLatin1String("auto_increment"));
            QVERIFY2(identity == c.value(QStringLiteral("identity")).toBool(), qPrintable(where));
            // The bool adds 0 or 1.
            identities += identity;
        }

        // Primary key.
        QStringList pk;
        for (const DbRow &r : m_db->query(QStringLiteral("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                                                         "WHERE TABLE_SCHEMA = %s AND TABLE_NAME = %s AND "
                                                         "CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION"),
                                          {db, table}))
            pk << r[0].toString();
        QVERIFY2(pk == stringList(t.value(QStringLiteral("primary_key")).toObject().value(QStringLiteral("columns"))),
                 qPrintable(table));

        // Declared indexes.
        for (const QJsonValue &iv : t.value(QStringLiteral("indexes")).toArray()) {
            const QJsonObject ix = iv.toObject();
            QStringList icols;
            bool unique = false;
            for (const DbRow &r : m_db->query(
                     QStringLiteral("SELECT COLUMN_NAME, NON_UNIQUE FROM INFORMATION_SCHEMA.STATISTICS WHERE "
                                    "TABLE_SCHEMA = %s AND TABLE_NAME = %s AND INDEX_NAME = %s ORDER BY SEQ_IN_INDEX"),
                     {db, table, ix.value(QStringLiteral("name")).toString()})) {
                icols << r[0].toString();
                // All rows of one index share NON_UNIQUE, and 0 means unique. An index that does
                // not exist returns no rows, so icols stays empty and the compare fails unless the
                // file lists no columns.
                unique = r[1].toLongLong() == 0;
            }
            const QString where = table + QLatin1Char('.') + ix.value(QStringLiteral("name")).toString();
            QVERIFY2(icols == stringList(ix.value(QStringLiteral("columns"))), qPrintable(where));
            QVERIFY2(unique == ix.value(QStringLiteral("unique")).toBool(), qPrintable(where));
        }

        // Foreign keys: the exact set, with columns, parent and actions.
        const DbRows fks = m_db->query(
            QStringLiteral("SELECT CONSTRAINT_NAME, REFERENCED_TABLE_NAME, UPDATE_RULE, DELETE_RULE FROM "
                           "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = %s AND TABLE_NAME = %s "
                           "ORDER BY CONSTRAINT_NAME"),
            {db, table});
        const QJsonArray efks = t.value(QStringLiteral("foreign_keys")).toArray();
        // Equal counts, plus every expected name being found below, prove the set is exact, since
        // constraint names are unique in a schema.
        QVERIFY2(fks.size() == efks.size(), qPrintable(table));
        foreignKeys += int(fks.size());
        for (const QJsonValue &fv : efks) {
            const QJsonObject fk = fv.toObject();
            const QString name = fk.value(QStringLiteral("name")).toString();
            const auto it = std::find_if(fks.begin(), fks.end(), [&](const DbRow &r) { return r[0].toString() == name; });
            QVERIFY2(it != fks.end(), qPrintable(name));
            QCOMPARE((*it)[1].toString(), fk.value(QStringLiteral("ref_table")).toString());
            QCOMPARE((*it)[2].toString(), fk.value(QStringLiteral("on_update")).toString());
            QCOMPARE((*it)[3].toString(), fk.value(QStringLiteral("on_delete")).toString());
            QStringList fcols, rcols;
            for (const DbRow &r : m_db->query(
                     QStringLiteral("SELECT COLUMN_NAME, REFERENCED_COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                                    "WHERE TABLE_SCHEMA = %s AND TABLE_NAME = %s AND CONSTRAINT_NAME = %s "
                                    "ORDER BY ORDINAL_POSITION"),
                     {db, table, name})) {
                fcols << r[0].toString();
                rcols << r[1].toString();
            }
            QVERIFY2(fcols == stringList(fk.value(QStringLiteral("columns"))), qPrintable(name));
            QVERIFY2(rcols == stringList(fk.value(QStringLiteral("ref_columns"))), qPrintable(name));
        }
    }
    // 22 identity columns and 39 foreign keys, summed over the tables marked for mysql.
    QCOMPARE(identities, expected.value(QStringLiteral("identity_column_count")).toInt());
    QCOMPARE(identities, 22);
    QCOMPARE(foreignKeys, expected.value(QStringLiteral("foreign_key_count")).toInt());
    QCOMPARE(foreignKeys, 39);

    // No column declares a default of its own on MySQL: nullable ones default
    // to NULL, NOT NULL ones have none (an insert must name them).
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = %s AND "
                                         "COLUMN_DEFAULT IS NOT NULL AND COLUMN_DEFAULT <> 'NULL'"),
                          {db}),
             0);
    // The insert names only bk_name, so a NOT NULL column without a default makes it fail, as the
    // rule above requires.
    QVERIFY_THROWS_EXCEPTION(DbError, m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_name) VALUES ('无更新次数')")));

    // The 5.7 script's collation everywhere.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = %s AND "
                                         "COLLATION_NAME IS NOT NULL AND COLLATION_NAME <> 'utf8mb4_general_ci'"),
                          {db}),
             0);
    // The database's own default collation is checked too, because tables created later without a
    // collation of their own inherit it.
    QCOMPARE(m_db->query(QStringLiteral("SELECT DEFAULT_COLLATION_NAME FROM INFORMATION_SCHEMA.SCHEMATA WHERE "
                                        "SCHEMA_NAME = %s"),
                         {db})
                 .at(0)
                 .at(0)
                 .toString(),
             QStringLiteral("utf8mb4_general_ci"));
}

void tst_dbsetup::seedRowsAndNextIdentities()
{
    // For each table, checks the seed row count the file gives for mysql and, where the file lists
    // it, the next identity value.
    QFile file(QStringLiteral(VK_SOURCE_DIR "/tests/schema/expected_schema.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue &tv : expected.value(QStringLiteral("tables")).toArray()) {
        const QJsonObject t = tv.toObject();
        const QString table = t.value(QStringLiteral("name")).toString();
        if (!stringList(t.value(QStringLiteral("servers"))).contains(QStringLiteral("mysql")))
            continue;
        // seed_rows.mysql is the number of rows the script writes.
        qint64 rows = t.value(QStringLiteral("seed_rows")).toObject().value(QStringLiteral("mysql")).toInteger();
        if (table == QLatin1String("tb_VirtualFieldsName"))
            rows += 4;   // the use-type captions written by the creation
        QVERIFY2(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(q(table))) == rows, qPrintable(table));
        if (t.contains(QStringLiteral("identity_next"))) {
            // AUTO_INCREMENT in INFORMATION_SCHEMA.TABLES is the id the next insert will get.
            const qint64 next = m_db->scalar(QStringLiteral("SELECT AUTO_INCREMENT FROM INFORMATION_SCHEMA.TABLES WHERE "
                                                            "TABLE_SCHEMA = %s AND TABLE_NAME = %s"),
                                             {m_db->name(), table});
            QVERIFY2(next == t.value(QStringLiteral("identity_next")).toInteger(), qPrintable(table));
        }
    }
    // The code tables hold exactly the edition-0 vocabulary.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderState")), 3);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_actionbutton")), 31);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ActionReader")), 12);
    QCOMPARE(m_db->query(QStringLiteral("SELECT id, gcd FROM tb_place")).size(), 1);
    QCOMPARE(m_db->query(QStringLiteral("SELECT id FROM tb_place")).at(0).at(0).toString(), QStringLiteral("00001"));
    // The highest class id is 3305 (see classTreeShape), so the next id is 3306.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT AUTO_INCREMENT FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = %s "
                                         "AND TABLE_NAME = 'tb_type'"),
                          {m_db->name()}),
             3306);
    // Exactly one staff account, admin, joined to an administrator role.
    const DbRows admin = m_db->query(QStringLiteral("SELECT u.username, r.admin, r.rolename FROM tb_user u JOIN "
                                                    "tb_userrole r ON r.roleid = u.roleid"));
    QCOMPARE(admin.size(), 1);
    QCOMPARE(admin[0][0].toString(), QStringLiteral("admin"));
    QVERIFY(admin[0][1].toBool());
    QCOMPARE(admin[0][2].toString(), QStringLiteral("系统管理员"));
}

// Seed rows whose values are fixed, value for value.
void tst_dbsetup::seedRowValues_data()
{
    // Each row pairs a query with the rowsText form of its result.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    const QString type = QStringLiteral("SELECT typ_name, typ_par, typ_disn FROM tb_type WHERE typ_id = %1");
    QTest::newRow("class 1") << type.arg(1) << "A|0|马克思主义、列宁主义、毛泽东思想、邓小平理论";
    QTest::newRow("class 9") << type.arg(9) << "I|0|文学";
    QTest::newRow("class 22") << type.arg(22) << "Z|0|综合性图书";
    QTest::newRow("class 101") << type.arg(101) << "A1|1|马克思、恩格斯著作";
    QTest::newRow("class 903") << type.arg(903) << "I2|9|中国文学";
    QTest::newRow("class 1501") << type.arg(1501) << "Q-0|15|生物科学的理论与方法";
    QTest::newRow("class 2208") << type.arg(2208) << "A11|101|选集、文选";
    QTest::newRow("class 3303") << type.arg(3303) << "I24|903|小说";
    QTest::newRow("class 3304") << type.arg(3304) << "I247|3303|建国后作品";
    QTest::newRow("class 3305") << type.arg(3305) << "I247.5|3304|新体长篇、中篇小说";
    // The 22 top-class codes, joined without a separator in id order, must spell the letters
    // below, with ids running from 1 to 22.
    QTest::newRow("top classes") << "SELECT GROUP_CONCAT(typ_name ORDER BY typ_id SEPARATOR ''), MIN(typ_id), "
                                    "MAX(typ_id) FROM tb_type WHERE typ_par = 0"
                                 << "ABCDEFGHIJKNOPQRSTUVXZ|1|22";
    // The second-level classes of A are 8 rows with ids 101 to 108; ids from 2208 upward belong to
    // deeper levels.
    QTest::newRow("classes of A") << "SELECT COUNT(*), MIN(typ_id), MAX(typ_id) FROM tb_type WHERE typ_par = 1 "
                                     "AND typ_id < 2208"
                                  << "8|101|108";
    const QString press = QStringLiteral("SELECT pr_name, pr_add, pr_py FROM tb_press WHERE pr_id = '%1'");
    QTest::newRow("press 7-01") << press.arg("7-01") << "人民出版社|北京|rmcbs";
    QTest::newRow("press 7-302") << press.arg("7-302") << "清华大学出版社|北京|qhdxcbs";
    QTest::newRow("press 957-13") << press.arg("957-13") << "(台)时报文化出版企业有限公司|台北|(t)sbwhcbqyyxgs";
    QTest::newRow("press 962-04") << press.arg("962-04") << "(港)三联书店(香港)有限公司|香港|(g)slsd(xg)yxgs";
    QTest::newRow("location") << "SELECT id, gcd, oth, share FROM tb_place" << "00001|默认馆藏地|默认馆藏地|<null>";
    QTest::newRow("damage reasons")
        << "SELECT rsn_id, rsn_name, pay_way, num_value, remarks FROM tb_punish_rsn ORDER BY rsn_id"
        << "1|丢页|0|2.00|每弄丢一页赔偿2元;2|破损|0|1.00|每损坏一页赔偿1元;3|污染|0|0.50|每弄脏一页赔偿0.5元";
    QTest::newRow("staff role") << "SELECT roleid, rolename, admin, remark FROM tb_userrole"
                                << "1|系统管理员|1|拥有系统管理的所有权限";
    QTest::newRow("staff account")
        << "SELECT username, id, credit, latestlogin, user_use, user_sgn, user_onl, roleid FROM tb_user"
        << "admin|1|<null>|<null>|<null>|1|0|1";
    QTest::newRow("settings") << "SELECT ini_name, ini_value FROM tb_sys_ini WHERE ini_name <> 'APP_COPYRIGHT_TITLE' "
                                 "ORDER BY ini_name"
                              << "APP_SYSTITLE|图书馆自动化管理系统;APP_TITLE|图书馆自动化管理系统;DZZDMC|rd_name;SJZDMC|bk_name";
    // HEX(old_name) orders the table 103 rows that share ordernum 0 by their bytes, giving a fixed
    // order to compare.
    QTest::newRow("captions") << "SELECT table_id, old_name, new_name, modi_able, ordernum FROM tb_VirtualFieldsName "
                                 "WHERE ordernum < 120 ORDER BY table_id, ordernum, HEX(old_name)"
                              << "101|扩展属性1|扩展属性1|1|10;101|扩展属性2|扩展属性2|1|20;101|扩展属性3|扩展属性3|1|30;"
                                 "103|读者姓名|读者姓名|0|0;103|读者性别|读者性别|0|0;103|读者编号|读者编号|0|0";
    QTest::newRow("column layout") << "SELECT COUNT(*), MIN(username), MAX(username), MIN(width), MAX(width) FROM tb_column"
                                   << "37|admin|admin|1000|1000";
    QTest::newRow("column layout row")
        << "SELECT caption, value, visible, ordernum FROM tb_column WHERE table_id = 601 AND name = 'tb_borrowed.price'"
        << "资料价格|notfilter_filed|1|9";
}

void tst_dbsetup::seedRowValues()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    // The whole result is compared as one string, so a missing, extra or changed row all show up.
    QCOMPARE(rowsText(*m_db, sql), expected);
}

// The class tree: rows per level, numbering blocks, parents before children.
void tst_dbsetup::classTreeShape()
{
    // The recursive query gives each class its depth below a top class (typ_par = 0).
    const QString levels = rowsText(
        *m_db, QStringLiteral("WITH RECURSIVE t (typ_id, lvl) AS (SELECT typ_id, 1 FROM tb_type WHERE typ_par = 0 "
                              "UNION ALL SELECT c.typ_id, t.lvl + 1 FROM tb_type c JOIN t ON c.typ_par = t.typ_id) "
                              "SELECT lvl, COUNT(*) FROM t GROUP BY lvl ORDER BY lvl"));
    // 22 + 233 + 332 + 562 + 145 = 1294, the row count checked below, so every class can be
    // reached from a top class.
    QCOMPARE(levels, QStringLiteral("1|22;2|233;3|332;4|562;5|145"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_type")), 1294);
    // The count of distinct names equals the row count, so no code appears twice.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(DISTINCT typ_name) FROM tb_type")), 1294);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT MAX(typ_id) FROM tb_type")), 3305);
    // No empty caption, no bracketed, braced or range code, no orphan, no child before its parent.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_type WHERE typ_disn IS NULL OR typ_disn = '' "
                                         "OR typ_name REGEXP '[][{}/]'")),
             0);
    // A missing parent, or a parent whose id is not below the child's, counts as an error; the
    // left join keeps children that have no parent row.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_type c LEFT JOIN tb_type p ON p.typ_id = c.typ_par "
                                         "WHERE c.typ_par <> 0 AND (p.typ_id IS NULL OR p.typ_id >= c.typ_id)")),
             0);
    // Second-level rows of top class n run without gaps from 100 * n + 1.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT typ_par, MIN(typ_id) AS lo, MAX(typ_id) AS hi, "
                                         "COUNT(*) AS n FROM tb_type WHERE typ_par BETWEEN 1 AND 22 GROUP BY typ_par) b "
                                         "WHERE lo <> 100 * typ_par + 1 OR hi <> lo + n - 1")),
             0);
    // Second-level ids span 101 to 2207; the last block, that of top class 22, ends at 2207.
    QCOMPARE(rowsText(*m_db, QStringLiteral("SELECT MIN(typ_id), MAX(typ_id) FROM tb_type WHERE typ_id > 22 "
                                            "AND typ_par BETWEEN 1 AND 22")),
             QStringLiteral("101|2207"));
    // Rows below the second level start right after that, at 2208.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT MIN(typ_id) FROM tb_type WHERE typ_par > 22")), 2208);
}

// The publishers: no empty value anywhere, cities without the closing 市 (a
// city named by one character and 市, like 芒市, keeps it), the rows per
// registration group, and the initials written as the client writes pinyin
// initials.
void tst_dbsetup::publisherRows()
{
    // A two-character city ending in 市 passes, because only names longer than two characters with
    // that ending are counted.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_press WHERE pr_id = '' OR pr_name IS NULL OR "
                                         "pr_name = '' OR pr_add IS NULL OR pr_add = '' OR pr_py IS NULL OR pr_py = '' "
                                         "OR (pr_add LIKE '%市' AND CHAR_LENGTH(pr_add) > 2)")),
             0);
    // 616 + 2 + 1 = 619, the row count checked next.
    QCOMPARE(rowsText(*m_db, QStringLiteral("SELECT SUBSTRING_INDEX(pr_id, '-', 1) AS g, COUNT(*) FROM tb_press "
                                            "GROUP BY g ORDER BY g")),
             QStringLiteral("7|616;957|2;962|1"));
    const DbRows rows = m_db->query(QStringLiteral("SELECT pr_id, pr_name, pr_py FROM tb_press"));
    QCOMPARE(rows.size(), 619);
    // pinyinInitials must turn pr_name into pr_py for every row; a mismatch reports the pr_id.
    for (const DbRow &row : rows)
        QVERIFY2(pinyinInitials(row.at(1).toString()) == row.at(2).toString(), qPrintable(row.at(0).toString()));
}

// What cataloguing finds for common class numbers and ISBN publisher prefixes:
// the longest seeded code that begins the typed one.
void tst_dbsetup::seededLookups_data()
{
    // Each lookup binds the typed key as %s and keeps the longest seeded code that is a prefix of
    // it.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QString cls = QStringLiteral("SELECT typ_name, typ_disn FROM tb_type WHERE %s LIKE CONCAT(typ_name, '%') "
                                       "ORDER BY CHAR_LENGTH(typ_name) DESC LIMIT 1");
    QTest::newRow("TP312") << cls << "TP312" << "TP312|程序语言、算法语言";
    // No seeded code longer than TP312 begins TP312JA, so TP312 wins.
    QTest::newRow("TP312JA") << cls << "TP312JA" << "TP312|程序语言、算法语言";
    QTest::newRow("TP311.1") << cls << "TP311.1" << "TP311|程序设计、软件工程";
    QTest::newRow("TP311.13") << cls << "TP311.13" << "TP311.13|数据库理论与系统";
    QTest::newRow("I247.57") << cls << "I247.57" << "I247.5|新体长篇、中篇小说";
    QTest::newRow("H319.4") << cls << "H319.4" << "H319|语文教学";
    QTest::newRow("O13") << cls << "O13" << "O13|高等数学";
    QTest::newRow("G642") << cls << "G642" << "G642|教学理论、教学法";
    // Z228 falls back to Z2, so neither Z22 nor Z228 is seeded.
    QTest::newRow("Z228") << cls << "Z228" << "Z2|百科全书、类书";
    const QString press = QStringLiteral("SELECT pr_name, pr_add FROM tb_press WHERE %s LIKE CONCAT(pr_id, '%') "
                                         "ORDER BY CHAR_LENGTH(pr_id) DESC LIMIT 1");
    // The ISBN group and publisher prefix, for example 7-302 in 7-302-12345.
    QTest::newRow("7-302") << press << "7-302-12345" << "清华大学出版社|北京";
    QTest::newRow("7-02") << press << "7-02-000220" << "人民文学出版社|北京";
    QTest::newRow("7-5063") << press << "7-5063-2344" << "作家出版社|北京";
    QTest::newRow("7-5600") << press << "7-5600-1234" << "外语教学与研究出版社|北京";
    QTest::newRow("7-111") << press << "7-111-07576" << "机械工业出版社|北京";
    QTest::newRow("7-5327") << press << "7-5327-3011" << "上海译文出版社|上海";
    QTest::newRow("957-0161") << press << "957-0161-00" << "(台)文光图书有限公司|台北";
}

void tst_dbsetup::seededLookups()
{
    QFETCH(QString, sql);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const DbRows rows = m_db->query(sql, {key});
    // Exactly one row is expected: LIMIT 1 allows no more, and every key has at least one matching
    // code.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString() + QLatin1Char('|') + rows[0][1].toString(), expected);
}

void tst_dbsetup::adminPasswordStoredOneWay()
{
    const QVariant stored = m_db->query(QStringLiteral("SELECT password FROM tb_user WHERE username = 'admin'")).at(0).at(0);
    // The stored form must count as hashed, fit in 50 characters, accept the build's initial admin
    // password in its current non-legacy form, and refuse any other password.
    QVERIFY(staffPasswordIsHashed(stored.toString()));
    QVERIFY(stored.toString().size() <= 50);
    const StaffPasswordCheck check = staffPasswordCheck(buildsettings::VK_INITIAL_ADMIN_PASSWORD(), stored);
    QVERIFY(check.ok);
    QVERIFY(!check.legacy);
    QVERIFY(!staffPasswordCheck(QStringLiteral("wrong"), stored).ok);
    // The column refuses what does not fit (strict mode): the form was chosen to fit.
    QVERIFY_THROWS_EXCEPTION(DbError, m_db->exec(QStringLiteral("UPDATE tb_user SET password = %s WHERE username = 'admin'"),
                                                 {QString(51, QLatin1Char('x'))}));
}

void tst_dbsetup::useTypeCaptionsWritten()
{
    const DbRows rows = m_db->query(QStringLiteral("SELECT old_name, new_name, modi_able, ordernum FROM tb_VirtualFieldsName "
                                                   "WHERE table_id = 103 AND ordernum BETWEEN 120 AND 150 ORDER BY ordernum"));
    QCOMPARE(rows.size(), 4);
    const QStringList names = {QStringLiteral("工作单位"), QStringLiteral("读者部门"), QStringLiteral("读者科室"),
                               QStringLiteral("读者职务")};
    for (int i = 0; i < 4; ++i) {
        // Both the old and the new caption hold the plain names, with ordernum 120, 130, 140 and
        // 150.
        QCOMPARE(rows[i][0].toString(), names[i]);
        QCOMPARE(rows[i][1].toString(), names[i]);   // 通用版 keeps the names
        QVERIFY(rows[i][2].toBool());
        QCOMPARE(rows[i][3].toLongLong(), 120 + 10 * i);
    }
}

void tst_dbsetup::creationFailures_data()
{
    QTest::addColumn<QString>("field");      // what the row changes
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");    // exact text, or a prefix ending in ": "
    QTest::addColumn<bool>("focusName");

    // <existing> is replaced by m_db's name in both value and message before the row runs.
    QTest::newRow("name exists") << "database" << "<existing>"
                                 << "数据库 '<existing>' 已存在，请重新输入其它数据库名称" << true;
    // A typed name is quoted with its invisible characters named.
    QTest::newRow("name with an override exists") << "database" << "<existing>_\u202Ex"
                                                  << "数据库 '<existing>_<U+202E>x' 已存在，请重新输入其它数据库名称"
                                                  << true;
    QTest::newRow("wrong password") << "password" << "not-the-password"
                                    << "提示：请检查用户名/密码是否正确，或用户是否有 CREATE 权限" << false;
    QTest::newRow("login without CREATE right") << "user" << "<restricted>"
                                                << "提示：请检查用户名/密码是否正确，或用户是否有 CREATE 权限" << false;
    // An empty port and 33o6, which holds a letter o, both fail at the connection, with the
    // server's error following the prefix.
    QTest::newRow("empty port") << "port" << "" << "创建数据库操作失败: " << false;
    QTest::newRow("port not a number") << "port" << "33o6" << "创建数据库操作失败: " << false;
    // The 8.0 script uses collation utf8mb4_0900_ai_ci, which the case requires to appear in the
    // message.
    QTest::newRow("8.0 script on MariaDB") << "version" << "8.0及以上版本" << "创建数据库操作失败: " << false;
}

void tst_dbsetup::creationFailures()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(bool, focusName);

    // A name that must not exist after any row.
    const QString fresh = m_db->name() + QStringLiteral("_fail");
    DbCreateInput in = createInput(fresh);
    QString other;   // an existing database of the typed name, made for the row
    if (field == QLatin1String("database")) {
        in.database = QString(value).replace(QLatin1String("<existing>"), m_db->name());
        // The plain name row reuses m_db itself. The override row's name differs from it, so a
        // database of that name is made first.
        if (in.database != m_db->name()) {
            other = in.database;
            serverExec(QStringLiteral("CREATE DATABASE %1").arg(q(other)));
        }
    } else if (field == QLatin1String("password"))
        in.password = value;
    else if (field == QLatin1String("user")) {
        in.user = m_restrictedUser;
        in.password = QStringLiteral("norights");
    } else if (field == QLatin1String("port"))
        in.port = value;
    else if (field == QLatin1String("version"))
        in.version = value;
    // The expected message gets the same replacement as the value.
    message.replace(QLatin1String("<existing>"), m_db->name());

    // Table count of m_db before the attempt; the attempt must leave it unchanged.
    const qint64 tablesBefore = tableCount(m_db->name());
    QStringList progress;
    vktest::StdoutCapture log;
    // progress collects every step text passed to the callback.
    const DbCreateResult r = uf_create_mysqldb(in, [&](const QString &t) { progress << t; });
    const QString logged = log.text();
    // Dropped before any check, so a failing check cannot leave it on the server.
    if (!other.isEmpty())
        dropDatabase(other);

    QVERIFY(!r.ok);
    // A prefix row also needs text after the prefix: the server's own error.
    if (message.endsWith(QLatin1String(": ")))
        QVERIFY2(r.message.startsWith(message) && r.message.size() > message.size(), qPrintable(r.message));
    else
        QCOMPARE(r.message, message);
    QCOMPARE(r.focusDatabaseName, focusName);
    if (field == QLatin1String("version"))
        QVERIFY2(r.message.contains(QLatin1String("utf8mb4_0900_ai_ci")), qPrintable(r.message));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first(), QStringLiteral("创建数据库中..."));
    QVERIFY(!logged.isEmpty());                                      // every failure is logged
    QVERIFY(!logged.contains(vktest::testServer().password));       // but never a password
    QVERIFY(!databaseExists(fresh));
    QCOMPARE(tableCount(m_db->name()), tablesBefore);               // the existing database untouched
}

void tst_dbsetup::quotedNamesCreatedExactly_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("useType");
    QTest::addColumn<QStringList>("captions");
    // Each name needs quoting as a MySQL identifier. Each use type writes its own four captions,
    // listed in ordernum order.
    QTest::newRow("back-quote") << "_q`x" << "大学版"
                                << QStringList{"学校名称", "读者系别", "读者年级", "读者班级"};
    QTest::newRow("bracket, blank, hyphen") << "_b]r [x-y" << "中小学版"
                                            << QStringList{"学校名称", "读者届别", "读者年级", "读者班级"};
    QTest::newRow("quote and semicolon") << "_a';drop" << "绘本馆"
                                         << QStringList{"学校名称", "年龄阶段", "读者年级", "读者班级"};
}

void tst_dbsetup::quotedNamesCreatedExactly()
{
    QFETCH(QString, suffix);
    QFETCH(QString, useType);
    QFETCH(QStringList, captions);
    // The process id keeps the name apart from other runs; the suffix holds the characters under
    // test.
    const QString name = QStringLiteral("vkt_%1").arg(QCoreApplication::applicationPid()) + suffix;
    // Registered before the creation, so cleanupTestCase drops it if a check below fails.
    m_extraDatabases << name;

    const DbCreateResult r = uf_create_mysqldb(createInput(name, kMySqlVersion57, useType));
    QVERIFY2(r.ok, qPrintable(r.message));
    // captionFailures counts the caption rows that could not be written, and must be 0.
    QCOMPARE(r.captionFailures, 0);
    QVERIFY(databaseExists(name));
    QCOMPARE(tableCount(name), 51);
    const DbRows rows = serverQuery(QStringLiteral("SELECT new_name FROM tb_VirtualFieldsName WHERE table_id = 103 AND "
                                                   "ordernum BETWEEN 120 AND 150 ORDER BY ordernum"),
                                    {}, name);
    QStringList got;
    for (const DbRow &row : rows)
        got << row[0].toString();
    QCOMPARE(got, captions);

    // A second attempt with the same name is refused as existing.
    const DbCreateResult again = uf_create_mysqldb(createInput(name));
    QVERIFY(!again.ok);
    QVERIFY(again.focusDatabaseName);
    dropDatabase(name);
    m_extraDatabases.removeAll(name);
}

// A login that may create one database but not drop tables in it: the script's
// first DROP TABLE IF EXISTS is refused. A refusal is an operational error, also
// inside the script; the new, empty database stays and a second attempt with the
// same name is refused as existing.
void tst_dbsetup::refusedScriptStatementLeavesDatabase()
{
    const QString name = QStringLiteral("vkt_%1_createonly").arg(QCoreApplication::applicationPid());
    const QString user = QStringLiteral("vkt_createonly_%1").arg(QCoreApplication::applicationPid());
    m_extraDatabases << name;
    serverExec(QStringLiteral("DROP USER IF EXISTS %1@'127.0.0.1'").arg(q(user)));
    serverExec(QStringLiteral("CREATE USER %1@'127.0.0.1' IDENTIFIED BY 'createonly'").arg(q(user)));
    // Only CREATE on that one database. The database can be made, but the script's first DROP
    // TABLE IF EXISTS is refused.
    serverExec(QStringLiteral("GRANT CREATE ON %1.* TO %2@'127.0.0.1'").arg(q(name), q(user)));

    DbCreateInput in = createInput(name);
    in.user = user;
    in.password = QStringLiteral("createonly");
    QStringList progress;
    const DbCreateResult r = uf_create_mysqldb(in, [&](const QString &t) { progress << t; });
    // The second attempt runs with the same login, before the login is dropped.
    const DbCreateResult again = uf_create_mysqldb(in);
    // Dropped before the checks, so a failing check does not leave the login behind.
    serverExec(QStringLiteral("DROP USER IF EXISTS %1@'127.0.0.1'").arg(q(user)));

    QVERIFY(!r.ok);
    QVERIFY2(r.message.startsWith(QStringLiteral("创建数据库发生错误: ")) && r.message.contains(QLatin1String("DROP")),
             qPrintable(r.message));
    // The run stops in the table step: no progress text follows it.
    QCOMPARE(progress, (QStringList{QStringLiteral("创建数据库中..."), QStringLiteral("正在创建数据库表...")}));
    QVERIFY(databaseExists(name));
    // No table of the script exists, since the refusal came at its first statement.
    QCOMPARE(tableCount(name), 0);
    QVERIFY(!again.ok);
    QCOMPARE(again.message, QStringLiteral("数据库 '%1' 已存在，请重新输入其它数据库名称").arg(name));
    QVERIFY(again.focusDatabaseName);
    dropDatabase(name);
    m_extraDatabases.removeAll(name);
}

// SQL Server's refusal of CREATE DATABASE, from a stand-in server that speaks
// Chinese: the error's number, not its words, tells a name taken meanwhile
// (focus on the name) from a missing right and from any other failure.
void tst_dbsetup::sqlServerCreateRefusalsByNumber_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");   // exact text, or a prefix ending in ": "
    QTest::addColumn<bool>("focusName");
    // 1801 (name taken) gives the same message as a MySQL name clash and focuses the name. 262
    // (missing right) gives the creation prefix, and any other number the general database-error
    // prefix, each followed by the server's text.
    QTest::newRow("name taken") << 1801 << "数据库 'newlib' 已存在。请选择其他数据库名称。"
                                << "数据库 'newlib' 已存在，请重新输入其它数据库名称" << true;
    QTest::newRow("no right") << 262 << "在数据库 'master' 中拒绝了 CREATE DATABASE 权限。"
                              << "创建数据库发生错误: " << false;
    QTest::newRow("other") << 5170 << "无法创建文件 'newlib.mdf'，因为它已存在。" << "数据库错误: " << false;
}

void tst_dbsetup::sqlServerCreateRefusalsByNumber()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(bool, focusName);
    // Refuses only the CREATE DATABASE batch, with the row's number and text; every other batch
    // succeeds.
    FakeTdsServer server([&](const QString &batch) {
        if (batch.contains(QStringLiteral("CREATE DATABASE")))
            return FakeTdsServer::Reply{error, text};
        return FakeTdsServer::Reply{0, QString()};
    });
    DbCreateInput in;
    in.host = QStringLiteral("127.0.0.1");
    in.port = QString::number(server.port());
    in.user = QStringLiteral("sa");
    in.password = QStringLiteral("secret");
    in.database = QStringLiteral("newlib");
    vktest::StdoutCapture log;
    const DbCreateResult r = uf_create_sqlserverdb(in);

    QVERIFY(!r.ok);
    if (message.endsWith(QLatin1String(": ")))
        QVERIFY2(r.message.startsWith(message) && r.message.contains(text), qPrintable(r.message));
    else
        QCOMPARE(r.message, message);
    QCOMPARE(r.focusDatabaseName, focusName);
    // Creation waits for locks as long as the upgrade does.
    QCOMPARE(server.batches().last(),
             QStringLiteral("SET LOCK_TIMEOUT %1;\nCREATE DATABASE [newlib]").arg(kLongLockWaitSeconds * 1000));
}

// ---- Keys -------------------------------------------------------------------

qint64 tst_dbsetup::count(DbCursor &cur, const QString &sql, const QVariantList &values)
{
    // Runs on the caller's cursor, so it sees the fixture's uncommitted rows, and returns the
    // first cell of the first row.
    cur.execute(sql, values);
    return cur.fetchone().value().at(0).toLongLong();
}

void tst_dbsetup::insertKeyFixture(DbCursor &cur)
{
    // One timestamp for the dated columns. The loan is due 15 days later and the reservation ends
    // 3 days later.
    const QDateTime now = QDateTime::currentDateTime();
    // Order matters: each parent row (location, record, role, reader, copy) is inserted before the
    // rows that reference it.
    cur.execute(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '二号库')"));
    // Record 9001 gets a copy, B001, while 9002 has none; the delete case relies on this
    // difference.
    cur.execute(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (9001, '有复本', 0), (9002, '无复本', 0)"));
    cur.execute(QStringLiteral("INSERT INTO tb_photobook (pic_id) VALUES (9001), (9002)"));
    cur.execute(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                               "VALUES ('B001', 9001, 'A1', '00002', 0, 0)"));
    cur.execute(QStringLiteral("INSERT INTO tb_bookbroken (barid, logtime) VALUES ('B001', %s)"), {now});
    cur.execute(QStringLiteral("INSERT INTO tb_ReaderRole (roleid) VALUES (901)"));
    cur.execute(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_state, rd_roleid) VALUES ('R001', 0, 901)"));
    cur.execute(QStringLiteral("INSERT INTO tb_ReaderPhoto (rd_id) VALUES ('R001')"));
    cur.execute(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                               "VALUES ('B001', 'R001', %s, %s, 0, 'admin')"),
                {now, now.addDays(15)});
    // B777 is not a stored copy; the reservation links only to reader R001.
    cur.execute(QStringLiteral("INSERT INTO tb_borrowpre (zl_id, zl_kind, rd_id, ctrl_date, over_date, username) "
                               "VALUES ('B777', 1, 'R001', %s, %s, 'admin')"),
                {now, now.addDays(3)});
    cur.execute(QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                               "VALUES ('借出', %s, 'R001', 'B001', 1, 'admin')"),
                {now});
    cur.execute(QStringLiteral("INSERT INTO tb_readerlog (rd_id) VALUES ('R001')"));
    cur.execute(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight (roleid, areaid, allow) VALUES (901, '00002', 1)"));
    // Role 1 is the seeded staff role.
    cur.execute(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (1, '00002', 1)"));
}

void tst_dbsetup::renamesCarryOver()
{
    // The fixture, renames and checks share one raw connection and end in a rollback, so m_db
    // keeps only its created rows.
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    insertKeyFixture(*cur);

    // A location code.
    cur->execute(QStringLiteral("UPDATE tb_place SET id = '00003' WHERE id = '00002'"));
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE store = '00003'")), 1);
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE areaid = '00003'")), 1);
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_rolearearight WHERE areaid = '00003'")), 1);

    // A barcode: loan and damage rows follow, the circulation log keeps the text.
    cur->execute(QStringLiteral("UPDATE tb_bookstore SET barid = 'B101' WHERE barid = 'B001'"));
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B101'")), 1);
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_bookbroken WHERE barid = 'B101'")), 1);
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_borrowed WHERE zl_id = 'B001'")), 1);

    // A card number: photo, loan, reservation and log follow; tb_readerlog has no key.
    cur->execute(QStringLiteral("UPDATE tb_reader SET rd_id = 'R101' WHERE rd_id = 'R001'"));
    for (const char *table : {"tb_ReaderPhoto", "tb_bookborrow", "tb_borrowpre", "tb_borrowed"})
        QVERIFY2(count(*cur, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rd_id = 'R101'").arg(QLatin1String(table))) == 1,
                 table);
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_readerlog WHERE rd_id = 'R001'")), 1);
    conn->rollback();
    conn->close();
}

void tst_dbsetup::deleteRecordWithAndWithoutCopies()
{
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    insertKeyFixture(*cur);

    cur->execute(QStringLiteral("DELETE FROM tb_info WHERE bk_id = 9002"));
    // rowcount 1 shows 9002 itself was deleted, and its photobook row went with it.
    QCOMPARE(cur->rowcount(), 1);
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_photobook WHERE pic_id = 9002")), 0);

    // 9001 still has copy B001, so its delete is refused, and the two counts after it show nothing
    // changed.
    QVERIFY_THROWS_EXCEPTION(DbError, cur->execute(QStringLiteral("DELETE FROM tb_info WHERE bk_id = 9001")));
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_info WHERE bk_id = 9001")), 1);
    QCOMPARE(count(*cur, QStringLiteral("SELECT COUNT(*) FROM tb_photobook WHERE pic_id = 9001")), 1);
    conn->rollback();
    conn->close();
}

void tst_dbsetup::deletesRefused_data()
{
    QTest::addColumn<QString>("del");
    QTest::addColumn<QString>("still");
    // Each row deletes a fixture or seeded row that something still references, then reads the row
    // back to show it remains.
    QTest::newRow("copy on loan") << "DELETE FROM tb_bookstore WHERE barid = 'B001'"
                                  << "SELECT COUNT(*) FROM tb_bookstore WHERE barid = 'B001'";
    QTest::newRow("reader with loans") << "DELETE FROM tb_reader WHERE rd_id = 'R001'"
                                       << "SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'R001'";
    QTest::newRow("location with copies") << "DELETE FROM tb_place WHERE id = '00002'"
                                          << "SELECT COUNT(*) FROM tb_place WHERE id = '00002'";
    QTest::newRow("reader role in use") << "DELETE FROM tb_ReaderRole WHERE roleid = 901"
                                        << "SELECT COUNT(*) FROM tb_ReaderRole WHERE roleid = 901";
    QTest::newRow("reader state in use") << "DELETE FROM tb_ReaderState WHERE rd_state = 0"
                                         << "SELECT COUNT(*) FROM tb_ReaderState WHERE rd_state = 0";
    QTest::newRow("staff role held") << "DELETE FROM tb_userrole WHERE roleid = 1"
                                     << "SELECT COUNT(*) FROM tb_userrole WHERE roleid = 1";
}

void tst_dbsetup::deletesRefused()
{
    QFETCH(QString, del);
    QFETCH(QString, still);
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    insertKeyFixture(*cur);
    QVERIFY_THROWS_EXCEPTION(DbError, cur->execute(del));
    // The read-back runs on the same cursor, after the refused statement.
    QCOMPARE(count(*cur, still), 1);
    conn->rollback();
    conn->close();
}

// ---- Upgrade and seeds ----------------------------------------------------------

void tst_dbsetup::upgradeAddsMissingColumnAndIndex()
{
    // Builds an older database by hand: a role and an area-right row, then removes the column
    // limit_cnt and three kinds of index that the upgrade must add back.
    m_upg->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid) VALUES (7)"));
    m_upg->exec(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight (roleid, areaid, allow, limit_cnt) VALUES (7, '00001', 1, 5)"));
    m_upg->exec(QStringLiteral("ALTER TABLE tb_ReaderRoleAreaRight DROP COLUMN limit_cnt"));
    m_upg->exec(QStringLiteral("DROP INDEX index_ean13 ON tb_info"));
    // A log made before the log's item index existed.
    m_upg->exec(QStringLiteral("DROP INDEX index_borrowed_zl ON tb_borrowed"));
    // Copy tables made before the location indexes: only their keys' own index.
    for (const char *t : {"tb_bookstore", "tb_magzstore"}) {
        const QString table = QString::fromLatin1(t);
        // The FK_ index is made before index_*_store is dropped, so store, which references
        // tb_place, keeps an index throughout.
        m_upg->exec(QStringLiteral("CREATE INDEX FK_%1_tb_place ON %1 (store)").arg(table));
        // table.mid(3) drops the "tb_" prefix; for example, tb_bookstore gets
        // index_bookstore_store.
        m_upg->exec(QStringLiteral("DROP INDEX index_%1_store ON %2").arg(table.mid(3), table));
    }

    // settings(true) asks for long mode, but the run must still use short connections.
    MSSQL ms(m_upg->settings(true));
    const DbUpgradeResult r = uf_Update_dataBase(ms);
    QVERIFY2(r.ok, qPrintable(r.warning));
    QVERIFY(!ms.LongConnection);   // the run uses short connections whatever was saved
    QVERIFY(r.seedsRan);

    const DbRows col = m_upg->query(QStringLiteral("SELECT DATA_TYPE, IS_NULLABLE FROM INFORMATION_SCHEMA.COLUMNS WHERE "
                                                   "TABLE_SCHEMA = %s AND TABLE_NAME = 'tb_ReaderRoleAreaRight' AND "
                                                   "COLUMN_NAME = 'limit_cnt'"),
                                    {m_upg->name()});
    QCOMPARE(col.size(), 1);
    QCOMPARE(col[0][0].toString(), QStringLiteral("int"));
    QCOMPARE(col[0][1].toString(), QStringLiteral("YES"));
    // The restored column is nullable, and the old row gets NULL in it.
    QVERIFY(m_upg->query(QStringLiteral("SELECT limit_cnt FROM tb_ReaderRoleAreaRight WHERE roleid = 7")).at(0).at(0).isNull());

    const DbRows ix = m_upg->query(QStringLiteral("SELECT COLUMN_NAME, NON_UNIQUE FROM INFORMATION_SCHEMA.STATISTICS WHERE "
                                                  "TABLE_SCHEMA = %s AND TABLE_NAME = 'tb_info' AND INDEX_NAME = 'index_ean13'"),
                                   {m_upg->name()});
    QCOMPARE(ix.size(), 1);
    QCOMPARE(ix[0][0].toString(), QStringLiteral("bk_ean13"));
    // NON_UNIQUE 1 means index_ean13 is not unique.
    QCOMPARE(ix[0][1].toLongLong(), 1);
    const DbRows logIx = m_upg->query(QStringLiteral("SELECT COLUMN_NAME, NON_UNIQUE FROM INFORMATION_SCHEMA.STATISTICS "
                                                     "WHERE TABLE_SCHEMA = %s AND TABLE_NAME = 'tb_borrowed' AND "
                                                     "INDEX_NAME = 'index_borrowed_zl' ORDER BY SEQ_IN_INDEX"),
                                      {m_upg->name()});
    QCOMPARE(logIx.size(), 2);
    QCOMPARE(logIx[0][0].toString(), QStringLiteral("zl_id"));
    QCOMPARE(logIx[1][0].toString(), QStringLiteral("zl_kind"));
    QCOMPARE(logIx[0][1].toLongLong(), 1);
    for (const char *t : {"tb_bookstore", "tb_magzstore"}) {
        const QString table = QString::fromLatin1(t);
        const DbRows storeIx = m_upg->query(QStringLiteral("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.STATISTICS WHERE "
                                                           "TABLE_SCHEMA = %s AND TABLE_NAME = %s AND INDEX_NAME = %s "
                                                           "ORDER BY SEQ_IN_INDEX"),
                                            {m_upg->name(), table, QStringLiteral("index_%1_store").arg(table.mid(3))});
        // The store index comes back as the pair (store, barid).
        QCOMPARE(storeIx.size(), 2);
        QCOMPARE(storeIx[0][0].toString(), QStringLiteral("store"));
        QCOMPARE(storeIx[1][0].toString(), QStringLiteral("barid"));
    }
    // Removes the role this case added.
    m_upg->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid = 7"));
}

void tst_dbsetup::upgradeAndSeedsTwiceChangeNothing()
{
    // A code present with another caption keeps it.
    m_upg->exec(QStringLiteral("UPDATE tb_actionbutton SET right_name = '改过的名称', default_allow = 1 WHERE right_id = 1010"));
    // A snapshot of the three code tables, plus the column and index counts of the schema, all
    // compared after two upgrade runs.
    const QStringList rowsBefore = codeTableRows(*m_upg);
    const QString columnsSql = QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = %s");
    const QString indexesSql = QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = %s");
    const qint64 columns = m_upg->scalar(columnsSql, {m_upg->name()});
    const qint64 indexes = m_upg->scalar(indexesSql, {m_upg->name()});

    for (int run = 0; run < 2; ++run) {
        // A new MSSQL object for each run, so nothing carries over between runs except the
        // database.
        MSSQL ms(m_upg->settings());
        const DbUpgradeResult r = uf_Update_dataBase(ms);
        QVERIFY2(r.ok, qPrintable(r.warning));
        QCOMPARE(r.seeds.inserted, 0);
        QCOMPARE(r.seeds.failed, 0);
        // On both runs, all 46 code rows are found present, and none are inserted or failed.
        QCOMPARE(r.seeds.present, 3 + 31 + 12);
    }
    QCOMPARE(codeTableRows(*m_upg), rowsBefore);
    QCOMPARE(m_upg->scalar(columnsSql, {m_upg->name()}), columns);
    QCOMPARE(m_upg->scalar(indexesSql, {m_upg->name()}), indexes);
    // In MySQL a comparison yields 1 or 0, so 1 means the changed caption was kept.
    QCOMPARE(m_upg->scalar(QStringLiteral("SELECT right_name = '改过的名称' FROM tb_actionbutton WHERE right_id = 1010")), 1);
    // Puts the caption and default_allow back for the later cases.
    m_upg->exec(QStringLiteral("UPDATE tb_actionbutton SET right_name = '书籍编目管理', default_allow = 0 WHERE right_id = 1010"));
}

void tst_dbsetup::seedsFillEmptyCodeTablesLikeTheScript()
{
    // As on a new SQL Server database: the code tables empty before the first accept.
    const QStringList scriptRows = codeTableRows(*m_upg);
    // The 46 rows written by the script, kept to compare value for value with the seeded ones.
    QCOMPARE(scriptRows.size(), 3 + 31 + 12);
    m_upg->exec(QStringLiteral("DELETE FROM tb_ReaderState"));
    m_upg->exec(QStringLiteral("DELETE FROM tb_actionbutton"));
    m_upg->exec(QStringLiteral("DELETE FROM tb_ActionReader"));

    MSSQL ms(m_upg->settings());
    // Runs uf_SYStem_Init alone, without the upgrade steps; it must insert all 46 rows.
    const SeedResult r = uf_SYStem_Init(ms);
    QCOMPARE(r.inserted, 3 + 31 + 12);
    QCOMPARE(r.present, 0);
    QCOMPARE(r.failed, 0);
    QCOMPARE(codeTableRows(*m_upg), scriptRows);   // value for value the script's rows
}

void tst_dbsetup::editionGatesDecideSeedRows()
{
    MSSQL ms(m_upg->settings());
    // The four periodical buttons plus the eight periodical reader rights; the sum is 12 when all
    // are present.
    const QString periodical = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM tb_actionbutton WHERE right_id IN (2010, 2020, 2030, 2056)) + "
        "(SELECT COUNT(*) FROM tb_ActionReader WHERE right_id IN (1011, 1014, 1017, 1022, 1026, 1028, 1056, 2110))");

    // This build's constants.
    QCOMPARE(SeedEdition::current().verType, 0);
    // With this build's constants nothing is missing, so nothing is inserted and no periodical row
    // exists.
    QCOMPARE(uf_SYStem_Init(ms).inserted, 0);
    QCOMPARE(m_upg->scalar(periodical), 0);

    // Edition level 0 below the classification threshold: 1043 is not seeded.
    m_upg->exec(QStringLiteral("DELETE FROM tb_actionbutton WHERE right_id = 1043"));
    // With SeedEdition{0, 1}, 1043 stays out and nothing else is missing, so the run inserts
    // nothing.
    SeedResult r = uf_SYStem_Init(ms, SeedEdition{0, 1});
    QCOMPARE(r.inserted, 0);
    QCOMPARE(m_upg->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_actionbutton WHERE right_id = 1043")), 0);

    // A higher edition adds the periodical rows and, at the threshold, 1043.
    r = uf_SYStem_Init(ms, SeedEdition{1, 1});
    // 4 buttons + 8 reader rights + 1043 = 13 inserted rows.
    QCOMPARE(r.inserted, 4 + 8 + 1);
    QCOMPARE(r.failed, 0);
    QCOMPARE(m_upg->scalar(periodical), 12);
    QCOMPARE(m_upg->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_actionbutton WHERE right_id = 1043")), 1);
    const DbRows row2056 = m_upg->query(QStringLiteral("SELECT right_name, img_url, group1, default_allow, right_sub "
                                                       "FROM tb_actionbutton WHERE right_id = 2056"));
    QCOMPARE(row2056.at(0).at(0).toString(), QStringLiteral("期刊清点"));
    // "\\" in the literal is a single backslash in the stored path.
    QCOMPARE(row2056.at(0).at(1).toString(), QStringLiteral("pic\\qqmenubar\\magzinvent.gif"));
    QCOMPARE(row2056.at(0).at(2).toLongLong(), 2);

    // Removes the periodical rows again; 1043 stays, as it was before the case.
    m_upg->exec(QStringLiteral("DELETE FROM tb_actionbutton WHERE right_id IN (2010, 2020, 2030, 2056)"));
    m_upg->exec(QStringLiteral("DELETE FROM tb_ActionReader WHERE right_id IN (1011, 1014, 1017, 1022, 1026, 1028, 1056, 2110)"));
}

void tst_dbsetup::failedSeedRowIsCounted()
{
    // The insert of one parameter fails (a check that refuses its code).
    m_upg->exec(QStringLiteral("DELETE FROM tb_ActionReader WHERE right_id = 1010"));
    // The check refuses only that code, so the seed insert for it fails while the other 45 rows
    // are found present.
    m_upg->exec(QStringLiteral("ALTER TABLE tb_ActionReader ADD CONSTRAINT vkt_no_1010 CHECK (right_id <> 1010)"));
    MSSQL ms(m_upg->settings());
    vktest::StdoutCapture log;
    const DbUpgradeResult r = uf_Update_dataBase(ms);
    const QString logged = log.text();
    QVERIFY(r.ok);                       // a seed row is no upgrade step
    QCOMPARE(r.seeds.failed, 1);
    QCOMPARE(r.seeds.present, 3 + 31 + 11);
    QVERIFY(logged.contains(QLatin1String("1010")));
    // The warning built from the failed count must mention the count, 1.
    QVERIFY(setupFailureWarning(r.seeds.failed).contains(QLatin1String("1")));

    m_upg->exec(QStringLiteral("ALTER TABLE tb_ActionReader DROP CONSTRAINT vkt_no_1010"));
    // With the check gone, the next run inserts the missing row and leaves m_upg as it was.
    const DbUpgradeResult again = uf_Update_dataBase(ms);
    QCOMPARE(again.seeds.failed, 0);
    QCOMPARE(again.seeds.inserted, 1);
}

// A transaction elsewhere holds a row that the upgrade must write (a seed row
// of the same key, not yet committed) longer than a desk's own lock wait: the
// upgrade, with its long lock wait, waits it out and writes the row.
void tst_dbsetup::upgradeOutwaitsAHeldRow()
{
    // Removes state 2 so that the upgrade must insert it.
    m_upg->exec(QStringLiteral("DELETE FROM tb_ReaderState WHERE rd_state = 2"));
    auto holder = m_upg->openRaw();
    // The holder's uncommitted insert of the same key makes the upgrade's insert wait for its
    // lock.
    holder->cursor()->execute(QStringLiteral("INSERT INTO tb_ReaderState (rd_state, statename) VALUES (2, '挂失')"));
    std::thread release([&] {
        // The lock is held for kLockWaitSeconds + 2 seconds, longer than the desk wait, so only
        // the longer upgrade wait gets through. With kLockWaitSeconds at 5, the lock would be
        // released after 7 seconds.
        std::this_thread::sleep_for(std::chrono::seconds(kLockWaitSeconds + 2));
        // After the rollback the key is free, so the waiting insert succeeds and inserted is 1.
        holder->rollback();
    });
    MSSQL ms(m_upg->settings());
    vktest::StdoutCapture log;
    const DbUpgradeResult r = uf_Update_dataBase(ms);
    // Joined before holder is closed, because the thread still uses it.
    release.join();
    holder->close();
    QVERIFY2(r.ok, qPrintable(r.warning));
    // The object keeps the long lock wait the run set.
    QCOMPARE(ms.lockWaitSeconds, kLongLockWaitSeconds);
    QCOMPARE(r.seeds.failed, 0);
    QCOMPARE(r.seeds.inserted, 1);
    QCOMPARE(m_upg->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderState WHERE rd_state = 2")), 1);
}

void tst_dbsetup::failedUpgradeStepStopsBeforeSeeds()
{
    MSSQL ms(m_upg->settings());
    // State 2 is deleted so a seed run would insert it; the zero count at the end shows the seeds
    // never ran.
    m_upg->exec(QStringLiteral("DELETE FROM tb_ReaderState WHERE rd_state = 2"));

    // The index cannot be made (tb_info is gone): its own warning, no seeds.
    m_upg->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
    // Drops tb_info, the table that index_ean13 belongs to.
    m_upg->exec(QStringLiteral("DROP TABLE tb_info"));
    DbUpgradeResult r = uf_Update_dataBase(ms);
    QVERIFY(!r.ok);
    // The exact warning of the index step.
    QCOMPARE(r.warning, QStringLiteral("升级MySql数据库索引index_ean13出错！"));
    QVERIFY(!r.seedsRan);

    // The column cannot be added (its table is gone): the first warning, no seeds.
    m_upg->exec(QStringLiteral("DROP TABLE tb_ReaderRoleAreaRight"));
    // With tb_ReaderRoleAreaRight also gone, the general warning comes instead, so the column step
    // runs before the index step.
    r = uf_Update_dataBase(ms);
    QVERIFY(!r.ok);
    QCOMPARE(r.warning, QStringLiteral("升级数据库出错！"));
    QVERIFY(!r.seedsRan);
    QCOMPARE(m_upg->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderState WHERE rd_state = 2")), 0);
}

// A QCoreApplication is enough, as no case here shows a message box.
QTEST_GUILESS_MAIN(tst_dbsetup)
#include "tst_dbsetup.moc"
