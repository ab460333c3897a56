// Static checks of the three database creation scripts against each other and
// against the schema summary that tools/schemagen/schemagen.py writes with them.

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QtTest>

namespace {

// Resolves relPath against the source tree root that the VK_SOURCE_DIR macro supplies at compile
// time and decodes the bytes as UTF-8; a file that cannot be opened yields an empty string, which
// initTestCase then rejects with a failed check.
QString readSource(const QString &relPath)
{
    QFile f(QStringLiteral(VK_SOURCE_DIR "/") + relPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Columns of one CREATE TABLE: name, type as written, NOT NULL, identity.
struct ParsedColumn {
    QString name;
    // The type keeps its length or precision as the script writes it, e.g. "decimal(10, 2)" from
    // MySQL, or "nvarchar(50)" built from "[nvarchar](50)" on SQL Server.
    QString type;
    bool notNull = false;
    bool identity = false;
};

// The text between "CREATE TABLE <quoted name>" and the closing line of the
// statement, split into lines.
QStringList createBody(const QString &script, const QString &quotedName, const QString &endMarker)
{
    const QString head = QStringLiteral("CREATE TABLE ") + quotedName;
    const qsizetype start = script.indexOf(head);
    if (start < 0)
        return {};
    // The search for the end marker starts at the header, so the first marker after this table's
    // header closes it; the marker's own line is excluded because the slice stops at its first
    // character.
    const qsizetype end = script.indexOf(endMarker, start);
    // mid(1) drops the line holding the CREATE TABLE header itself, leaving only column, key and
    // option lines.
    return script.mid(start, end - start).split(QLatin1Char('\n')).mid(1);
}

// Keeps only lines indented by two spaces and opening with a backquoted name, so key lines such as
// "  PRIMARY KEY (...)" fail the pattern and are skipped; e.g. "  `amount` decimal(10, 2) NOT
// NULL" gives name amount, type "decimal(10, 2)", notNull true, identity false.
QList<ParsedColumn> mysqlColumns(const QString &script, const QString &table)
{
    static const QRegularExpression re(QStringLiteral("^  `(\\w+)` ((?:\\w+)(?:\\(\\d+(?:, \\d+)?\\))?)"));
    QList<ParsedColumn> cols;
    // The header includes the two spaces before the opening parenthesis exactly as the script
    // writes them; a table the script lacks gives no body lines and so an empty list.
    for (const QString &line : createBody(script, QLatin1Char('`') + table + QStringLiteral("`  ("),
                                          QStringLiteral(") ENGINE = InnoDB"))) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        // The leading space in " NOT NULL" means a nullable column's "DEFAULT NULL" does not count
        // as NOT NULL.
        cols.append({m.captured(1), m.captured(2), line.contains(QLatin1String(" NOT NULL")),
                     line.contains(QLatin1String(" AUTO_INCREMENT"))});
    }
    return cols;
}

QList<ParsedColumn> mssqlColumns(const QString &script, const QString &table)
{
    // Column lines start with a tab, a bracketed name and a bracketed type; the lazy group takes
    // the first parenthesised part after the type, so "\t[price] [decimal](10, 2) NOT NULL" gives
    // type "decimal(10, 2)".
    static const QRegularExpression re(QStringLiteral("^\\t\\[(\\w+)\\] \\[(\\w+)\\](\\(.+?\\))?"));
    QList<ParsedColumn> cols;
    const QString quoted = QStringLiteral("[dbo].[") + table + QStringLiteral("](");
    for (const QString &line : createBody(script, quoted, QStringLiteral("\nEND\n"))) {
        // The first line that starts with " CONSTRAINT" opens the table's key clause, and no
        // column follows it, so the scan stops there.
        if (line.startsWith(QLatin1String(" CONSTRAINT")))
            break;
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        // Identity is recognised only in the exact form IDENTITY(1,1); any other seed or increment
        // would read as not identity.
        cols.append({m.captured(1), m.captured(2) + m.captured(3), line.contains(QLatin1String(" NOT NULL")),
                     line.contains(QLatin1String(" IDENTITY(1,1)"))});
    }
    return cols;
}

// Returns capture group 1 of every match in document order, with MultilineOption letting ^ anchor
// at each line start; keeping that order lets callers compare whole lists and not just sets.
QStringList captureAll(const QString &text, const QString &pattern)
{
    QStringList out;
    auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

} // namespace

// initTestCase fills the scripts and the parsed summary once, and every test slot reads them
// without changing them.
class tst_schema_scripts : public QObject
{
    Q_OBJECT

    QString mssql, mysql80, mysql57;
    // The whole parsed expected_schema.json, read by key in each test.
    QJsonObject summary;
    // The summary's "tables" array; each element is an object carrying name, servers, columns,
    // primary_key, foreign_keys and seed_rows.
    QJsonArray tables;

    // Keeps the tables whose "servers" list names "mysql", in summary order; the tests check that
    // the MySQL scripts create exactly these, while SQL Server creates every table.
    QJsonArray commonTables() const
    {
        QJsonArray out;
        for (const auto &t : tables)
            if (t.toObject()[QLatin1String("servers")].toArray().contains(QStringLiteral("mysql")))
                out.append(t);
        return out;
    }

private slots:
    // In QtTest a failed check in initTestCase skips every test slot, so no test runs on an empty
    // script or an unparsed summary.
    void initTestCase()
    {
        mssql = readSource(QStringLiteral("resources/docs/sqlserverdb.sql"));
        mysql80 = readSource(QStringLiteral("resources/docs/mysqldb.sql"));
        mysql57 = readSource(QStringLiteral("resources/docs/mysqldblv.sql"));
        QVERIFY(!mssql.isEmpty());
        QVERIFY(!mysql80.isEmpty());
        QVERIFY(!mysql57.isEmpty());
        QJsonParseError err;
        const auto doc = QJsonDocument::fromJson(
            readSource(QStringLiteral("tests/schema/expected_schema.json")).toUtf8(), &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        summary = doc.object();
        tables = summary[QLatin1String("tables")].toArray();
        // Pinning these counts makes a regenerated summary that gains or loses tables fail here,
        // not pass the per-table loops below with fewer iterations.
        QCOMPARE(tables.size(), 56);
        QCOMPARE(summary[QLatin1String("common_table_count")].toInt(), 51);
    }

    // The 5.7 script is the 8.0 script with the other collation, in every
    // character column and every table declaration.
    void mysqlScriptsDifferOnlyInCollation()
    {
        const QString c80 = summary[QLatin1String("collations")][QLatin1String("mysql80")].toString();
        const QString c57 = summary[QLatin1String("collations")][QLatin1String("mysql57")].toString();
        QCOMPARE(c80, QStringLiteral("utf8mb4_0900_ai_ci"));
        QCOMPARE(c57, QStringLiteral("utf8mb4_general_ci"));
        // If either name already appeared in the other script, the replacement check below would
        // prove less, so both directions are excluded first.
        QVERIFY(!mysql57.contains(c80));
        QVERIFY(!mysql80.contains(c57));
        // Replacing every 8.0 collation name with the 5.7 one must reproduce the 5.7 script
        // exactly, so the scripts differ in nothing else.
        QCOMPARE(QString(mysql80).replace(c80, c57), mysql57);

        // Counts one collation mention per common table declaration plus one per character column;
        // e.g. a common table with two varchar columns and one int column adds 3.
        int expected = 0;
        static const QSet<QString> textTypes{QStringLiteral("varchar"), QStringLiteral("char"),
                                             QStringLiteral("longtext"), QStringLiteral("text")};
        for (const auto &t : commonTables()) {
            ++expected;
            for (const auto &c : t.toObject()[QLatin1String("columns")].toArray())
                expected += textTypes.contains(c.toObject()[QLatin1String("mysql_data_type")].toString());
        }
        QCOMPARE(expected, 263);
        // Each counted mention must appear exactly once, so a character column without the
        // collation, or an extra mention, changes the count.
        QCOMPARE(mysql80.count(c80), expected);
    }

    // Plain statements for one multi-statement call: no client commands.
    void mysqlScriptIsPlainStatements()
    {
        QVERIFY(mysql57.startsWith(QLatin1String("--")));
        // DELIMITER is a command of the mysql command-line client and not SQL, so the test rejects
        // it at any line start, in any letter case.
        QVERIFY(!QRegularExpression(QStringLiteral("^\\s*DELIMITER\\b"),
                                    QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption)
                     .match(mysql57).hasMatch());
        QVERIFY(!mysql57.contains(QLatin1String("CREATE PROCEDURE")));
        QVERIFY(!mysql57.contains(QLatin1String("CREATE VIEW")));
        const int names = mysql57.indexOf(QLatin1String("SET NAMES utf8mb4;"));
        const int off = mysql57.indexOf(QLatin1String("SET FOREIGN_KEY_CHECKS = 0;"));
        // SET NAMES must be present, foreign key checks must be switched off after it, and both
        // must come before the first CREATE TABLE; with the checks off, tables can be dropped,
        // created and filled in any order regardless of their foreign keys.
        QVERIFY(names >= 0 && off > names && off < mysql57.indexOf(QLatin1String("CREATE TABLE")));
        QVERIFY(mysql57.trimmed().endsWith(QLatin1String("SET FOREIGN_KEY_CHECKS = 1;")));
        QCOMPARE(mysql57.count(QLatin1Char('%')), 1); // the unit "(%)" of code 1016
    }

    // Asserts that the script has no GO separator (with or without a repeat count) on any line and
    // no USE or CREATE DATABASE, and that each line starting a CREATE, a dynamic EXEC, an extended
    // property or an ALTER TABLE ... ADD runs only under an IF NOT EXISTS test.
    void mssqlScriptIsOneGuardedBatch()
    {
        const QStringList lines = mssql.split(QLatin1Char('\n'));
        static const QRegularExpression go(QStringLiteral("^\\s*GO\\s*(\\d+\\s*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression guarded(QStringLiteral(
            "^(CREATE |EXEC dbo\\.sp_executesql|EXEC sys\\.sp_addextendedproperty|ALTER TABLE .* ADD )"));
        QVERIFY(!QRegularExpression(QStringLiteral("^\\s*(USE|CREATE DATABASE)\\b"),
                                    QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption)
                     .match(mssql).hasMatch());
        int checked = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(!go.match(lines[i]).hasMatch(), qPrintable(QStringLiteral("GO at line %1").arg(i + 1)));
            if (!guarded.match(lines[i]).hasMatch())
                continue;
            // For "IF NOT EXISTS (...)", "BEGIN", "CREATE TABLE ..." the index steps over BEGIN to
            // the IF line; a guarded statement on the script's first line gives j = -1 and fails.
            int j = i - 1;
            if (j >= 0 && lines[j] == QLatin1String("BEGIN"))
                --j;
            QVERIFY2(j >= 0 && lines[j].startsWith(QLatin1String("IF NOT EXISTS (")),
                     qPrintable(QStringLiteral("unguarded statement at line %1: %2").arg(i + 1).arg(lines[i])));
            ++checked;
        }
        // 56 tables, their indexes and descriptions, 39 keys, 2 procedures, 1 view
        QVERIFY(checked > 56 + 39 + 3);
        // The explicit seed rows of tb_type need identity insert switched on, and the script must
        // do so exactly once.
        QCOMPARE(mssql.count(QLatin1String("SET IDENTITY_INSERT [dbo].[tb_type] ON")), 1);
    }

    // Every text literal of the SQL Server script is a Unicode literal, so the
    // Chinese seed texts survive a database whose default collation is not a
    // Chinese one; the texts passed to sp_executesql keep their doubled quotes.
    void mssqlLiteralsAreUnicode()
    {
        int literals = 0;
        QStringList dynamic;
        // Scans the script character by character, jumping over comments and over each literal as
        // a unit so that quotes inside comments or dashes inside literals are never misread.
        for (qsizetype i = 0; i < mssql.size(); ++i) {
            // A comment runs to the end of its line; a comment on the last line without a newline
            // ends the scan.
            if (mssql.mid(i, 2) == QLatin1String("--")) {
                i = mssql.indexOf(QLatin1Char('\n'), i);
                if (i < 0)
                    break;
                continue;
            }
            if (mssql[i] != QLatin1Char('\''))
                continue;
            // Every literal's opening quote must follow an N; the message shows text around the
            // offset.
            QVERIFY2(i > 0 && mssql[i - 1] == QLatin1Char('N'),
                     qPrintable(QStringLiteral("literal without N at offset %1: %2").arg(i).arg(mssql.mid(i - 20, 60))));
            QString text;
            qsizetype j = i + 1;
            for (;; ++j) {
                QVERIFY2(j < mssql.size(), "unclosed literal");
                // A doubled quote inside a literal adds one quote to text and skips its partner,
                // so N'it''s' gives it's; a single quote closes the literal.
                if (mssql[j] != QLatin1Char('\''))
                    text += mssql[j];
                else if (j + 1 < mssql.size() && mssql[j + 1] == QLatin1Char('\''))
                    text += mssql[j++];
                else
                    break;
            }
            ++literals;
            if (text.startsWith(QLatin1String("CREATE ")))
                dynamic << text;
            // Leaves i on the closing quote, and the loop's increment moves past it.
            i = j;
        }
        QVERIFY(literals > 1000);
        QCOMPARE(dynamic.size(), 3);   // two procedures and the view
        for (const QString &text : dynamic)
            QCOMPARE(text.count(QLatin1Char('\'')) % 2, 0);
        // The dynamic texts are indexed in script order, so these checks rely on the procedures
        // appearing in that order.
        QVERIFY(dynamic[0].contains(QLatin1String("@strGetFields nvarchar(4000) = '*'")));
        QVERIFY(dynamic[1].contains(QLatin1String("N'select count(*) from  ' + @tablename")));
        // A seed text must appear in its Unicode literal form.
        QVERIFY(mssql.contains(QStringLiteral("N'默认馆藏地'")));
    }

    void scriptsCreateTheSummarysObjects()
    {
        QStringList all, common;
        for (const auto &t : tables)
            all << t.toObject()[QLatin1String("name")].toString();
        for (const auto &t : commonTables())
            common << t.toObject()[QLatin1String("name")].toString();

        const QStringList my = captureAll(mysql57, QStringLiteral("^CREATE TABLE `(\\w+)`"));
        // The MySQL table order must match the summary's recorded order, while the set of names
        // must equal the common tables, whose summary order may differ.
        QCOMPARE(my, summary[QLatin1String("mysql_table_order")].toVariant().toStringList());
        QCOMPARE(QSet<QString>(my.begin(), my.end()), QSet<QString>(common.begin(), common.end()));
        // A DROP TABLE IF EXISTS must exist for each created table, in the same order as the
        // creates.
        QCOMPARE(captureAll(mysql57, QStringLiteral("^DROP TABLE IF EXISTS `(\\w+)`;")), my);

        const QStringList ms = captureAll(mssql, QStringLiteral("^CREATE TABLE \\[dbo\\]\\.\\[(\\w+)\\]"));
        // SQL Server creates every table of the summary, in summary order.
        QCOMPARE(ms, all);
        QCOMPARE(summary[QLatin1String("mssql_only_tables")].toArray().size(), 5);
        // Views and procedures are created through dynamic SQL, so their names are matched inside
        // N'...' literals.
        QCOMPARE(captureAll(mssql, QStringLiteral("N'CREATE VIEW \\[dbo\\]\\.\\[(\\w+)\\]")),
                 summary[QLatin1String("mssql_views")].toVariant().toStringList());
        QCOMPARE(captureAll(mssql, QStringLiteral("N'CREATE PROCEDURE \\[dbo\\]\\.\\[(\\w+)\\]")),
                 summary[QLatin1String("mssql_procedures")].toVariant().toStringList());
    }

    // Columns are compared by position, so the scripts must also keep the summary's column order;
    // nullable in the summary is inverted to compare with the parsed NOT NULL flag.
    void columnsMatchSummary()
    {
        int identities = 0;
        for (const auto &tv : tables) {
            const QJsonObject t = tv.toObject();
            const QString name = t[QLatin1String("name")].toString();
            const QJsonArray cols = t[QLatin1String("columns")].toArray();
            const bool onMysql = t[QLatin1String("servers")].toArray().contains(QStringLiteral("mysql"));
            const auto ms = mssqlColumns(mssql, name);
            const auto my = onMysql ? mysqlColumns(mysql57, name) : QList<ParsedColumn>{};
            QCOMPARE(ms.size(), cols.size());
            if (onMysql)
                QCOMPARE(my.size(), cols.size());
            for (int i = 0; i < cols.size(); ++i) {
                const QJsonObject c = cols[i].toObject();
                const QString where = name + QLatin1Char('.') + c[QLatin1String("name")].toString();
                const bool notNull = !c[QLatin1String("nullable")].toBool();
                const bool ident = c[QLatin1String("identity")].toBool();
                QVERIFY2(ms[i].name == c[QLatin1String("name")].toString() && ms[i].notNull == notNull
                             && ms[i].identity == ident
                             && ms[i].type == c[QLatin1String("mssql_type")].toString(),
                         qPrintable(where));
                if (onMysql) {
                    // The MySQL name is compared with the SQL Server name, which the check above
                    // has already tied to the summary.
                    QVERIFY2(my[i].name == ms[i].name && my[i].notNull == notNull && my[i].identity == ident
                                 && my[i].type == c[QLatin1String("mysql_type")].toString(),
                             qPrintable(where));
                    // Counted only inside the MySQL branch, so identities sums the identity
                    // columns of the common tables alone; the summary's identity_column_count is
                    // then pinned to the same number.
                    identities += ident;
                }
            }
        }
        QCOMPARE(identities, 22);
        QCOMPARE(summary[QLatin1String("identity_column_count")].toInt(), 22);
    }

    void keysMatchSummary()
    {
        int fks = 0;
        for (const auto &tv : tables) {
            const QJsonObject t = tv.toObject();
            const QString name = t[QLatin1String("name")].toString();
            const bool onMysql = t[QLatin1String("servers")].toArray().contains(QStringLiteral("mysql"));
            const QJsonValue pk = t[QLatin1String("primary_key")];
            // A table whose primary_key is null has no key to check; the SQL Server constraint
            // name is searched in the whole script, not only in this table's body.
            if (!pk.isNull()) {
                QVERIFY2(mssql.contains(QStringLiteral(" CONSTRAINT [%1] PRIMARY KEY CLUSTERED")
                                            .arg(pk[QLatin1String("mssql_name")].toString())),
                         qPrintable(name));
                QStringList quoted;
                for (const auto &c : pk[QLatin1String("columns")].toArray())
                    quoted << QLatin1Char('`') + c.toString() + QLatin1Char('`');
                if (onMysql) {
                    const QStringList body = createBody(mysql57, QLatin1Char('`') + name + QStringLiteral("`  ("),
                                                        QStringLiteral(") ENGINE"));
                    const QString want = QStringLiteral("  PRIMARY KEY (%1) USING BTREE").arg(quoted.join(QLatin1String(", ")));
                    // The MySQL key line is the body's last entry, without a comma, or followed by
                    // more entries, with one; e.g. columns a and b give "  PRIMARY KEY (`a`, `b`)
                    // USING BTREE".
                    QVERIFY2(body.contains(want) || body.contains(want + QLatin1Char(',')), qPrintable(name));
                }
            }
            for (const auto &fv : t[QLatin1String("foreign_keys")].toArray()) {
                const QJsonObject f = fv.toObject();
                const QString fk = f[QLatin1String("name")].toString();
                const QString del = f[QLatin1String("on_delete")].toString();
                QCOMPARE(f[QLatin1String("on_update")].toString(), QStringLiteral("CASCADE"));
                ++fks;
                // The constraint must be declared once, and one line (.* stops at line ends) must
                // tie it to the summary's referenced table and delete rule with update cascading.
                QVERIFY2(mysql57.count(QStringLiteral("CONSTRAINT `%1` FOREIGN KEY").arg(fk)) == 1
                             && QRegularExpression(QStringLiteral("CONSTRAINT `%1` FOREIGN KEY .* REFERENCES `%2` .*"
                                                                  "ON DELETE %3 ON UPDATE CASCADE")
                                                       .arg(fk, f[QLatin1String("ref_table")].toString(), del))
                                    .match(mysql57).hasMatch(),
                         qPrintable(fk));
                // SQL Server writes no delete clause for a refused delete.
                const qsizetype at = mssql.indexOf(QStringLiteral("ADD  CONSTRAINT [%1]").arg(fk));
                QVERIFY2(at > 0, qPrintable(fk));
                // The statement runs from the ADD CONSTRAINT to the next line that opens with IF
                // EXISTS.
                const QString stmt = mssql.mid(at, mssql.indexOf(QLatin1String("\nIF EXISTS"), at) - at);
                // ON DELETE CASCADE must appear exactly when the summary's delete rule is CASCADE.
                QVERIFY2(stmt.contains(QLatin1String("ON UPDATE CASCADE"))
                             && stmt.contains(QLatin1String("ON DELETE CASCADE")) == (del == QLatin1String("CASCADE")),
                         qPrintable(fk));
            }
        }
        // The same total is demanded from the summary walk, the summary's own count, the MySQL
        // FOREIGN KEY clauses and the SQL Server WITH CHECK constraints.
        QCOMPARE(fks, 39);
        QCOMPARE(summary[QLatin1String("foreign_key_count")].toInt(), 39);
        QCOMPARE(mysql57.count(QLatin1String("FOREIGN KEY (")), 39);
        QCOMPARE(mssql.count(QLatin1String("WITH CHECK ADD  CONSTRAINT")), 39);
    }

    void seedRowsMatchSummary()
    {
        for (const auto &tv : tables) {
            const QJsonObject t = tv.toObject();
            const QString name = t[QLatin1String("name")].toString();
            const QJsonObject seeds = t[QLatin1String("seed_rows")].toObject();
            // Each counted INSERT prefix is one seed row, and the count must equal the summary's
            // figure for that server.
            QVERIFY2(mysql57.count(QStringLiteral("INSERT INTO `%1` VALUES (").arg(name))
                         == seeds[QLatin1String("mysql")].toInt(),
                     qPrintable(name));
            QVERIFY2(mssql.count(QStringLiteral("INSERT [dbo].[%1] (").arg(name)) == seeds[QLatin1String("mssql")].toInt(),
                     qPrintable(name));
        }
        // The tables that only the MySQL scripts fill.
        const QHash<QString, int> mysqlOnly{{QStringLiteral("tb_ReaderState"), 3},
                                            {QStringLiteral("tb_ActionReader"), 12},
                                            {QStringLiteral("tb_actionbutton"), 31},
                                            {QStringLiteral("tb_VirtualFieldsName"), 6},
                                            {QStringLiteral("tb_sys_ini"), 5},
                                            {QStringLiteral("tb_column"), 37}};
        // Each of these tables has its pinned MySQL row count and no INSERT at all in the SQL
        // Server script.
        for (auto it = mysqlOnly.begin(); it != mysqlOnly.end(); ++it) {
            QCOMPARE(mysql57.count(QStringLiteral("INSERT INTO `%1` VALUES (").arg(it.key())), it.value());
            QCOMPARE(mssql.count(QStringLiteral("INSERT [dbo].[%1] (").arg(it.key())), 0);
        }
        // Backslashes of the image paths are doubled inside MySQL literals.
        QVERIFY(mysql57.contains(QStringLiteral("'pic\\\\qqmenubar\\\\manage.gif'")));
        // The administrator account takes its role from the role row on SQL Server.
        QVERIFY(mssql.contains(QStringLiteral("SELECT TOP 1 N'admin', NULL, [roleid] FROM [dbo].[tb_userrole] "
                                              "WHERE [rolename] = N'系统管理员'")));
    }
};

// Builds a main() that runs the tests under a QCoreApplication without a GUI; the .moc include is
// needed because a Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_schema_scripts)
#include "tst_schema_scripts.moc"
