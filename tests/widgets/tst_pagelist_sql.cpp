// Statement texts of the list pager for the three paging forms, the search
// terms of the list pages and the quoting of captions used as aliases.
#include "commonpack/decimal.h"
#include "commonpack/pagelist_sql.h"

#include <QDate>
#include <QtTest>

// Each slot checks exact statement texts from PageListSql. The offset and keyed forms keep %s
// markers and hand the values on for binding. The procedure form writes every value into the text
// as a literal and leaves the value list empty.
class TestPageListSql : public QObject {
    Q_OBJECT
private slots:
    // Without a condition there is no WHERE and no values. A condition's text follows " WHERE "
    // unchanged and its values pass through in marker order.
    void countStatement()
    {
        PageStatement st = PageListSql::countStatement(QStringLiteral("tb_reader"), {});
        QCOMPARE(st.sql, QStringLiteral("select count(*) from tb_reader"));
        QVERIFY(st.values.isEmpty());
        st = PageListSql::countStatement(QStringLiteral("tb_reader"),
                                         {QStringLiteral("(1=1) and rd_name = %s"), {QStringLiteral("x")}});
        QCOMPARE(st.sql, QStringLiteral("select count(*) from tb_reader WHERE (1=1) and rd_name = %s"));
        QCOMPARE(st.values, QVariantList{QStringLiteral("x")});
    }

    // MySql pages with LIMIT size OFFSET (page - 1) * size. SQL Server with the 2012 version text
    // pages with OFFSET (page - 1) * size ROWS FETCH NEXT size ROWS ONLY. In both, the condition's
    // line feed stays as written and the values pass on for binding.
    void mysqlAndOffsetForms()
    {
        const PageCondition cond{QStringLiteral("(1=1)\nand rd_id = %s"), {QStringLiteral("R1")}};
        PageStatement st = PageListSql::pageStatement(QStringLiteral("MySql"), QStringLiteral("8.0及以上版本"),
                                                      QStringLiteral("tb_reader"), QStringLiteral("rd_id, rd_name"),
                                                      cond, QStringLiteral("tb_reader.rd_id"), 3, 25);
        // Page 3 at 25 rows a page skips (3 - 1) * 25 = 50 rows.
        QCOMPARE(st.sql, QStringLiteral("SELECT rd_id, rd_name FROM tb_reader WHERE (1=1)\nand rd_id = %s "
                                        "ORDER BY tb_reader.rd_id LIMIT 25 OFFSET 50"));
        QCOMPARE(st.values, cond.values);

        st = PageListSql::pageStatement(QStringLiteral("MsSqlServer"), QStringLiteral("2012及更高版本"),
                                        QStringLiteral("tb_reader"), QStringLiteral("rd_id"), cond,
                                        QStringLiteral("rd_id"), 2, 50);
        // Page 2 at 50 rows a page skips (2 - 1) * 50 = 50 rows, so OFFSET and FETCH both read 50
        // here.
        QCOMPARE(st.sql, QStringLiteral("SELECT rd_id FROM tb_reader WHERE (1=1)\nand rd_id = %s ORDER BY rd_id "
                                        "OFFSET 50 ROWS FETCH NEXT 50 ROWS ONLY"));
        QCOMPARE(st.values, cond.values);

        // Empty condition: no WHERE; page 0 (no rows) gives offset 0.
        st = PageListSql::pageStatement(QStringLiteral("MsSqlServer"), QStringLiteral("2012及更高版本"),
                                        QStringLiteral("tb_place"), QStringLiteral("id, gcd"), {},
                                        QStringLiteral("id"), 0, 100);
        QCOMPARE(st.sql, QStringLiteral("SELECT id, gcd FROM tb_place ORDER BY id OFFSET 0 ROWS FETCH NEXT 100 "
                                        "ROWS ONLY"));
        // An empty version text still gives the LIMIT form for MySql, so the version text only
        // chooses between forms for SQL Server in these cases.
        st = PageListSql::pageStatement(QStringLiteral("MySql"), QString(), QStringLiteral("tb_place"),
                                        QStringLiteral("id"), {}, QStringLiteral("id"), 0, 25);
        QCOMPARE(st.sql, QStringLiteral("SELECT id FROM tb_place ORDER BY id LIMIT 25 OFFSET 0"));
    }

    // With the compatibility version text, SQL Server gets a call of tb_pro_PageList. Its
    // arguments are tables, fields, page, page size, condition, sort column and a final 1. Nothing
    // is bound, so each value is written into the condition as a literal: text as N'...', a
    // Decimal as a bare number.
    void procedureForm()
    {
        // Quotes doubled, the text's line feeds turned into blanks,
        // and a hostile search value rendered as a literal before the quoting.
        const PageCondition cond{QStringLiteral("(tb_reader.rd_role = tb_ReaderRole.roleid)\nand rd_name Like %s "
                                                "ESCAPE '!' and rd_mny > %s"),
                                 {QStringLiteral("%O'Neil\\' or 1=1 #%"),
                                  QVariant::fromValue(Decimal::fromParts(1050, 2))}};
        // The line feed after the comma in the table list also becomes a blank, giving 'tb_reader,
        // tb_ReaderRole' in the call.
        PageStatement st = PageListSql::pageStatement(
            QStringLiteral("MsSqlServer"), QStringLiteral("兼容版本"), QStringLiteral("tb_reader,\ntb_ReaderRole"),
            QStringLiteral("rd_id, N'书籍' as kind"), cond, QStringLiteral("tb_reader.rd_id"), 3, 25);
        // Quotes are doubled twice. The value's own quote is doubled inside its N'...' literal,
        // and then the whole condition is doubled again inside the outer N'...'. So the single
        // quote in O'Neil ends up as four. Decimal parts 1050 and 2 print as 10.50. The sort
        // column goes in as '...' without the N prefix.
        QCOMPARE(st.sql,
                 QStringLiteral("exec tb_pro_PageList  N'tb_reader, tb_ReaderRole',N'rd_id, N''书籍'' as kind',3,25,"
                                "N'(tb_reader.rd_role = tb_ReaderRole.roleid) and rd_name Like "
                                "N''%O''''Neil\\'''' or 1=1 #%'' ESCAPE ''!'' and rd_mny > 10.50','tb_reader.rd_id',1"));
        QVERIFY(st.values.isEmpty());

        // No condition: N''; a page number of 0 (empty list) asks for page 1.
        st = PageListSql::pageStatement(QStringLiteral("MsSqlServer"), QStringLiteral("兼容版本"),
                                        QStringLiteral("tb_place"), QStringLiteral("id"), {}, QStringLiteral("id"), 0,
                                        50);
        // Unlike the offset forms, where page 0 gives OFFSET 0, the procedure gets page 1. An
        // empty condition is sent as N''.
        QCOMPARE(st.sql, QStringLiteral("exec tb_pro_PageList  N'tb_place',N'id',1,50,N'','id',1"));

        // A value that looks like a marker stays a value.
        QCOMPARE(PageListSql::mssqlProcedurePage(QStringLiteral("t"), QStringLiteral("a"),
                                                 {QStringLiteral("a = %s and b = %s"),
                                                  {QStringLiteral("%s"), qint64(7)}},
                                                 QStringLiteral("a"), 2, 25),
                 QStringLiteral("exec tb_pro_PageList  N't',N'a',2,25,N'a = N''%s'' and b = 7','a',1"));
        // A value's line feed (after a backslash too) stays a line feed: it
        // stands outside the value's literal; the sort column is quoted too.
        QCOMPARE(PageListSql::mssqlProcedurePage(QStringLiteral("t"), QStringLiteral("a"),
                                                 {QStringLiteral("a = %s"), {QStringLiteral("x\\\ny")}},
                                                 QStringLiteral("a'b"), 1, 25),
                 QStringLiteral("exec tb_pro_PageList  N't',N'a',1,25,"
                                "N'a = (CAST(N''x\\'' AS nvarchar(max))+NCHAR(10)+N''y'')','a''b',1"));
        // Any other line break of a value stays inside its literal, as it is.
        QCOMPARE(PageListSql::mssqlProcedurePage(QStringLiteral("t"), QStringLiteral("a"),
                                                 {QStringLiteral("a = %s\nand b = 1"), {QStringLiteral("x\r\ny'")}},
                                                 QStringLiteral("a"), 1, 25),
                 QStringLiteral("exec tb_pro_PageList  N't',N'a',1,25,N'a = N''x\r\ny'''''' and b = 1','a',1"));
        // Markers and values must agree.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 PageListSql::mssqlProcedurePage(QStringLiteral("t"), QStringLiteral("a"),
                                                                 {QStringLiteral("a = %s"), {1, 2}},
                                                                 QStringLiteral("a"), 1, 25));
    }

    // Each row gives an operator code, the typed value, and the expected condition text and
    // values. "like" wraps the value in % on both sides, "left like" only after it and "right
    // like" only before it; an unrecognised code such as whatever acts like "like". The str codes
    // compare the value unchanged. The int codes turn text into a Decimal and keep a qint64 as it
    // is.
    void searchTerm_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("values");
        const QString like = QStringLiteral("tb_reader.rd_name Like %s ESCAPE '!'");
        QTest::newRow("contains") << "like" << QVariant(QStringLiteral("王")) << like
                                  << QVariantList{QStringLiteral("%王%")};
        QTest::newRow("left") << "left like" << QVariant(QStringLiteral("王")) << like
                              << QVariantList{QStringLiteral("王%")};
        QTest::newRow("right") << "right like" << QVariant(QStringLiteral("王")) << like
                               << QVariantList{QStringLiteral("%王")};
        QTest::newRow("unknown code is contains") << "whatever" << QVariant(QStringLiteral("a")) << like
                                                  << QVariantList{QStringLiteral("%a%")};
        // Trace: "50%_[x]!" has [ escaped as ![ and ! as !!, then is wrapped in %, giving
        // "%50%_![x]!!%". The typed % and _ and the closing ] are left alone, which matches ESCAPE
        // '!'.
        QTest::newRow("typed % and _ stay wildcards, [ and ! literal")
            << "like" << QVariant(QStringLiteral("50%_[x]!")) << like << QVariantList{QStringLiteral("%50%_![x]!!%")};
        QTest::newRow("hostile text") << "like" << QVariant(QStringLiteral("\\' or 1=1 #")) << like
                                      << QVariantList{QStringLiteral("%\\' or 1=1 #%")};
        QTest::newRow("text equal") << "str=" << QVariant(QStringLiteral("a'b")) << "tb_reader.rd_name = %s"
                                    << QVariantList{QStringLiteral("a'b")};
        QTest::newRow("text >=") << "str>=" << QVariant(QStringLiteral("m")) << "tb_reader.rd_name >= %s"
                                 << QVariantList{QStringLiteral("m")};
        QTest::newRow("text <>") << "str<>" << QVariant(QStringLiteral("m")) << "tb_reader.rd_name <> %s"
                                 << QVariantList{QStringLiteral("m")};
        // The blanks around " 12.50 " are dropped and the text becomes Decimal parts 1250 and 2,
        // that is 12.50.
        QTest::newRow("number") << "int<=" << QVariant(QStringLiteral(" 12.50 ")) << "tb_reader.rd_name <= %s"
                                << QVariantList{QVariant::fromValue(Decimal::fromParts(1250, 2))};
        QTest::newRow("whole number") << "int=" << QVariant(qint64(3)) << "tb_reader.rd_name = %s"
                                      << QVariantList{qint64(3)};
    }
    // The values are compared one by one, and Decimal values are unwrapped with value<Decimal>()
    // before comparing.
    void searchTerm()
    {
        QFETCH(QString, op);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(QVariantList, values);
        const PageCondition t = PageListSql::searchTerm(QStringLiteral("tb_reader.rd_name"), op, value);
        QCOMPARE(t.text, text);
        QCOMPARE(t.values.size(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            if (values.at(i).metaType().id() == qMetaTypeId<Decimal>())
                QCOMPARE(t.values.at(i).value<Decimal>(), values.at(i).value<Decimal>());
            else
                QCOMPARE(t.values.at(i), values.at(i));
        }
    }

    // "between" takes two values and gives a parenthesised text with two markers. For an int code,
    // text that does not read as a number throws std::invalid_argument instead of reaching the
    // statement.
    void searchTermBetweenAndErrors()
    {
        const PageCondition t = PageListSql::searchTerm(QStringLiteral("tb_reader.rd_reg"), QStringLiteral("between"),
                                                        QDate(2025, 3, 1), QDate(2025, 3, 26));
        QCOMPARE(t.text, QStringLiteral("(tb_reader.rd_reg between %s and %s)"));
        QCOMPARE(t.values, (QVariantList{QDate(2025, 3, 1), QDate(2025, 3, 26)}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 PageListSql::searchTerm(QStringLiteral("rd_mny"), QStringLiteral("int>"),
                                                         QStringLiteral("1 or 1=1")));

        PageCondition cond{QStringLiteral("(1=1)"), {}};
        cond.andTerm(t);
        QCOMPARE(cond.text, QStringLiteral("(1=1) and (tb_reader.rd_reg between %s and %s)"));
        QCOMPARE(cond.values.size(), 2);
        // On an empty condition, andTerm takes the term's text as it is, with no leading "and". On
        // a non-empty one it appends " and " plus the term, and adds the term's values after the
        // existing ones.
        PageCondition empty;
        empty.andTerm(t);
        QCOMPARE(empty.text, t.text);
    }

    // A PageKeyPlan splits the page into two selects. The inner one picks the page's keys from the
    // plan's key table in the plan's order and names them vk_keys. The outer one joins the full
    // from text on key = vk_keys.vk_key and orders again. Counting uses only the key table.
    void keyedForms()
    {
        const PageKeyPlan plan{QStringLiteral("tb_bookborrow a"), QStringLiteral("a.bor_id"),
                               QStringLiteral("a.bor_date, a.bor_id"), {}, {}, {}, {}};
        const PageCondition cond{QStringLiteral("a.gcd_id = %s"), {QStringLiteral("00001")}};
        const QString from = QStringLiteral("tb_bookborrow a left join tb_reader r on a.rd_id = r.rd_id");
        // The left join in from is dropped; the count runs on the plan's "tb_bookborrow a" with
        // the page condition.
        const PageStatement count = PageListSql::countStatement(from, cond, plan);
        QCOMPARE(count.sql, QStringLiteral("select count(*) from tb_bookborrow a WHERE a.gcd_id = %s"));
        QCOMPARE(count.values, cond.values);
        // First half: forwards.
        PageStatement st = PageListSql::pageStatement(QStringLiteral("MySql"), QString(), from, QStringLiteral("a.bor_id"),
                                                      cond, QStringLiteral("a.bor_date"), 2, 25, plan, 100);
        // With no key condition in the plan, the page condition goes into the inner select and the
        // outer one only joins on the key. Page 2 of 25 lies in the first half of 100 rows, so it
        // reads forwards with OFFSET (2 - 1) * 25 = 25.
        QCOMPARE(st.sql, QStringLiteral("SELECT a.bor_id FROM (SELECT a.bor_id AS vk_key FROM tb_bookborrow a WHERE "
                                        "a.gcd_id = %s ORDER BY a.bor_date, a.bor_id LIMIT 25 OFFSET 25) vk_keys, "
                                        "tb_bookborrow a left join tb_reader r on a.rd_id = r.rd_id WHERE a.bor_id = "
                                        "vk_keys.vk_key ORDER BY a.bor_date, a.bor_id"));
        QCOMPARE(st.values, cond.values);
        // The last page of 101 rows (one row) is the first row backwards.
        st = PageListSql::pageStatement(QStringLiteral("MySql"), QString(), from, QStringLiteral("a.bor_id"), cond,
                                        QStringLiteral("a.bor_date"), 5, 25, plan, 101);
        // Pages 1 to 4 hold 100 rows, so page 5 of 101 rows holds 101 - 100 = 1 row. Read from the
        // end, that is OFFSET 0 LIMIT 1 with every order column turned DESC.
        QVERIFY(st.sql.contains(QStringLiteral("ORDER BY a.bor_date DESC, a.bor_id DESC LIMIT 1 OFFSET 0) vk_keys")));
        // SQL Server 2012: OFFSET / FETCH inside; the older procedure keeps the plain form.
        st = PageListSql::pageStatement(QStringLiteral("MsSqlServer"), QStringLiteral("2012及更高版本"), from,
                                        QStringLiteral("a.bor_id"), cond, QStringLiteral("a.bor_date"), 4, 25, plan, 100);
        // Page 4 of 100 rows is the last 25 rows, so it reads backwards from offset 0 and fetches
        // 25.
        QVERIFY(st.sql.contains(QStringLiteral("ORDER BY a.bor_date DESC, a.bor_id DESC OFFSET 0 ROWS FETCH NEXT 25 "
                                               "ROWS ONLY) vk_keys")));
        st = PageListSql::pageStatement(QStringLiteral("MsSqlServer"), QStringLiteral("兼容版本"), from,
                                        QStringLiteral("a.bor_id"), cond, QStringLiteral("a.bor_date"), 4, 25, plan, 100);
        // The compatibility version text leaves the key plan aside and builds the procedure call
        // instead.
        QVERIFY(st.sql.startsWith(QStringLiteral("exec tb_pro_PageList")));
        // A key condition of its own: keys counted and selected with it, the
        // rows joined with the page's condition (values in marker order).
        const PageKeyPlan own{QStringLiteral("tb_bookborrow a"), QStringLiteral("a.bor_id"),
                              QStringLiteral("a.bor_date, a.bor_id"), {QStringLiteral("a.gcd_id = %s"), {QStringLiteral("k")}}, {}, {}, {}};
        // A comma list of tables, so the join between them lives in the page condition.
        const QString listed = QStringLiteral("tb_bookborrow a,tb_reader r");
        const PageCondition joined{QStringLiteral("r.rd_id = a.rd_id and a.gcd_id = %s"), {QStringLiteral("k")}};
        // The count takes the plan's own key condition and value, not the joined page condition.
        QCOMPARE(PageListSql::countStatement(listed, joined, own).sql,
                 QStringLiteral("select count(*) from tb_bookborrow a WHERE a.gcd_id = %s"));
        st = PageListSql::pageStatement(QStringLiteral("MySql"), QString(), listed, QStringLiteral("a.bor_id"), joined,
                                        QStringLiteral("a.bor_date"), 1, 25, own, 100);
        // The inner select filters with the plan's key condition. The outer select adds the whole
        // page condition in parentheses after the key join.
        QCOMPARE(st.sql, QStringLiteral("SELECT a.bor_id FROM (SELECT a.bor_id AS vk_key FROM tb_bookborrow a WHERE "
                                        "a.gcd_id = %s ORDER BY a.bor_date, a.bor_id LIMIT 25 OFFSET 0) vk_keys, "
                                        "tb_bookborrow a,tb_reader r WHERE a.bor_id = vk_keys.vk_key and (r.rd_id = "
                                        "a.rd_id and a.gcd_id = %s) ORDER BY a.bor_date, a.bor_id"));
        // Values follow marker order: the key condition's "k" comes first, then the page
        // condition's "k".
        QCOMPARE(st.values, (QVariantList{QStringLiteral("k"), QStringLiteral("k")}));
    }

    // MySql wraps the caption in backticks and doubles any backtick inside. SQL Server wraps it in
    // brackets and doubles only ], so a single quote stays single in the alias itself.
    void captionAlias()
    {
        QCOMPARE(PageListSql::captionAlias(QStringLiteral("MySql"), QStringLiteral("读者`姓名")),
                 QStringLiteral("`读者``姓名`"));
        QCOMPARE(PageListSql::captionAlias(QStringLiteral("MsSqlServer"), QStringLiteral("a]b'c")),
                 QStringLiteral("[a]]b'c]"));
        // In the procedure's text the alias's quote is doubled like every other.
        QCOMPARE(PageListSql::mssqlProcedurePage(QStringLiteral("t"),
                                                 QStringLiteral("rd_name AS ")
                                                     + PageListSql::captionAlias(QStringLiteral("MsSqlServer"),
                                                                                 QStringLiteral("x'y")),
                                                 {}, QStringLiteral("rd_id"), 1, 25),
                 QStringLiteral("exec tb_pro_PageList  N't',N'rd_name AS [x''y]',1,25,N'','rd_id',1"));
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the class with Q_OBJECT sits in this .cpp.
QTEST_MAIN(TestPageListSql)
#include "tst_pagelist_sql.moc"
