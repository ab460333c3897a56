// The record-selection dialog: cell texts, hidden columns, filtering, keys,
// confirmation, status texts and the extra button.
#include "commonpack/decimal.h"
#include "commonpack/guf_son_cls.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_select_Dialog.h"

#include <QDateTime>
#include <QStatusBar>
#include <QtTest>

namespace {

// A stand-in main window: a caption that its classification dialog renames.
class FakeMain : public QWidget, public w_MainContext {
public:
    // Returned as the caption of the classification dialog; replaced only when a run succeeds.
    QString caption = QStringLiteral("典藏归类");
    // Decides both whether a run renames caption and what the run returns.
    bool renameOnRun = true;
    // Counts calls of context_runCollectionClassDialog, so a test can see whether the extra button
    // reached it.
    int runs = 0;
    MSSQL *context_main_ms() override { return nullptr; }
    void context_getAll_virtualFieldsName(DbCursor *, MSSQL *) override {}
    QString context_T_BookCollectionDCGL() const override { return caption; }
    void context_showStatusMessage(const QString &, int) override {}
    // Returns renameOnRun and changes caption only in that case. This lets a test check that the
    // dialog refreshes its button text and title only on a true result.
    bool context_runCollectionClassDialog(QWidget *) override
    {
        ++runs;
        if (renameOnRun)
            caption = QStringLiteral("馆藏分区");
        return renameOnRun;
    }
};

// Cells of titleRows() come in this column order. hiddenColumnsAndTitle shows that the dialog
// hides 书籍ID and 书籍首拼 by name.
const QStringList kTitleColumns{QStringLiteral("书籍ID"), QStringLiteral("正题名"), QStringLiteral("ISBN"),
                                QStringLiteral("编著者"), QStringLiteral("书籍首拼")};
// The author column 编著者 is left out, so typing an author's name matches nothing.
const QStringList kTitleFilter{QStringLiteral("正题名"), QStringLiteral("ISBN"), QStringLiteral("书籍首拼")};

// The ISBNs of rows 0 and 3 contain a 5 and those of rows 1 and 2 do not; upDownSkipHiddenRows
// depends on this.
DbRows titleRows()
{
    return {
        {qint64(11), QStringLiteral("ABC of Cataloguing"), QStringLiteral("9787111111115"), QStringLiteral("甲"),
         QStringLiteral("abcc")},
        {qint64(12), QStringLiteral("红楼梦"), QStringLiteral("9787222222222"), QStringLiteral("曹雪芹"),
         QStringLiteral("hlm")},
        {qint64(13), QStringLiteral("红岩"), QStringLiteral("9787333333333"), QStringLiteral("罗广斌"),
         QStringLiteral("hy")},
        {qint64(14), QStringLiteral("西游记"), QStringLiteral("9787444444445"), QStringLiteral("吴承恩"),
         QStringLiteral("xyj")},
    };
}

// Row indices the filter has not hidden, in table order.
QList<int> shownRows(const w_select_Dialog &dlg)
{
    QList<int> rows;
    for (int r = 0; r < dlg.ui.tableWidget->rowCount(); ++r)
        if (!dlg.ui.tableWidget->isRowHidden(r))
            rows << r;
    return rows;
}

}  // namespace

class TestSelectDialog : public QObject {
    Q_OBJECT
    QList<MsgBoxRecord> m_boxes;
    // Parent of every dialog under test. withoutParentOnlyBuildsForm shows that a null parent
    // leaves the table unfilled.
    QWidget m_opener;

private slots:
    // Message boxes are recorded per test instead of shown, and cleanup removes the recorder
    // again.
    void init()
    {
        m_boxes.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
    }
    void cleanup() { msgBox::clearRecorder(); }

    // A date-time shows only its date, a null shows empty, Decimal parts 10000 and 2 show as
    // 100.00, and a qint64 as its digits. The 角色ID column is hidden. The placeholder lists the
    // filter columns in brackets, row 0 starts current and cells cannot be edited.
    void cellTexts()
    {
        const QDateTime birth(QDate(1990, 5, 7), QTime(13, 45, 10));
        const QStringList cols{QStringLiteral("读者编号"), QStringLiteral("出生日期"), QStringLiteral("注册日期"),
                               QStringLiteral("有效期至"), QStringLiteral("充值余额"), QStringLiteral("读者性别"),
                               QStringLiteral("角色ID")};
        const DbRows rows{{QStringLiteral("R001"), birth, QVariant(), QDate(2026, 1, 31),
                           QVariant::fromValue(Decimal::fromParts(10000, 2)), QVariant(), qint64(3)}};
        w_select_Dialog dlg(cols, rows, &m_opener, {QStringLiteral("读者编号")});
        QTableWidget *t = dlg.ui.tableWidget;
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("1990-05-07"));
        QCOMPARE(t->item(0, 2)->text(), QString());   // a null date shows empty
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("2026-01-31"));
        QCOMPARE(t->item(0, 4)->text(), QStringLiteral("100.00"));
        QCOMPARE(t->item(0, 5)->text(), QString());
        QCOMPARE(t->item(0, 6)->text(), QStringLiteral("3"));
        QVERIFY(t->isColumnHidden(6));
        QVERIFY(!t->isColumnHidden(0));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("请选择您需要的记录"));
        QCOMPARE(dlg.ui.lineEdit_Filter->placeholderText(), QStringLiteral("请输入[读者编号]过滤关键字"));
        QVERIFY(dlg.ui.pushButton_MoreFunction->isHidden());
        QCOMPARE(t->currentRow(), 0);
        QVERIFY(t->editTriggers() == QAbstractItemView::NoEditTriggers);
    }

    // Columns are hidden by name: both ID columns, 归类ID and 书籍首拼. The sixth argument replaces the
    // default window title.
    void hiddenColumnsAndTitle()
    {
        const QStringList cols{QStringLiteral("书籍ID"), QStringLiteral("表ID"), QStringLiteral("正题名"),
                               QStringLiteral("归类ID"), QStringLiteral("书籍首拼"), QStringLiteral("备注")};
        w_select_Dialog dlg(cols, {{1, 2, QStringLiteral("t"), 4, QStringLiteral("p"), QStringLiteral("r")}},
                            &m_opener, {QStringLiteral("正题名")}, QStringLiteral("请选择本地库书籍！"));
        const QList<bool> hidden{true, true, false, true, true, false};
        for (int c = 0; c < cols.size(); ++c)
            QCOMPARE(dlg.ui.tableWidget->isColumnHidden(c), hidden.at(c));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("请选择本地库书籍！"));
    }

    // Rows give the filter text, the rows left shown and the row that becomes current. Matching
    // ignores case, looks for the text anywhere in the filter columns, hidden ones included, and
    // makes the first match current.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("current");
        QTest::newRow("case-insensitive") << QStringLiteral("abc") << QList<int>{0} << 0;
        QTest::newRow("hidden pinyin column") << QStringLiteral("HY") << QList<int>{2} << 2;
        QTest::newRow("several, first selected") << QStringLiteral("红") << QList<int>{1, 2} << 1;
        QTest::newRow("isbn") << QStringLiteral("4444") << QList<int>{3} << 3;
        QTest::newRow("not a filter column") << QStringLiteral("曹雪芹") << QList<int>{} << 0;
        QTest::newRow("empty shows all") << QString() << QList<int>{0, 1, 2, 3} << 0;
    }
    // Selecting row 3 and typing zz first hides every row, so the current row must be chosen again
    // by the filter rather than kept.
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, shown);
        QFETCH(int, current);
        w_select_Dialog dlg(kTitleColumns, titleRows(), &m_opener, kTitleFilter);
        dlg.ui.tableWidget->selectRow(3);
        QTest::keyClicks(dlg.ui.lineEdit_Filter, QStringLiteral("zz"));   // hides everything first
        dlg.ui.lineEdit_Filter->setText(text);
        QCOMPARE(shownRows(dlg), shown);
        if (!shown.isEmpty())
            QCOMPARE(dlg.ui.tableWidget->currentRow(), current);
    }

    // Confirming with no shown row gives exactly one warning box with an Ok default, leaves
    // ret_keywordID null, and leaves the dialog rejected.
    void confirmWithoutShownRowWarns()
    {
        w_select_Dialog dlg(kTitleColumns, titleRows(), &m_opener, kTitleFilter);
        dlg.ui.lineEdit_Filter->setText(QStringLiteral("no such title"));
        QVERIFY(shownRows(dlg).isEmpty());
        dlg.ui.pushButton_confirm->click();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("警告"));
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("没有选择记录！"));
        QCOMPARE(m_boxes.at(0).icon, QMessageBox::Warning);
        QCOMPARE(m_boxes.at(0).defaultButton, QMessageBox::Ok);
        QVERIFY(dlg.ret_keywordID.isNull());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));

        // Clearing the filter shows all rows again and selects the first.
        dlg.ui.lineEdit_Filter->clear();
        // Confirming now returns the first column of the current row as text (11) and adds no
        // second box.
        QCOMPARE(shownRows(dlg).size(), 4);
        QCOMPARE(dlg.ui.tableWidget->currentRow(), 0);
        dlg.ui.pushButton_confirm->click();
        QCOMPARE(dlg.ret_keywordID.toString(), QStringLiteral("11"));
        QCOMPARE(m_boxes.size(), 1);
    }

    // With no rows there is no current row (-1), and uf_confirm gives the same warning as an empty
    // filter.
    void noRows()
    {
        w_select_Dialog dlg(kTitleColumns, {}, &m_opener, kTitleFilter);
        QCOMPARE(dlg.ui.tableWidget->currentRow(), -1);
        dlg.uf_confirm();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("没有选择记录！"));
        QVERIFY(dlg.ret_keywordID.isNull());
    }

    // Up and Down typed in the filter move between shown rows only, and do nothing at either end.
    void upDownSkipHiddenRows()
    {
        w_select_Dialog dlg(kTitleColumns, titleRows(), &m_opener, kTitleFilter);
        QLineEdit *f = dlg.ui.lineEdit_Filter;
        QTableWidget *t = dlg.ui.tableWidget;
        f->setText(QStringLiteral("5"));   // the ISBNs of rows 0 and 3
        QCOMPARE(shownRows(dlg), (QList<int>{0, 3}));
        t->selectRow(0);
        QTest::keyClick(f, Qt::Key_Up);           // first shown row: nothing
        QCOMPARE(t->currentRow(), 0);
        QTest::keyClick(f, Qt::Key_Down);         // skips 1 and 2
        QCOMPARE(t->currentRow(), 3);
        QTest::keyClick(f, Qt::Key_Down);         // last shown row: nothing
        QCOMPARE(t->currentRow(), 3);
        QTest::keyClick(f, Qt::Key_Up);
        QCOMPARE(t->currentRow(), 0);
    }

    // Return in the filter confirms the current row and closes the dialog. The first dialog leaves
    // ret_keywordID2 null. With a last argument of 2, the second dialog fills ret_keywordID2 from
    // column 1.
    void enterAndDoubleClickConfirm()
    {
        {
            w_select_Dialog dlg(kTitleColumns, titleRows(), &m_opener, kTitleFilter);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            dlg.ui.lineEdit_Filter->setFocus();
            QTest::keyClicks(dlg.ui.lineEdit_Filter, QStringLiteral("xyj"));
            QTest::keyClick(dlg.ui.lineEdit_Filter, Qt::Key_Return);
            QCOMPARE(dlg.ret_keywordID.toString(), QStringLiteral("14"));
            QVERIFY(dlg.ret_keywordID2.isNull());
            QVERIFY(!dlg.isVisible());
        }
        {
            const QStringList cols{QStringLiteral("书籍ID"), QStringLiteral("表ID"), QStringLiteral("正题名")};
            w_select_Dialog dlg(cols, {{QStringLiteral("A1"), QStringLiteral("T1"), QStringLiteral("one")},
                                       {QStringLiteral("A2"), QStringLiteral("T2"), QStringLiteral("two")}},
                                &m_opener, {QStringLiteral("正题名")}, QString(), nullptr, std::nullopt, 2);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QTableWidget *t = dlg.ui.tableWidget;
            // The single click makes row 1 current before the double click confirms it.
            const QRect cell = t->visualItemRect(t->item(1, 2));
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(dlg.ret_keywordID.toString(), QStringLiteral("A2"));
            QCOMPARE(dlg.ret_keywordID2.toString(), QStringLiteral("T2"));
        }
    }

    // Escape closes the dialog as rejected and gives no key.
    void escapeLeavesNoResult()
    {
        w_select_Dialog dlg(kTitleColumns, titleRows(), &m_opener, kTitleFilter);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(dlg.ui.lineEdit_Filter, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QVERIFY(dlg.ret_keywordID.isNull());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // Below 100 rows the status names the hit count. From 100 rows on it switches to the too-many
    // text with the real count, and all 150 rows still appear in the table.
    void statusText_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("text");
        QTest::newRow("99") << 99 << QStringLiteral("命中99条记录！");
        QTest::newRow("100") << 100 << QStringLiteral("命中数量太多，仅取前100条记录！");
        QTest::newRow("150 all shown") << 150 << QStringLiteral("命中数量太多，仅取前150条记录！");
        QTest::newRow("none") << 0 << QStringLiteral("命中0条记录！");
    }
    void statusText()
    {
        QFETCH(int, rows);
        QFETCH(QString, text);
        DbRows data;
        for (int i = 0; i < rows; ++i)
            data << DbRow{QString::number(i), QStringLiteral("t%1").arg(i)};
        w_select_Dialog dlg({QStringLiteral("读者编号"), QStringLiteral("读者姓名")}, data, &m_opener,
                            {QStringLiteral("读者编号")});
        QCOMPARE(dlg.ui.tableWidget->rowCount(), rows);
        QCOMPARE(dlg.statusBar->currentMessage(), text);
    }

    // Function number 1 with a main context shows the extra button, its text being the context's
    // caption plus "设置...". A false run changes nothing. A true run sets modified and takes the
    // new caption for both the button and the window title.
    void moreFunctionButton()
    {
        FakeMain main;
        const QStringList cols{QStringLiteral("归类ID"), QStringLiteral("标题名称"), QStringLiteral("备注")};
        const DbRows rows{{qint64(1), QStringLiteral("少儿"), QVariant()}};
        {
            w_select_Dialog dlg(cols, rows, &m_opener, {QStringLiteral("标题名称"), QStringLiteral("备注")},
                                main.caption, &main, 1);
            QVERIFY(!dlg.ui.pushButton_MoreFunction->isHidden());
            QCOMPARE(dlg.ui.pushButton_MoreFunction->text(), QStringLiteral("典藏归类设置..."));
            QCOMPARE(dlg.ui.lineEdit_Filter->placeholderText(), QStringLiteral("请输入[标题名称,备注]过滤关键字"));
            main.renameOnRun = false;
            dlg.ui.pushButton_MoreFunction->click();
            QCOMPARE(main.runs, 1);
            QVERIFY(!dlg.modified);
            QCOMPARE(dlg.windowTitle(), QStringLiteral("典藏归类"));
            main.renameOnRun = true;
            dlg.ui.pushButton_MoreFunction->click();
            QCOMPARE(main.runs, 2);
            QVERIFY(dlg.modified);
            QCOMPARE(dlg.ui.pushButton_MoreFunction->text(), QStringLiteral("馆藏分区设置..."));
            QCOMPARE(dlg.windowTitle(), QStringLiteral("馆藏分区"));
        }
        {
            // Another function number: the button shows but does nothing.
            w_select_Dialog dlg(cols, rows, &m_opener, {QStringLiteral("标题名称")}, QString(), &main, 7);
            // The button is visible, but with function number 7 a click never calls the run, so
            // runs stays at 2.
            dlg.ui.pushButton_MoreFunction->click();
            QCOMPARE(main.runs, 2);
            QVERIFY(!dlg.modified);
        }
    }

    // With a null parent, the dialog builds its form but loads no rows and creates no status bar.
    void withoutParentOnlyBuildsForm()
    {
        w_select_Dialog dlg(kTitleColumns, titleRows(), nullptr, kTitleFilter);
        QCOMPARE(dlg.ui.tableWidget->rowCount(), 0);
        QVERIFY(dlg.statusBar == nullptr);
    }
};

// QTEST_MAIN creates the application and runs every private slot of TestSelectDialog.
QTEST_MAIN(TestSelectDialog)
#include "tst_select_dialog.moc"
