// Every window as a clerk who works by keyboard meets it: the focus starts in
// the first field he types into; Tab runs through the fields in reading
// order, then the default button, then the others, and comes back to the
// start; every control shows where the focus is; every window and every
// list column is as large as its contents need in the current font; and the
// desk fits a small screen.
// The cases (allwindows.h) name the forms they show: a form of forms/ that no
// case shows fails the test, so a new window cannot slip by.
#include "allwindows.h"
#include "commonpack/titlebar.h"
#include "shellfixture.h"
#include "shell/startup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

using namespace shelltest;

namespace {

// A widget as the expected chains name it: its object name; a button of a
// button box by the box and its caption; a control inside a table (a cell
// widget or an open editor) by the table and its class.
QString nameOf(QWidget *w) {
    if (!w)
        return QStringLiteral("<none>");
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        return w->objectName();
    if (auto *box = qobject_cast<QDialogButtonBox *>(w->parentWidget()))
        return box->objectName() + u':' + static_cast<QPushButton *>(w)->text();
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *view = qobject_cast<QAbstractItemView *>(p))
            return view->objectName() + u':' + QString::fromLatin1(w->metaObject()->className());
    return QString::fromLatin1(w->metaObject()->className());
}

// The names met from the focus at the start, one Tab at a time, until Tab
// comes back to it (at most `limit` steps). A date field takes one Tab per
// part (year, month, day) and counts once.
QStringList walkTab(int limit) {
    QWidget *start = QApplication::focusWidget();
    QStringList met{nameOf(start)};
    if (!start)
        return {};
    for (int i = 0; i < limit; ++i) {
        QWidget *from = QApplication::focusWidget();
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (now == start)
            return met;
        if (now == from && qobject_cast<QDateTimeEdit *>(now))
            continue;
        met << nameOf(now);
    }
    met << QStringLiteral("<no way back to the start>");
    return met;
}

// The pixels that tell two pictures of a control apart at a glance: a
// channel differs by more than a faint shade.
int clearlyChanged(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = qMax(qAbs(qRed(p[col]) - qRed(q[col])),
                               qMax(qAbs(qGreen(p[col]) - qGreen(q[col])), qAbs(qBlue(p[col]) - qBlue(q[col]))));
            changed += d > 60 ? 1 : 0;
        }
    }
    return changed;
}

// The controls met from the focus at the start, one Tab at a time, that look
// (almost) the same with the keyboard focus as without it: a keyboard user
// could not tell where the focus is. A window without a control that takes
// the focus has none.
QStringList unmarkedControls(int limit) {
    QWidget *start = QApplication::focusWidget();
    if (!start)
        return {};
    // As after a Tab: the style draws the marks of keyboard focus.
    start->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    QStringList unmarked;
    QWidget *at = start;
    for (int i = 0; i < limit; ++i) {
        const QImage focused = at->grab().toImage();
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (now == at && qobject_cast<QDateTimeEdit *>(at))
            continue;   // the next part of a date field
        QImage unfocused;
        if (now == at) {   // the only control: compared without any focus
            at->clearFocus();
            unfocused = at->grab().toImage();
            at->setFocus(Qt::TabFocusReason);
        } else {
            unfocused = at->grab().toImage();
        }
        // At least a short line of its outline changes.
        if (clearlyChanged(focused, unfocused) < 20)
            unmarked << nameOf(at);
        if (!now || now == start)
            return unmarked;
        at = now;
    }
    return unmarked << QStringLiteral("<no way back to the start>");
}

// The shown columns of the window's lists that are narrower than their
// caption or a cell's text needs, as "table[column]".
QStringList narrowColumns(QWidget *window) {
    QStringList narrow;
    for (QTableView *table : window->findChildren<QTableView *>()) {
        if (!table->isVisible())
            continue;
        QHeaderView *header = table->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c) || (header->sectionResizeMode(c) != QHeaderView::Interactive &&
                                                   header->sectionResizeMode(c) != QHeaderView::Fixed))
                continue;
            if (c == header->count() - 1 && header->stretchLastSection())
                continue;
            const int need = qMax(header->sectionSizeHint(c), static_cast<QAbstractItemView *>(table)->sizeHintForColumn(c));
            if (header->sectionSize(c) < need)
                narrow << QStringLiteral("%1[%2]").arg(table->objectName()).arg(c);
        }
    }
    return narrow;
}

}  // namespace

class tst_taborder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("taborder"));
        // A reader role with its rights, thirty readers (more than one list
        // page), a loan of the first, a clerk's role and the clerk.
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin, remark) VALUES (1, '普通读者', 0, '')"));
        for (int i = 1; i <= 30; ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_sex, rd_reg, rd_over, rd_state, rd_roleid, "
                                      "rd_mny, rd_tele) VALUES (%s, %s, '男', NOW(), NOW() + INTERVAL 1 YEAR, 0, 1, 0, "
                                      "'13800138000')"),
                       {QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("读者%1").arg(i)});
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (1, '红楼梦', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                  "VALUES ('0000001', 1, 'I242/1', '00001', 0, 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                  "VALUES ('0000001', 'R001', NOW(), NOW() + INTERVAL 15 DAY, 0, 'admin')"));
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("pw-1"), 2);
        pointSettingsAt(*m_db);
        prepareApplication(*qApp);
    }
    void cleanupTestCase() { m_db.reset(); }

    void everyFormHasACase() {
        QSet<QString> forms;
        for (const QString &file : QDir(QStringLiteral(VK_SOURCE_DIR "/forms")).entryList({QStringLiteral("*.ui")}))
            forms.insert(file.chopped(3));
        QVERIFY(!forms.isEmpty());
        QSet<QString> shown;
        for (const allwindows::Case &c : allwindows::cases())
            for (const QString &form : c.forms)
                shown.insert(form);
        QStringList missing = (forms - shown).values();
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no Tab-order case shows: ") + missing.join(u' ')));
        QStringList unknown = (shown - forms).values();
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("cases name forms that do not exist: ") + unknown.join(u' ')));
    }

    void tabOrder_data() { caseRows(); }
    void tabOrder() {
        QFETCH(int, index);
        const allwindows::Case c = allwindows::cases()[size_t(index)];
        visit(c, [&c](QWidget *window) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            const QStringList walked = walkTab(int(c.tabChain.size()) + 10);
            QVERIFY2(walked == c.tabChain, qPrintable(QStringLiteral("\n   walked:   %1\n   expected: %2")
                                                          .arg(walked.join(u' '), c.tabChain.join(u' '))));
        });
    }

    void focusMarked_data() { caseRows(); }
    void focusMarked() {
        QFETCH(int, index);
        const allwindows::Case c = allwindows::cases()[size_t(index)];
        visit(c, [&c](QWidget *window) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            const QStringList unmarked = unmarkedControls(int(c.tabChain.size()) + 10);
            QVERIFY2(unmarked.isEmpty(), qPrintable(QStringLiteral("no focus mark: ") + unmarked.join(u' ')));
        });
    }

    void readable_data() { caseRows(); }
    void readable() {
        QFETCH(int, index);
        visit(allwindows::cases()[size_t(index)], [](QWidget *window) {
            if (QLayout *layout = window->layout()) {
                const QSize need = layout->totalMinimumSize().boundedTo(window->screen()->availableGeometry().size());
                QVERIFY2(window->width() >= need.width() && window->height() >= need.height(),
                         qPrintable(QStringLiteral("%1 x %2 holds less than %3 x %4")
                                        .arg(window->width()).arg(window->height()).arg(need.width()).arg(need.height())));
            }
            const QStringList narrow = narrowColumns(window);
            QVERIFY2(narrow.isEmpty(), qPrintable(QStringLiteral("cut off: ") + narrow.join(u' ')));
            // The title bar shows the whole title (with the program's name).
            const int titleWidth = qMin(titleBarWidth(window), window->screen()->availableGeometry().width());
            QVERIFY2(window->width() >= titleWidth, qPrintable(QStringLiteral("%1 wide, its title needs %2")
                                                                   .arg(window->width()).arg(titleWidth)));
        });
    }

    // Every list page alike: its own buttons at the left of the tool row, the
    // search row at the right.
    void listPagesAlike_data() {
        QTest::addColumn<int>("index");
        const std::vector<allwindows::Case> all = allwindows::cases();
        for (int i = 0; i < int(all.size()); ++i)
            if (all[size_t(i)].forms.value(0).startsWith(QLatin1String("w_PageList_")))
                QTest::newRow(qPrintable(all[size_t(i)].name)) << i;
    }
    void listPagesAlike() {
        QFETCH(int, index);
        const allwindows::Case c = allwindows::cases()[size_t(index)];
        const qsizetype first = c.tabChain.indexOf(QStringLiteral("pushButton_search")) + 1;
        const QStringList buttons = c.tabChain.mid(first, c.tabChain.indexOf(QStringLiteral("tableWidget")) - first);
        QVERIFY(!buttons.isEmpty());
        visit(c, [&](QWidget *window) {
            auto *page = window->findChild<QWidget *>(c.forms.first());
            QVERIFY(page);
            auto *search = page->findChild<QWidget *>(QStringLiteral("comboBox_whereStr"));
            QVERIFY(search && search->isVisible());
            const QRect searchAt(search->mapTo(page, QPoint()), search->size());
            for (const QString &name : buttons) {
                auto *button = page->findChild<QWidget *>(name);
                QVERIFY2(button, qPrintable(name));
                const QRect at(button->mapTo(page, QPoint()), button->size());
                QVERIFY2(at.right() < searchAt.left() && qAbs(at.center().y() - searchAt.center().y()) <= 2,
                         qPrintable(QStringLiteral("%1 at %2,%3, the search at %4,%5")
                                        .arg(name).arg(at.x()).arg(at.y()).arg(searchAt.x()).arg(searchAt.y())));
            }
        });
    }

    // On a 1366 x 768 screen, less 60 pixels for a title bar and a panel,
    // the desk shows whole in every mode, without scrolling, its log with
    // room for three rows.
    void deskFitsASmallScreen_data() {
        QTest::addColumn<QString>("leaf");
        for (const char *leaf : {"借出图书", "归还图书", "续借图书", "读者操作"})
            QTest::newRow(leaf) << QString::fromUtf8(leaf);
    }
    void deskFitsASmallScreen() {
        QFETCH(QString, leaf);
        Recorder rec;
        w_main main(QStringLiteral("admin"));
        main.on_treeWidget_menu_itemClicked(allwindows::menuLeaf(main, leaf));
        main.setWindowState(Qt::WindowNoState);
        main.resize(1366, 708);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(main.size(), QSize(1366, 708));
        QApplication::processEvents();
        const auto *area = main.findChild<QScrollArea *>(QStringLiteral("scrollArea_pages"));
        QVERIFY(area);
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        const auto *log = main.embedded_borrow->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QVERIFY(log && log->isVisible());
        QVERIFY2(log->viewport()->height() >= 3 * log->verticalHeader()->defaultSectionSize(),
                 qPrintable(QString::number(log->viewport()->height())));
        QVERIFY(rec.boxes.isEmpty());
    }

private:
    static void caseRows() {
        QTest::addColumn<int>("index");
        const std::vector<allwindows::Case> all = allwindows::cases();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(qPrintable(all[size_t(i)].name)) << i;
    }

    // Opens the case's window on a new main window, shows it and checks it.
    static void visit(const allwindows::Case &c, const std::function<void(QWidget *)> &check) {
        Recorder rec;
        rec.answer = QMessageBox::No;   // no look-up on the (absent) cataloguing service
        w_main main(QStringLiteral("admin"));
        QCOMPARE(main.startupFailure, 0);
        MSSQL ms;
        bool visited = false;
        c.open(main, allwindows::Library::firstRows(ms), [&](QWidget *window) {
            visited = true;
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            check(window);
            window->close();
        });
        QVERIFY2(visited, "the case did not open its window");
        QVERIFY2(rec.boxes.isEmpty(), qPrintable(rec.texts().join(u'|')));
    }

    TempHome m_home;
    std::unique_ptr<vktest::TestDb> m_db;
};

QTEST_MAIN(tst_taborder)
#include "tst_taborder.moc"
