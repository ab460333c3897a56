// The list pager on a library database: counting, pages, clamping, tool bar,
// navigation, page sizes, selection buttons, failures, and search values bound
// as values (hostile text, LIKE wildcards) through the page contract.
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/pagelist_sql.h"
#include "heldtable.h"
#include "libraryschema.h"
#include "typing.h"
#include "widgets/w_PageListBase.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>
#include <utility>

namespace {

// A small list page over tb_place with a check box in column 0.
class PlacePage : public QWidget, public w_PageListHost {
public:
    explicit PlacePage(MSSQL *ms)
    {
        main_ms = ms;
        main_hascheckbox = true;
        table_name_pagelist = QStringLiteral("tb_place");
        select_field = QStringLiteral("tb_place.id,\ntb_place.gcd");
        search_condition = QStringLiteral("(1=1)");
        orderbystr = QStringLiteral("tb_place.id");
        win_PageListBase = new w_PageListBase(this);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(win_PageListBase);
        win_PageListBase->ui.tableWidget->setColumnCount(3);
    }
    void search(const QString &column, const QString &op, const QVariant &value)
    {
        PageCondition cond{QStringLiteral("(1=1)"), {}};
        cond.andTerm(PageListSql::searchTerm(column, op, value));
        search_condition = cond.text;
        search_values = cond.values;
        win_PageListBase->Pagelist_Rowcount_Refresh();
    }
    void Pagelist_ShowData(const DbRows &rows) override
    {
        ++shows;
        shown = rows;
        QTableWidget *t = win_PageListBase->ui.tableWidget;
        t->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            t->setCellWidget(r, 0, new QCheckBox);
            t->setItem(r, 1, new QTableWidgetItem(rows.at(r).value(0).toString()));
            t->setItem(r, 2, new QTableWidgetItem(rows.at(r).value(1).toString()));
        }
    }
    // The page's rows cannot be read (a column the server does not have),
    // while its count can; or readable again.
    void failPageRead(bool fails)
    {
        select_field = fails ? QStringLiteral("tb_place.id,\ntb_place.no_such_column")
                             : QStringLiteral("tb_place.id,\ntb_place.gcd");
    }
    QStringList ids() const
    {
        QStringList out;
        for (const DbRow &r : shown)
            out << r.value(0).toString();
        return out;
    }

    w_PageListBase *win_PageListBase = nullptr;
    DbRows shown;
    int shows = 0;
};

// The list over tb_place, its count and its page each read through a
// one-row table of its own (joined to every row): another desk holding one
// of them makes that read alone wait and fail; holding tb_place, both. The
// page's own count statement makes it a keyed list.
class GatedPage : public PlacePage {
public:
    explicit GatedPage(MSSQL *ms) : PlacePage(ms)
    {
        table_name_pagelist = QStringLiteral("tb_place, vk_pagegate");
        setSearch({QStringLiteral("(1=1)"), {}});
    }
    // The condition and its count, as a page sets them before its recount.
    void setSearch(const PageCondition &cond)
    {
        search_condition = cond.text;
        search_values = cond.values;
        useKeyPlan({QStringLiteral("tb_place"), QStringLiteral("tb_place.id"), QStringLiteral("tb_place.id"), {}, {},
                    QStringLiteral("SELECT COUNT(*) FROM tb_place, vk_countgate WHERE ") + cond.text, cond.values});
    }
};

QString placeId(int i)
{
    return QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
}

}  // namespace

class TestPageList : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    std::unique_ptr<MSSQL> m_ms;

    void fillPlaces(int n)
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_place"));
        for (int i = 1; i <= n; ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES (%s, %s)"),
                       {placeId(i), QStringLiteral("馆%1").arg(i)});
    }
    // Shows the list of 60 locations in a window of its own, on its second
    // page (from P026 on).
    static bool shownOnPageTwo(PlacePage &list)
    {
        list.resize(700, 400);
        list.show();
        if (!QTest::qWaitForWindowExposed(&list))
            return false;
        list.win_PageListBase->Pagelist_Rowcount_Refresh();
        list.win_PageListBase->ui.pushButton_NextPage->click();
        return list.ids().value(0) == placeId(26);
    }
    // A step of the pager's tool bar as the clerk takes it: a click, the
    // page size 50 picked, or (当前页) the page typed into the page field
    // and Enter, keys timed from clock.
    static void takeStep(PlacePage &list, const QString &step, qint64 typedPage, qint64 &clock)
    {
        w_PageListBase *p = list.win_PageListBase;
        if (step == QStringLiteral("下页"))
            p->ui.pushButton_NextPage->click();
        else if (step == QStringLiteral("上页"))
            p->ui.pushButton_PrePage->click();
        else if (step == QStringLiteral("首页"))
            p->ui.pushButton_FirstPage->click();
        else if (step == QStringLiteral("末页"))
            p->ui.pushButton_LastPage->click();
        else if (step == QStringLiteral("刷新"))
            p->ui.pushButton_Refresh->click();
        else if (step == QStringLiteral("每页数量"))
            p->ui.comboBox_Pagesize->setCurrentIndex(1);   // 50
        else {
            p->ui.spinBox_currPage->setFocus();
            p->ui.spinBox_currPage->selectAll();
            vktest::typeKeys(clock, p->ui.spinBox_currPage, 300, QString::number(typedPage) + u'\n');
        }
    }
    static void checkBar(PlacePage &page, qint64 count, qint64 pages, qint64 current)
    {
        w_PageListBase *p = page.win_PageListBase;
        QCOMPARE(p->mli_count, count);
        QCOMPARE(p->mli_pagemax, pages);
        QCOMPARE(p->mli_pagecurrent, current);
        QCOMPARE(p->ui.label_rowcount->text(), QStringLiteral("共%1条记录").arg(count));
        QCOMPARE(p->ui.label_maxpage->text(), QStringLiteral("/共%1页").arg(pages));
        QCOMPARE(p->ui.spinBox_currPage->value(), int(current));
        QCOMPARE(p->ui.frame_ToolBar->isHidden(), pages <= 1);
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("pagelist"));
        m_ms = std::make_unique<MSSQL>(m_db->settings());
    }
    void cleanupTestCase()
    {
        m_ms.reset();
        m_db.reset();
    }

    void initialState()
    {
        PlacePage page(m_ms.get());
        w_PageListBase *p = page.win_PageListBase;
        QCOMPARE(p->ui.label_rowcount->text(), QStringLiteral("共0条记录"));
        QCOMPARE(p->ui.label_maxpage->text(), QStringLiteral("/共n页"));
        QCOMPARE(p->ui.spinBox_currPage->value(), 0);
        QCOMPARE(p->mli_pagesize, qint64(25));
        QCOMPARE(p->mli_pagecurrent, qint64(1));
        QVERIFY(!p->ui.frame_ToolBar->isHidden());
        QCOMPARE(p->ui.comboBox_Pagesize->count(), 3);
        // Without a page as parent the pager only builds its form.
        QWidget plain;
        w_PageListBase bare(&plain);
        QVERIFY(bare.Parent_Win == nullptr);
        bare.Pagelist_Rowcount_Refresh();   // logs, does not crash
    }

    void counting_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("longConnection");
        QTest::addColumn<qint64>("pages");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<int>("shownRows");
        QTest::newRow("no row") << 0 << false << qint64(0) << qint64(0) << 0;
        QTest::newRow("one page exactly") << 25 << false << qint64(1) << qint64(1) << 25;
        QTest::newRow("one more row") << 26 << false << qint64(2) << qint64(1) << 25;
        QTest::newRow("long connection") << 26 << true << qint64(2) << qint64(1) << 25;
    }
    void counting()
    {
        QFETCH(int, rows);
        QFETCH(bool, longConnection);
        QFETCH(qint64, pages);
        QFETCH(qint64, current);
        QFETCH(int, shownRows);
        fillPlaces(rows);
        MSSQL ms(m_db->settings(longConnection));
        if (longConnection)
            ms.Conn();
        PlacePage page(&ms);
        page.win_PageListBase->Pagelist_Rowcount_Refresh();
        checkBar(page, rows, pages, current);
        QCOMPARE(page.shows, 1);   // the fetch runs also for an empty list
        QCOMPARE(page.shown.size(), shownRows);
        if (ms.connect)
            ms.connect->close();
    }

    void navigation()
    {
        fillPlaces(60);
        PlacePage page(m_ms.get());
        w_PageListBase *p = page.win_PageListBase;
        p->Pagelist_Rowcount_Refresh();
        checkBar(page, 60, 3, 1);
        QCOMPARE(page.ids().first(), placeId(1));
        QCOMPARE(page.ids().last(), placeId(25));

        int shows = page.shows;
        p->ui.pushButton_PrePage->click();   // page 1: nothing happens
        QCOMPARE(page.shows, shows);
        p->ui.pushButton_NextPage->click();
        QCOMPARE(p->mli_pagecurrent, qint64(2));
        QCOMPARE(p->ui.spinBox_currPage->value(), 2);
        QCOMPARE(page.ids().first(), placeId(26));
        p->ui.pushButton_LastPage->click();
        QCOMPARE(p->mli_pagecurrent, qint64(3));
        QCOMPARE(page.ids(), (QStringList{placeId(51), placeId(52), placeId(53), placeId(54), placeId(55),
                                          placeId(56), placeId(57), placeId(58), placeId(59), placeId(60)}));
        shows = page.shows;
        p->ui.pushButton_NextPage->click();  // last page: nothing happens
        QCOMPARE(page.shows, shows);
        p->ui.pushButton_LastPage->click();  // always fetches
        QCOMPARE(page.shows, shows + 1);
        p->ui.pushButton_FirstPage->click();
        QCOMPARE(p->mli_pagecurrent, qint64(1));
        QCOMPARE(page.ids().first(), placeId(1));
        // The navigation buttons trust the last count.
        m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id > %s"), {placeId(30)});
        p->ui.pushButton_LastPage->click();
        QCOMPARE(p->mli_pagecurrent, qint64(3));
        QVERIFY(page.shown.isEmpty());
        QCOMPARE(p->mli_count, qint64(60));
    }

    void gotoPage()
    {
        fillPlaces(60);
        PlacePage page(m_ms.get());
        w_PageListBase *p = page.win_PageListBase;
        p->Pagelist_Rowcount_Refresh();
        QSpinBox *spin = p->ui.spinBox_currPage;
        auto typePage = [&](int n) {
            spin->setValue(n);
            emit spin->editingFinished();
        };
        typePage(2);
        QCOMPARE(p->mli_pagecurrent, qint64(2));
        QCOMPARE(page.ids().first(), placeId(26));
        const int shows = page.shows;
        typePage(2);   // the page last fetched: no query
        QCOMPARE(page.shows, shows);
        typePage(0);
        QCOMPARE(p->mli_pagecurrent, qint64(1));
        QCOMPARE(spin->value(), 1);
        typePage(99);
        QCOMPARE(p->mli_pagecurrent, qint64(3));
        QCOMPARE(spin->value(), 3);
        QCOMPARE(page.ids().first(), placeId(51));
    }

    void pageSizeAndClamping()
    {
        fillPlaces(60);
        PlacePage page(m_ms.get());
        w_PageListBase *p = page.win_PageListBase;
        p->Pagelist_Rowcount_Refresh();
        p->ui.pushButton_NextPage->click();
        p->ui.comboBox_Pagesize->setCurrentIndex(1);   // 50: page 2 still exists
        QCOMPARE(p->mli_pagesize, qint64(50));
        checkBar(page, 60, 2, 2);
        QCOMPARE(page.shown.size(), 10);
        p->ui.comboBox_Pagesize->setCurrentIndex(2);   // 100: one page, tool bar hidden
        checkBar(page, 60, 1, 1);
        QCOMPARE(page.shown.size(), 60);
        p->ui.comboBox_Pagesize->setCurrentIndex(0);
        p->ui.pushButton_LastPage->click();
        QCOMPARE(p->mli_pagecurrent, qint64(3));

        // Rows deleted by someone else: the recount moves to the last page left.
        m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id > %s"), {placeId(40)});
        p->Pagelist_Rowcount_Refresh();
        checkBar(page, 40, 2, 2);
        QCOMPARE(page.ids().first(), placeId(26));
        m_db->exec(QStringLiteral("DELETE FROM tb_place"));
        p->ui.pushButton_Refresh->click();
        checkBar(page, 0, 0, 0);
        QVERIFY(page.shown.isEmpty());
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('A', 'a')"));
        p->Pagelist_Rowcount_Refresh();
        checkBar(page, 1, 1, 1);
    }

    void selectionButtons()
    {
        fillPlaces(30);
        PlacePage page(m_ms.get());
        w_PageListBase *p = page.win_PageListBase;
        p->Pagelist_Rowcount_Refresh();
        QTableWidget *t = p->ui.tableWidget;
        qobject_cast<QCheckBox *>(t->cellWidget(1, 0))->setChecked(true);
        p->ui.pushButton_inverse->click();
        QVERIFY(qobject_cast<QCheckBox *>(t->cellWidget(0, 0))->isChecked());
        QVERIFY(!qobject_cast<QCheckBox *>(t->cellWidget(1, 0))->isChecked());
        p->ui.pushButton_selectAll->click();
        for (int r = 0; r < t->rowCount(); ++r)
            QVERIFY(qobject_cast<QCheckBox *>(t->cellWidget(r, 0))->isChecked());
    }

    // The selection column's boxes draw a visible frame whether ticked or not
    // (the pager's transparent sheet must not swallow an unticked one).
    void selectionBoxesVisible()
    {
        fillPlaces(2);
        PlacePage page(m_ms.get());
        page.resize(600, 300);
        page.win_PageListBase->Pagelist_Rowcount_Refresh();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        qobject_cast<QCheckBox *>(t->cellWidget(1, 0))->setChecked(true);
        for (int r = 0; r < 2; ++r) {
            QWidget *box = t->cellWidget(r, 0);
            const QImage img = box->grab().toImage();
            const QColor ground = img.pixelColor(0, 0);
            int marked = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    if (qAbs(c.lightness() - ground.lightness()) > 40)
                        ++marked;
                }
            QVERIFY2(marked >= 12, qPrintable(QStringLiteral("row %1: %2 marked pixels").arg(r).arg(marked)));
        }
    }

    void hostileSearchValues_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("quote breakout") << "like" << "\\' or 1=1 #" << QStringList{};
        QTest::newRow("quote breakout, equal") << "str=" << "\\' or 1=1 #" << QStringList{};
        QTest::newRow("statement end") << "like" << "'); DELETE FROM tb_place; --" << QStringList{};
        // The user's % and _ are wildcards of the pattern (the value stays bound).
        QTest::newRow("percent wildcard") << "like" << "100%纯" << QStringList{"H2"};
        QTest::newRow("underscore wildcard") << "like" << "a_b" << QStringList{"H3", "H4"};
        QTest::newRow("underscore, equal literal") << "str=" << "a_b" << QStringList{"H3"};
        QTest::newRow("bracket literal") << "like" << "[" << QStringList{"H6"};
        QTest::newRow("bang literal") << "like" << "!" << QStringList{"H7"};
        QTest::newRow("quote") << "like" << "'" << QStringList{"H5"};
        QTest::newRow("backslash") << "like" << "\\" << QStringList{"H8"};
        QTest::newRow("begins with") << "left like" << "a" << QStringList{"H3", "H4"};
        QTest::newRow("ends with") << "right like" << "纯" << QStringList{"H2"};
        QTest::newRow("equal") << "str=" << "O'Neil" << QStringList{"H5"};
        QTest::newRow("contains, normal") << "like" << "通" << QStringList{"H1"};
    }
    void hostileSearchValues()
    {
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QStringList, ids);
        m_db->exec(QStringLiteral("DELETE FROM tb_place"));
        const QStringList names{QStringLiteral("普通"), QStringLiteral("100%纯"), QStringLiteral("a_b"),
                                QStringLiteral("axb"),  QStringLiteral("O'Neil"), QStringLiteral("[x]"),
                                QStringLiteral("hi!"),  QStringLiteral("back\\slash")};
        for (int i = 0; i < names.size(); ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES (%s, %s)"),
                       {QStringLiteral("H%1").arg(i + 1), names.at(i)});
        PlacePage page(m_ms.get());
        page.search(QStringLiteral("tb_place.gcd"), op, value);
        QCOMPARE(page.win_PageListBase->mli_count, qint64(ids.size()));
        QCOMPARE(page.ids(), ids);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_place")), qint64(names.size()));
    }

    // A caption typed straight into the database stays one alias name.
    void captionAliasOnServer()
    {
        fillPlaces(1);
        const QStringList captions{QStringLiteral("读者`姓名"), QStringLiteral("a' or 1=1 #"),
                                   QStringLiteral("x) FROM tb_user; --"), QStringLiteral("馆藏 地")};
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        for (const QString &caption : captions) {
            cur->execute(QStringLiteral("SELECT tb_place.gcd AS ") + PageListSql::captionAlias("MySql", caption)
                         + QStringLiteral(" FROM tb_place"));
            QCOMPARE(cur->fetchall().size(), 1);
            QCOMPARE(cur->description(), QStringList{caption});
        }
        conn->close();
    }

    // The keyed form gives the rows, order and count of the plain form on
    // every page, first and last included, with ties in the order, a filter
    // on the ordered table, a search on a joined table and no rows at all;
    // for a FROM with join syntax and for a FROM that lists its tables and
    // joins them in the condition (the keys then taken with the condition
    // without the join term).
    void keyedFormMatchesPlainForm_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("needsJoin");
        QTest::addColumn<bool>("listedTables");
        for (bool listed : {false, true}) {
            for (int n : {0, 25, 26, 61}) {
                const QByteArray tag = QByteArray::number(n) + (listed ? " listed" : "");
                QTest::newRow(tag + " all") << n << QString() << QVariantList{} << false << listed;
                QTest::newRow(tag + " one group") << n << QStringLiteral("a.grp = %s") << QVariantList{2} << false
                                                  << listed;
                QTest::newRow(tag + " title search") << n << QStringLiteral("g.title Like %s ESCAPE '!'")
                                                     << QVariantList{QStringLiteral("%甲%")} << true << listed;
            }
        }
    }
    void keyedFormMatchesPlainForm()
    {
        QFETCH(int, rows);
        QFETCH(QString, condition);
        QFETCH(QVariantList, values);
        QFETCH(bool, needsJoin);
        QFETCH(bool, listedTables);
        m_db->exec(QStringLiteral("DROP TABLE IF EXISTS vk_item"));
        m_db->exec(QStringLiteral("DROP TABLE IF EXISTS vk_grp"));
        m_db->exec(QStringLiteral("CREATE TABLE vk_grp (id INT PRIMARY KEY, title VARCHAR(20))"));
        m_db->exec(QStringLiteral("CREATE TABLE vk_item (id INT PRIMARY KEY, grp INT NOT NULL, KEY (grp))"));
        m_db->exec(QStringLiteral("INSERT INTO vk_grp VALUES (1, '甲'), (2, '乙'), (3, '甲乙'), (4, '丙')"));
        // Ids in an order unlike the groups', so that ties are broken by the key.
        for (int i = 1; i <= rows; ++i)
            m_db->exec(QStringLiteral("INSERT INTO vk_item VALUES (%s, %s)"), {(i * 37) % 1000, 1 + (i * 7) % 4});

        const QString fields = QStringLiteral("a.id, g.title, (select count(*) from vk_item x where x.grp = a.grp)");
        QString from;
        PageCondition cond;
        PageKeyPlan plan{QStringLiteral("vk_item a"), QStringLiteral("a.id"), QStringLiteral("a.grp, a.id"), {}, {}, {}, {}};
        if (listedTables) {
            from = QStringLiteral("vk_item a,vk_grp g");
            cond = {QStringLiteral("(g.id = a.grp)"), {}};
            cond.andTerm({condition, values});
            if (needsJoin) {
                plan.keyFrom = from;
                plan.keyCondition = cond;
            } else {
                // Keys read row by row along the order, counted as a set.
                plan.keyCondition = {QStringLiteral("(1=1)"), {}};
                plan.keyCondition.andTerm(PageListSql::rowByRow({condition, values}));
                plan.countCondition = {QStringLiteral("(1=1)"), {}};
                plan.countCondition.andTerm({condition, values});
            }
        } else {
            from = QStringLiteral("vk_item a left join vk_grp g on a.grp = g.id");
            cond = {condition, values};
            if (needsJoin)
                plan.keyFrom = from;
        }
        auto run = [&](const PageStatement &st) { return m_ms->ExecQuery_Auto(st.sql, st.values); };
        const qint64 plainCount = run(PageListSql::countStatement(from, cond)).at(0).at(0).toLongLong();
        const qint64 count = run(PageListSql::countStatement(from, cond, plan)).at(0).at(0).toLongLong();
        QCOMPARE(count, plainCount);
        const qint64 size = 25;
        for (qint64 page = 1; page <= qMax<qint64>(1, (count + size - 1) / size); ++page) {
            const DbRows plain = run(PageListSql::pageStatement(QStringLiteral("MySql"), QString(), from, fields, cond,
                                                                plan.keyOrder, page, size));
            const DbRows keyed = run(PageListSql::pageStatement(QStringLiteral("MySql"), QString(), from, fields, cond,
                                                                QStringLiteral("a.grp"), page, size, plan, count));
            QCOMPARE(keyed, plain);
        }
        m_db->exec(QStringLiteral("DROP TABLE vk_item"));
        m_db->exec(QStringLiteral("DROP TABLE vk_grp"));
    }

    // A ticked delete names the rows held by another operation after its
    // summary, by their keys as stored, an invisible character shown (a
    // card or barcode stored so by another client would read as its plain
    // twin); the rows that went are recounted.
    void deleteTickedNamesHeldRows()
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_place"));
        const QStringList ids{QStringLiteral("P001"), QStringLiteral("P\u200B002"), QStringLiteral("P003")};
        for (const QString &id : ids)
            m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES (%s, '00001')"), {id});
        PlacePage page(m_ms.get());
        w_PageListBase *p = page.win_PageListBase;
        p->Pagelist_Rowcount_Refresh();
        p->ui.pushButton_selectAll->click();
        QList<MsgBoxRecord> boxes;
        msgBox::setRecorder([&](const MsgBoxRecord &r) { boxes << r; });
        const auto counts = p->deleteTicked(
            {1}, QStringLiteral("馆藏地"),
            [&](int row) {
                const QString id = p->ui.tableWidget->item(row, 1)->text();
                if (id != ids.first())
                    return w_PageListBase::RowDelete::failed(true);
                m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id = %s"), {id});
                return w_PageListBase::RowDelete::deleted();
            },
            QStringLiteral("当前所有被选中的记录均删除失败！"));
        msgBox::clearRecorder();
        QCOMPARE(counts.deleted, 1);
        QCOMPARE(counts.failed, 2);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("警告"));
        QCOMPARE(boxes.first().text, QStringLiteral("选中的数据中共有1条被删除成功，2条删除失败！\n"
                                                    "馆藏地P003、P<U+200B>002正被其他操作占用，请稍后重试！"));
        QCOMPARE(page.ids(), (QStringList{ids.at(2), ids.at(1)}));   // in the page's order

        // A row held, then a failure of the database that stops the delete:
        // the held row is still named, after the failure's text.
        p->ui.pushButton_selectAll->click();
        msgBox::setRecorder([&](const MsgBoxRecord &r) { boxes << r; });
        bool first = true;
        p->deleteTicked(
            {1}, QStringLiteral("馆藏地"),
            [&](int) {
                const bool held = std::exchange(first, false);
                return held ? w_PageListBase::RowDelete::failed(true)
                            : w_PageListBase::RowDelete::stopped(QStringLiteral("Lost connection to MySQL server"));
            },
            QStringLiteral("当前所有被选中的记录均删除失败！"));
        msgBox::clearRecorder();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last().title, QStringLiteral("错误"));
        QCOMPARE(boxes.last().text, QStringLiteral("删除过程中数据库执行或连接失败，选中的数据中共有0条被删除成功，1条删除失败，"
                                                   "1条未处理！Lost connection to MySQL server\n"
                                                   "馆藏地P003正被其他操作占用，请稍后重试！"));
    }

    // A page turn whose rows cannot be read leaves the pager on the rows it
    // shows: the page field, the page number and the page size name them, so
    // that the same step, taken again at once, reads (a 下页 moves on from
    // the page shown; the page typed again is no repeat of the page shown).
    void failedStepCanBeTakenAgain_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<qint64>("page");
        QTest::addColumn<qint64>("pages");
        QTest::addColumn<int>("firstRow");
        QTest::newRow("下页") << "下页" << qint64(3) << qint64(3) << 51;
        QTest::newRow("上页") << "上页" << qint64(1) << qint64(3) << 1;
        QTest::newRow("首页") << "首页" << qint64(1) << qint64(3) << 1;
        QTest::newRow("末页") << "末页" << qint64(3) << qint64(3) << 51;
        QTest::newRow("当前页 typed") << "当前页" << qint64(3) << qint64(3) << 51;
        QTest::newRow("每页数量") << "每页数量" << qint64(2) << qint64(2) << 51;
    }
    void failedStepCanBeTakenAgain()
    {
        QFETCH(QString, step);
        QFETCH(qint64, page);
        QFETCH(qint64, pages);
        QFETCH(int, firstRow);
        fillPlaces(60);
        PlacePage list(m_ms.get());
        QVERIFY(shownOnPageTwo(list));
        w_PageListBase *p = list.win_PageListBase;
        const QStringList pageTwo = list.ids();
        QList<MsgBoxRecord> boxes;
        msgBox::setRecorder([&](const MsgBoxRecord &r) { boxes << r; });
        const auto cleanup = qScopeGuard([] {
            msgBox::clearRecorder();
            InputClock::clearOverride();
        });
        qint64 clock = 1000000;
        const auto take = [&] { takeStep(list, step, page, clock); };

        list.failPageRead(true);
        const int shows = list.shows;
        take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                 qPrintable(boxes[0].text));
        QCOMPARE(list.shows, shows);
        QCOMPARE(list.ids(), pageTwo);
        checkBar(list, 60, 3, 2);
        QCOMPARE(p->Old_currentPageValue, qint64(2));
        QCOMPARE(p->mli_pagesize, qint64(25));
        QCOMPARE(p->ui.comboBox_Pagesize->currentText(), QStringLiteral("25"));

        // The same step again reads the page it asked for.
        list.failPageRead(false);
        take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(list.shows, shows + 1);
        QCOMPARE(list.ids().first(), placeId(firstRow));
        checkBar(list, 60, pages, page);
    }

    // A recount that reads only one of its two statements changes nothing:
    // the rows, the labels, the page field and the page's search stay those
    // of the list shown, whether the count was read and the page not (the
    // new count belongs to rows not shown) or the count was not read (the
    // page is then not read either). Another desk deleted rows meanwhile:
    // the next 末页 counts first, and shows the last page of the rows left
    // under their own figures, also on this keyed list, which reads its last
    // page from the end by the count.
    void recountThatFailsHalfway_data()
    {
        QTest::addColumn<bool>("countFails");
        QTest::newRow("count read, page not") << false;
        QTest::newRow("count not read") << true;
    }
    void recountThatFailsHalfway()
    {
        QFETCH(bool, countFails);
        fillPlaces(60);
        PlacePage list(m_ms.get());
        w_PageListBase *p = list.win_PageListBase;
        // The count by a statement of the page's own, which can fail alone.
        const auto countBy = [&list](const QString &where) {
            list.useKeyPlan({QStringLiteral("tb_place"), QStringLiteral("tb_place.id"), QStringLiteral("tb_place.id"),
                             {}, {}, QStringLiteral("SELECT COUNT(*) FROM tb_place WHERE ") + where, {}});
        };
        countBy(QStringLiteral("(1=1)"));
        p->Pagelist_Rowcount_Refresh();
        p->ui.pushButton_NextPage->click();
        checkBar(list, 60, 3, 2);
        const QString countShown = list.count_statement;
        const QString fieldsShown = list.select_field;
        QList<MsgBoxRecord> boxes;
        msgBox::setRecorder([&](const MsgBoxRecord &r) { boxes << r; });
        const auto cleanup = qScopeGuard([] { msgBox::clearRecorder(); });
        // Another desk deletes rows: a recount would give 40 rows, 2 pages.
        m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id > %s"), {placeId(40)});
        if (countFails)
            countBy(QStringLiteral("no_such_column = 1"));
        else
            list.failPageRead(true);
        const int shows = list.shows;
        vktest::StdoutCapture log;
        p->ui.pushButton_Refresh->click();
        const QString logged = log.text();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                 qPrintable(boxes[0].text));
        QCOMPARE(logged.contains(QStringLiteral("获取当前查询条件的总记录数失败")), countFails);
        QCOMPARE(logged.contains(QStringLiteral("Pagelist_GetData获取分页记录失败")), !countFails);
        QCOMPARE(list.shows, shows);
        QCOMPARE(list.ids().size(), 25);
        QCOMPARE(list.ids().first(), placeId(26));
        checkBar(list, 60, 3, 2);
        // The page reads the list shown again.
        QCOMPARE(list.count_statement, countShown);
        QCOMPARE(list.select_field, fieldsShown);

        p->ui.pushButton_LastPage->click();
        QCOMPARE(boxes.size(), 1);
        checkBar(list, 40, 2, 2);
        QCOMPARE(list.ids().size(), 15);
        QCOMPARE(list.ids().first(), placeId(26));
        QCOMPARE(list.ids().last(), placeId(40));
    }

    // A step whose count or page cannot be read, because another desk holds
    // the table it reads past the lock wait (a short one here), changes
    // nothing: the rows, the labels, the page field, the page size and the
    // page's search stay those of the list shown, the table is waited for
    // once (a count that fails is not followed by its page), and the clerk is
    // told that the list is the one from before. The table let go, the next
    // 下页 shows page 3 of that list under its own figures. A step that does
    // not count (下页, 末页) does not wait for the count's table.
    void failedStepShowsOneList_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("fails");
        const struct {
            const char *name;
            const char *table;
        } held[] = {{"count fails", "vk_countgate"}, {"page fails", "vk_pagegate"}, {"both fail", "tb_place"}};
        for (const char *step : {"搜索", "刷新", "下页", "末页", "当前页", "每页数量"}) {
            for (const auto &h : held) {
                const bool counts = QByteArray(step) != "下页" && QByteArray(step) != "末页";
                const bool fails = counts || QByteArray(h.table) != "vk_countgate";
                QTest::addRow("%s, %s", step, h.name) << QString::fromUtf8(step) << QString::fromUtf8(h.table) << fails;
            }
        }
    }
    void failedStepShowsOneList()
    {
        QFETCH(QString, step);
        QFETCH(QString, held);
        QFETCH(bool, fails);
        fillPlaces(60);
        for (const QString &gate : {QStringLiteral("vk_countgate"), QStringLiteral("vk_pagegate")}) {
            m_db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + gate + QStringLiteral(" (one INT)"));
            m_db->exec(QStringLiteral("DELETE FROM ") + gate);
            m_db->exec(QStringLiteral("INSERT INTO ") + gate + QStringLiteral(" VALUES (1)"));
        }
        MSSQL ms(m_db->settings());
        ms.lockWaitSeconds = 1;
        GatedPage list(&ms);
        QVERIFY(shownOnPageTwo(list));
        w_PageListBase *p = list.win_PageListBase;
        checkBar(list, 60, 3, 2);
        const QStringList pageTwo = list.ids();
        const QString conditionShown = list.search_condition;
        const QString countShown = list.count_statement;
        QList<MsgBoxRecord> boxes;
        msgBox::setRecorder([&](const MsgBoxRecord &r) { boxes << r; });
        const auto cleanup = qScopeGuard([] {
            msgBox::clearRecorder();
            InputClock::clearOverride();
        });
        qint64 clock = 1000000;
        const int shows = list.shows;
        QString logged;
        {
            vktest::TableHeld holding(*m_db, held);
            vktest::StdoutCapture log;
            if (step == QStringLiteral("搜索")) {
                // The first 30 places: 2 pages of their own.
                list.setSearch(PageListSql::searchTerm(QStringLiteral("tb_place.id"), QStringLiteral("str<="),
                                                       placeId(30)));
                p->Pagelist_Rowcount_Refresh();
            } else {
                takeStep(list, step, 3, clock);
            }
            logged = log.text();
        }
        const auto failures = [&logged] {
            return logged.count(QStringLiteral("获取当前查询条件的总记录数失败"))
                   + logged.count(QStringLiteral("Pagelist_GetData获取分页记录失败"));
        };
        if (fails) {
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].text.startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                     qPrintable(boxes[0].text));
            QVERIFY2(failures() == 1, qPrintable(logged));
            QCOMPARE(list.shows, shows);
            QCOMPARE(list.ids(), pageTwo);
            checkBar(list, 60, 3, 2);
            QCOMPARE(p->mli_pagesize, qint64(25));
            QCOMPARE(p->ui.comboBox_Pagesize->currentText(), QStringLiteral("25"));
            QCOMPARE(list.search_condition, conditionShown);
            QCOMPARE(list.count_statement, countShown);
        } else {
            QCOMPARE(boxes.size(), 0);
            QVERIFY2(failures() == 0, qPrintable(logged));
            checkBar(list, 60, 3, 3);
        }

        // The table let go: the next 下页 (nothing on the last page).
        p->ui.pushButton_NextPage->click();
        QCOMPARE(boxes.size(), fails ? 1 : 0);
        checkBar(list, 60, 3, 3);
        QStringList pageThree;
        for (int i = 51; i <= 60; ++i)
            pageThree << placeId(i);
        QCOMPARE(list.ids(), pageThree);
    }

    // A count or page that cannot be read is logged and told once: the list
    // keeps what it showed, the labels their last count, and the clerk is
    // warned that what he sees is not what the database holds now.
    void failedReadsAreTold()
    {
        fillPlaces(30);
        PlacePage page(m_ms.get());
        w_PageListBase *p = page.win_PageListBase;
        p->Pagelist_Rowcount_Refresh();
        p->ui.pushButton_NextPage->click();
        const int shows = page.shows;
        QList<MsgBoxRecord> boxes;
        msgBox::setRecorder([&](const MsgBoxRecord &r) { boxes << r; });
        const auto cleanup = qScopeGuard([] { msgBox::clearRecorder(); });
        page.search_condition = QStringLiteral("no_such_column = 1");
        vktest::StdoutCapture log;
        p->Pagelist_Rowcount_Refresh();
        const QString text = log.text();
        QVERIFY(text.contains(QStringLiteral("获取当前查询条件的总记录数失败")));
        // No page is read after a count that failed.
        QVERIFY(!text.contains(QStringLiteral("Pagelist_GetData获取分页记录失败")));
        checkBar(page, 30, 2, 2);   // the state from before
        QCOMPARE(page.search_condition, QStringLiteral("(1=1)"));   // the search of the list shown
        QCOMPARE(page.shows, shows);
        QCOMPARE(p->ui.tableWidget->rowCount(), 5);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                 qPrintable(boxes[0].text));
        QVERIFY2(boxes[0].text.contains(QStringLiteral("no_such_column")), qPrintable(boxes[0].text));

        // A page turn that fails is told the same way.
        page.failPageRead(true);
        p->ui.pushButton_PrePage->click();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].text.startsWith(QStringLiteral("列表读取失败")));
        QCOMPARE(p->ui.tableWidget->rowCount(), 5);

        // The very first count fails: 0 records, 1 page, page 1; the tool bar keeps its visibility.
        PlacePage fresh(m_ms.get());
        fresh.search_condition = QStringLiteral("no_such_column = 1");
        w_PageListBase *f = fresh.win_PageListBase;
        f->Pagelist_Rowcount_Refresh();
        QCOMPARE(f->ui.label_rowcount->text(), QStringLiteral("共0条记录"));
        QCOMPARE(f->ui.label_maxpage->text(), QStringLiteral("/共1页"));
        QCOMPARE(f->ui.spinBox_currPage->value(), 1);
        QCOMPARE(f->mli_pagecurrent, qint64(1));
        QVERIFY(!f->ui.frame_ToolBar->isHidden());
        QCOMPARE(fresh.shows, 0);

        // Work that tells a failed read itself gets no box of the pager's.
        boxes.clear();
        {
            const w_PageListBase::CallerTells tellsItself(*f);
            f->Pagelist_Rowcount_Refresh();
        }
        QVERIFY(boxes.isEmpty());
        QVERIFY(!f->loadError().isEmpty());
    }
};

QTEST_MAIN(TestPageList)
#include "tst_pagelist.moc"
