// The list-page search rules: operators per field type, the condition texts
// with bound values, and a table of searches run on the reader list's own
// FROM and base condition against a library database, each compared with the
// readers it must find. Then the search row's widget side.
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/listsearch.h"
#include "commonpack/pagelist_sql.h"
#include "libraryschema.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_PageListBase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QtTest>

namespace {

// The reader list's three tables; kBase joins them, so every search here runs on the same rows the
// list page shows.
const QString kFrom = QStringLiteral("tb_reader,tb_ReaderRole,tb_ReaderState");
const QString kBase = QStringLiteral("( tb_ReaderRole.roleid = tb_reader.rd_roleid ) and "
                                     "(tb_ReaderState.rd_state =  tb_reader.rd_state)");

// The widgets are parented to host but declared after it, so they are destroyed first and detach
// from host before host itself goes.
struct SearchRow {
    QWidget host;
    QComboBox field{&host}, compare{&host};
    QLineEdit text{&host};
    QDateEdit start{&host}, end{&host};
    // The pointers go in the order field, operator, text, start date, end date.
    ListSearchControls controls() { return {&field, &compare, &text, &start, &end}; }
};

}  // namespace

class TestListSearch : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // Reset before m_db in cleanupTestCase, so the connection is closed before the test database
    // is dropped.
    std::unique_ptr<MSSQL> m_ms;
    QList<MsgBoxRecord> m_boxes;

    // Runs the condition's text with its bound values over kFrom; ordering by rd_id makes the
    // result directly comparable with the expected id lists.
    QStringList run(const PageCondition &c)
    {
        QStringList ids;
        const DbRows rows = m_ms->ExecQuery_Auto(QStringLiteral("SELECT tb_reader.rd_id FROM ") + kFrom
                                                     + QStringLiteral(" WHERE ") + c.text
                                                     + QStringLiteral(" ORDER BY tb_reader.rd_id"),
                                                 c.values);
        for (const DbRow &r : rows)
            ids << r.value(0).toString();
        return ids;
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("listsearch"));
        m_ms = std::make_unique<MSSQL>(m_db->settings());
        // Role 1 ("学生") and role 2 ("教师"), with remarks 'A' and 'B' for the long-text terms.
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin, remark) VALUES "
                                  "(1, '学生', 0, 'A'), (2, '教师', 1, 'B')"));
        struct R { const char *id, *name; const char *mny; const char *reg; int role; int state; };
        // The names carry a quote, a backslash, %, _, [ and !, so pattern escaping is exercised.
        // Balances run from -5.00 to 250.50, with 0.01 next to 0.00. Registration days sit on both
        // edges of January 2025.
        const R readers[] = {
            {"R1", "张三", "10.00", "2025-01-01", 1, 0},       {"R2", "张三丰", "0.00", "2025-01-31", 1, 0},
            {"R3", "O'Neil", "250.50", "2025-02-01", 2, 1},     {"R4", "back\\slash", "-5.00", "2024-12-31", 1, 0},
            {"R5", "100%纯", "0.01", "2025-01-15", 1, 2},      {"R6", "a_b", "0.00", "2025-01-15", 1, 0},
            {"R7", "axb", "0.00", "2025-01-15", 1, 0},         {"R8", "[x]!", "0.00", "2025-01-15", 1, 0},
        };
        // Inserted with bound values, so the quote and the backslash reach the table unchanged.
        for (const R &r : readers)
            m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_mny, rd_reg, rd_roleid, rd_state) "
                                      "VALUES (%s, %s, %s, %s, %s, %s)"),
                       {QString::fromUtf8(r.id), QString::fromUtf8(r.name), QString::fromLatin1(r.mny),
                        QString::fromLatin1(r.reg), r.role, r.state});
        // Captures the warnings that the search row raises in searchRowWidgets.
        msgBox::setRecorder([this](const MsgBoxRecord &rec) { m_boxes << rec; });
    }
    void cleanupTestCase()
    {
        msgBox::clearRecorder();
        m_ms.reset();
        m_db.reset();
    }

    void operatorsPerType()
    {
        QStringList text, number;
        // Each operator is flattened to "caption=code" in the order operatorsFor returns it, which
        // is the order the operator box shows.
        for (const auto &op : ListSearch::operatorsFor(ListSearch::Text))
            text << op.caption + u'=' + op.code;
        for (const auto &op : ListSearch::operatorsFor(ListSearch::Number))
            number << op.caption + u'=' + op.code;
        QCOMPARE(text, (QStringList{"包含=like", "左包含=left like", "右包含=right like", "等于=str=", "不等于=str<>",
                                    "大于=str>", "小于=str<", "大于等于=str>=", "小于等于=str<="}));
        QCOMPARE(number,
                 (QStringList{"大于=int>", "小于=int<", "等于=int=", "不等于=int<>", "大于等于=int>=", "小于等于=int<="}));
        // A date field offers the range only.
        QCOMPARE(ListSearch::operatorsFor(ListSearch::Date).size(), 1);
        QCOMPARE(ListSearch::operatorsFor(ListSearch::Date).at(0).code, QStringLiteral("between"));
    }

    // A long-text field offers the text operators; on SQL Server every term
    // compares the column cast to nvarchar(max) (ntext allows LIKE only), on
    // MySQL the column itself.
    void longTextTerms_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        const QString cast = QStringLiteral("CAST(tb_ReaderRole.remark AS nvarchar(max))");
        // All three LIKE operators give the same SQL text; they differ only in how the bound
        // pattern is wrapped.
        const QStringList texts{cast + " Like %s ESCAPE '!'", cast + " Like %s ESCAPE '!'", cast + " Like %s ESCAPE '!'",
                                cast + " = %s",  cast + " <> %s", cast + " > %s",
                                cast + " < %s",  cast + " >= %s", cast + " <= %s"};
        const QList<ListSearch::Operator> ops = ListSearch::operatorsFor(ListSearch::LongText);
        // The long-text operators must match the text operators one for one, code by code.
        QCOMPARE(ops.size(), texts.size());
        for (int i = 0; i < ops.size(); ++i) {
            QCOMPARE(ops.at(i).code, ListSearch::operatorsFor(ListSearch::Text).at(i).code);
            QTest::newRow(qPrintable(ops.at(i).caption)) << ops.at(i).code << texts.at(i);
        }
    }
    void longTextTerms()
    {
        QFETCH(QString, op);
        QFETCH(QString, text);
        const QString column = QStringLiteral("tb_ReaderRole.remark");
        // On SQL Server comparedColumn returns the CAST expression, and term builds every
        // comparison on top of it.
        const auto t = ListSearch::term(ListSearch::LongText,
                                        ListSearch::comparedColumn(ListSearch::LongText, column,
                                                                   QStringLiteral("MsSqlServer")),
                                        op, QStringLiteral("A"));
        QVERIFY(t);
        QCOMPARE(t->text, text);
        // On MySQL, and for a plain text field, the column is used as it stands.
        QCOMPARE(ListSearch::comparedColumn(ListSearch::LongText, column, QStringLiteral("MySql")), column);
        QCOMPARE(ListSearch::comparedColumn(ListSearch::Text, column, QStringLiteral("MsSqlServer")), column);
    }

    void conditionTexts()
    {
        // An empty base starts from (1=1); a blank value adds nothing.
        auto c = ListSearch::condition(QString(), ListSearch::Text, QStringLiteral("tb_ReaderRole.rolename"),
                                       QStringLiteral("like"), QStringLiteral(" A "));
        // " A " is trimmed to "A" and wrapped as "%A%" for the contains operator.
        QVERIFY(c);
        QCOMPARE(c->text, QStringLiteral("(1=1) and tb_ReaderRole.rolename Like %s ESCAPE '!'"));
        QCOMPARE(c->values, QVariantList{QStringLiteral("%A%")});
        c = ListSearch::condition(QString(), ListSearch::Text, QStringLiteral("tb_ReaderRole.rolename"),
                                  QStringLiteral("str="), QStringLiteral("   "));
        QCOMPARE(c->text, QStringLiteral("(1=1)"));
        QVERIFY(c->values.isEmpty());
        // The end day is turned into an exclusive bound one day later: 2025-04-01 becomes
        // 2025-04-02. A datetime at any hour of the last day still matches.
        c = ListSearch::condition(kBase, ListSearch::Date, QStringLiteral("tb_reader.rd_reg"),
                                  QStringLiteral("between"), QString(), QDate(2025, 3, 26), QDate(2025, 4, 1));
        QCOMPARE(c->text, kBase + QStringLiteral(" and (tb_reader.rd_reg >= %s and tb_reader.rd_reg < %s)"));
        QCOMPARE(c->values, (QVariantList{QDate(2025, 3, 26), QDate(2025, 4, 2)}));
        // The days are date values: on SQL Server they become ISO literals,
        // which no login language or date order reads another way, in the
        // bound statements and in the paging procedure's text alike.
        const PageCondition range = *ListSearch::term(ListSearch::Date, QStringLiteral("tb_borrowed.logtime"),
                                                      QStringLiteral("between"), QString(), QDate(2026, 3, 5),
                                                      QDate(2026, 3, 12));
        // The bound dates are rendered inline as N'YYYY-MM-DDT00:00:00' literals.
        QCOMPARE(dbquote::mssqlRenderStatement(QStringLiteral("SELECT count(*) FROM tb_borrowed WHERE ") + range.text,
                                               range.values),
                 QStringLiteral("SELECT count(*) FROM tb_borrowed WHERE (tb_borrowed.logtime >= N'2026-03-05T00:00:00' "
                                "and tb_borrowed.logtime < N'2026-03-13T00:00:00')"));
        // The paging procedure embeds the condition inside a string literal, so the same literals
        // appear with their quotes doubled.
        QVERIFY(PageListSql::mssqlProcedurePage(QStringLiteral("tb_borrowed"), QStringLiteral("*"), range,
                                                QStringLiteral("id"), 1, 25)
                    .contains(QStringLiteral("(tb_borrowed.logtime >= N''2026-03-05T00:00:00'' and "
                                             "tb_borrowed.logtime < N''2026-03-13T00:00:00'')")));
        // A number that is not complete gives no condition; an operator of
        // another type is a programming error.
        QVERIFY(!ListSearch::condition(kBase, ListSearch::Number, QStringLiteral("tb_reader.rd_mny"),
                                       QStringLiteral("int>"), QStringLiteral("1 or 1=1")));
        // term throws std::invalid_argument when it gets a text operator for a number field.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 ListSearch::term(ListSearch::Number, QStringLiteral("c"), QStringLiteral("like"),
                                                  QStringLiteral("1")));
    }

    void completeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("complete");
        // Accepted: an optional sign, an optional point, at most two decimals and surrounding
        // spaces. The magnitude goes up to 1000000 (-1000000.00 passes, 1000000.01 does not).
        for (const char *ok : {"0", "0.00", "-1", "+2.5", "12.", ".5", " 7 ", "1000000", "-1000000.00"})
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        // Rejected: an empty text, a bare sign or point, three decimals, an exponent, a grouping
        // comma, hex and any trailing words.
        for (const char *bad : {"", "-", ".", "1.234", "1e3", "1,000", "1000000.01", "abc", "1 or 1=1", "0x10"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }
    void completeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, complete);
        QCOMPARE(ListSearch::isCompleteNumber(text), complete);
    }

    void searchesOnServer_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("ids");
        const QString name = QStringLiteral("tb_reader.rd_name");
        const QString id = QStringLiteral("tb_reader.rd_id");
        const QString mny = QStringLiteral("tb_reader.rd_mny");
        const QStringList all{"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8"};
        // The field type is stored as int because the data column is declared as int.
        auto row = [&](const char *tag, ListSearch::FieldType t, const QString &col, const char *op,
                       const QString &v, const QStringList &ids) {
            QTest::newRow(tag) << int(t) << col << QString::fromLatin1(op) << v << ids;
        };
        row("contains", ListSearch::Text, name, "like", "张", {"R1", "R2"});
        // The user's _ stays a wildcard inside the pattern: "%张_%" matches 张三 and 张三丰. "Ends with"
        // gives "%张_", which 张三丰 fails because it ends in 三丰.
        row("contains, user wildcard _", ListSearch::Text, name, "like", "张_", {"R1", "R2"});
        row("begins, user wildcard _", ListSearch::Text, name, "left like", "张_", {"R1", "R2"});
        row("ends, user wildcard _", ListSearch::Text, name, "right like", "张_", {"R1"});
        // As a wildcard, _ lets "a_b" also match "axb" (R7).
        row("contains a_b: _ is a wildcard", ListSearch::Text, name, "like", "a_b", {"R6", "R7"});
        row("contains %", ListSearch::Text, name, "like", "%", all);
        // The user's % is a wildcard too, so "%" alone lists everyone.
        row("contains 100%", ListSearch::Text, name, "like", "100%", {"R5"});
        // Equality uses no pattern, so "a_b" finds only R6 and "张_" finds nobody.
        row("equal a_b: literal", ListSearch::Text, name, "str=", "a_b", {"R6"});
        row("equal 张_: literal", ListSearch::Text, name, "str=", "张_", {});
        row("contains a quote", ListSearch::Text, name, "like", "'", {"R3"});
        row("equal with a quote", ListSearch::Text, name, "str=", "O'Neil", {"R3"});
        row("contains a backslash", ListSearch::Text, name, "like", "\\", {"R4"});
        row("equal with a backslash", ListSearch::Text, name, "str=", "back\\slash", {"R4"});
        // If [x] were a character class it would also match "axb" (R7); only R8 is found, so [ and
        // the escape character ! are matched literally.
        row("contains [ literal", ListSearch::Text, name, "like", "[x]", {"R8"});
        row("contains ! literal", ListSearch::Text, name, "like", "!", {"R8"});
        // Both breakout texts are bound as data, match no name, and leave the table unchanged
        // (checked after every row).
        row("quote breakout", ListSearch::Text, name, "like", "\\' or 1=1 #", {});
        row("quote breakout, equal", ListSearch::Text, name, "str=", "' or '1'='1", {});
        row("blank lists all", ListSearch::Text, name, "like", "  ", all);
        row("begins with R1", ListSearch::Text, id, "left like", "R1", {"R1"});
        // Only R1 is named exactly "张三", so everyone else is found.
        row("not equal", ListSearch::Text, name, "str<>", "张三", {"R2", "R3", "R4", "R5", "R6", "R7", "R8"});
        // Text operators compare ids as strings: "R7" and "R8" are >= "R7", and only "R1" is <
        // "R2".
        row("text greater or equal", ListSearch::Text, id, "str>=", "R7", {"R7", "R8"});
        row("text less", ListSearch::Text, id, "str<", "R2", {"R1"});
        // The column comes from a joined table, so the search depends on kBase's joins.
        row("state name", ListSearch::Text, QStringLiteral("tb_ReaderState.statename"), "str=", "停用", {"R3"});
        row("role name", ListSearch::Text, QStringLiteral("tb_ReaderRole.rolename"), "like", "教", {"R3"});
        // The comparison is numeric: 10.00, 250.50 and 0.01 exceed 0.00; the zero balances and
        // -5.00 do not.
        row("balance above 0.00", ListSearch::Number, mny, "int>", "0.00", {"R1", "R3", "R5"});
        row("balance equal 10", ListSearch::Number, mny, "int=", "10", {"R1"});
        row("balance not equal 0", ListSearch::Number, mny, "int<>", "0", {"R1", "R3", "R4", "R5"});
        row("balance below -1", ListSearch::Number, mny, "int<", "-1", {"R4"});
        // ".01" is accepted as 0.01; <= 0.01 takes in the zeros, -5.00 (R4) and R5's own 0.01.
        row("balance at most 0.01", ListSearch::Number, mny, "int<=", ".01", {"R2", "R4", "R5", "R6", "R7", "R8"});
        row("balance at least 250.5", ListSearch::Number, mny, "int>=", "250.5", {"R3"});
        // A blank number adds no term, so everyone is listed instead of a warning being raised.
        row("balance blank lists all", ListSearch::Number, mny, "int>", "", all);
    }
    void searchesOnServer()
    {
        QFETCH(int, type);
        QFETCH(QString, column);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QStringList, ids);
        const auto c = ListSearch::condition(kBase, ListSearch::FieldType(type), column, op, value);
        QVERIFY(c);
        QCOMPARE(run(*c), ids);
        // The row count stays at 8 after each search, so none of the built statements changes
        // data.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader")), qint64(8));
    }

    void dateRanges_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QStringList>("ids");
        // Both ends count: R2 registered on 2025-01-31 is in, R3 on 2025-02-01 is out.
        QTest::newRow("January, both ends inclusive") << QDate(2025, 1, 1) << QDate(2025, 1, 31)
                                                      << QStringList{"R1", "R2", "R5", "R6", "R7", "R8"};
        QTest::newRow("one day") << QDate(2024, 12, 31) << QDate(2024, 12, 31) << QStringList{"R4"};
        // condition still returns a condition for a reversed range and it matches nothing; the
        // warning for this case comes from the widget path in searchRowWidgets.
        QTest::newRow("start after end") << QDate(2025, 2, 1) << QDate(2025, 1, 1) << QStringList{};
    }
    void dateRanges()
    {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QStringList, ids);
        const auto c = ListSearch::condition(kBase, ListSearch::Date, QStringLiteral("tb_reader.rd_reg"),
                                             QStringLiteral("between"), QString(), start, end);
        QCOMPARE(run(*c), ids);
    }

    // A range ending on the date boxes' last day, 9999-12-31, finds the rows up
    // to that day (no bound past what the server holds as a date).
    void dateRangeToTheLastDay()
    {
        // R2 and R3's days are saved so the loop at the end can restore the seed that
        // searchRowWidgets relies on.
        const DbRows saved = m_db->query(QStringLiteral("SELECT rd_id, rd_reg FROM tb_reader WHERE rd_id IN ('R2', 'R3')"));
        m_db->exec(QStringLiteral("UPDATE tb_reader SET rd_reg = '2099-01-01' WHERE rd_id = 'R3'"));
        // R2 sits at the last second of the last day the date boxes allow.
        m_db->exec(QStringLiteral("UPDATE tb_reader SET rd_reg = '9999-12-31 23:59:59' WHERE rd_id = 'R2'"));
        const QDate last = QDateEdit().maximumDate();
        QCOMPARE(last, QDate(9999, 12, 31));
        const auto search = [this](const QDate &start, const QDate &end) {
            return run(*ListSearch::condition(kBase, ListSearch::Date, QStringLiteral("tb_reader.rd_reg"),
                                              QStringLiteral("between"), QString(), start, end));
        };
        QCOMPARE(search(QDate(2098, 12, 31), last), (QStringList{"R2", "R3"}));
        // Ending one day earlier (9999-12-30) drops R2 and keeps R3's 2099 date.
        QCOMPARE(search(QDate(2098, 12, 31), last.addDays(-1)), QStringList{"R3"});
        // A one-day range on the last day still finds R2 at 23:59:59.
        QCOMPARE(search(last, last), QStringList{"R2"});
        for (const DbRow &r : saved)
            m_db->exec(QStringLiteral("UPDATE tb_reader SET rd_reg = %s WHERE rd_id = %s"), {r.value(1), r.value(0)});
    }

    void searchRowWidgets()
    {
        SearchRow w;
        ListSearchControls sc = w.controls();
        sc.addField(QStringLiteral("读者编号"), QStringLiteral("tb_reader.rd_id"));
        sc.addField(QStringLiteral("充值余额"), QStringLiteral("tb_reader.rd_mny"), ListSearch::Number);
        sc.addField(QStringLiteral("注册日期"), QStringLiteral("tb_reader.rd_reg"), ListSearch::Date);
        // The first field is text, so the row offers the nine text operators with "包含" selected,
        // shows the text box, hides both date boxes and sets no validator.
        sc.selectFirstField();
        QCOMPARE(w.compare.count(), 9);
        QCOMPARE(w.compare.currentText(), QStringLiteral("包含"));
        QVERIFY(!w.text.isHidden());
        QVERIFY(w.start.isHidden() && w.end.isHidden());
        QVERIFY(!w.text.validator());

        w.field.setCurrentIndex(1);
        // The test calls setupOperators itself after each field change.
        sc.setupOperators();
        QCOMPARE(w.compare.count(), 6);
        QCOMPARE(w.compare.currentData().toString(), QStringLiteral("int>"));
        // Switching to a number field puts "0.00" in the box and installs a validator; with "int>"
        // it finds R1, R3 and R5, as in the server table above.
        QCOMPARE(w.text.text(), QStringLiteral("0.00"));
        QVERIFY(w.text.validator());
        auto c = sc.buildCondition(kBase, QStringLiteral("MySql"));
        QVERIFY(c);
        QCOMPARE(run(*c), (QStringList{"R1", "R3", "R5"}));
        // An incomplete number: a warning and no condition.
        m_boxes.clear();
        w.text.setText(QStringLiteral("-"));
        // "-" fails isCompleteNumber, so buildCondition returns nothing and shows badNumberMessage
        // as a warning.
        QVERIFY(!sc.buildCondition(kBase, QStringLiteral("MySql")));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("警告"));
        QCOMPARE(m_boxes.at(0).text, ListSearch::badNumberMessage());

        w.field.setCurrentIndex(2);
        sc.setupOperators();
        QCOMPARE(w.compare.count(), 1);
        QCOMPARE(w.compare.currentText(), QStringLiteral("介于区间"));
        QVERIFY(w.text.isHidden());
        QVERIFY(!w.start.isHidden() && !w.end.isHidden());
        w.start.setDate(QDate(2024, 12, 31));
        w.end.setDate(QDate(2024, 12, 31));
        // The same day at both ends finds only R4's 2024-12-31.
        QCOMPARE(run(*sc.buildCondition(kBase, QStringLiteral("MySql"))), QStringList{"R4"});
        // The boxes begin where both servers compare dates.
        QCOMPARE(w.start.minimumDate(), ListSearch::firstServerDate());
        // 1753-01-01 is the earliest day SQL Server's datetime type holds.
        QCOMPARE(w.end.minimumDate(), QDate(1753, 1, 1));
        // A start after the end: a warning and no condition, on both paths.
        m_boxes.clear();
        w.start.setDate(QDate(2025, 1, 1));
        QVERIFY(!sc.buildCondition(kBase, QStringLiteral("MySql")));
        // A minimal page host whose data display does nothing, so applyTerm can run without a real
        // list.
        struct Host : w_PageListHost {
            void Pagelist_ShowData(const DbRows &) override {}
        } page;
        page.search_condition = QStringLiteral("kept");
        // With the start after the end, applyTerm returns false, leaves search_condition at "kept"
        // and adds a second warning.
        QVERIFY(!sc.applyTerm(page, PageCondition{kBase, {}}));
        QCOMPARE(page.search_condition, QStringLiteral("kept"));
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes.at(1).title, QStringLiteral("警告"));
        QCOMPARE(m_boxes.at(1).text, QStringLiteral("开始日期不能晚于结束日期！"));

        // Back to a text field: validator gone, text box shown again.
        w.field.setCurrentIndex(0);
        sc.setupOperators();
        // Going back to a text field removes the number validator again.
        QVERIFY(!w.text.validator());
        QVERIFY(!w.text.isHidden());
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestListSearch)
#include "tst_listsearch.moc"
