// Windows that show their contents whole: a fixed-size window that already
// has its children when it asks to be fitted grows to its layout, and the
// picture-choosing file dialog shows its size, type and date columns and its
// list of places whole.
#include "widgets/filechooser.h"
#include "widgets/fixedsize.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

// Two GUI checks: a fixed-size window with an over-wide label must grow to its layout's minimum,
// and the picture-choosing file dialog must not cut off its detail columns or its places list.
class tst_window_fit : public QObject {
    Q_OBJECT
private slots:
    void fixedSizeGrowsWithChildren()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        // The label's text is far wider than 60 px, so the layout's minimum width is larger than
        // the fixed size set next.
        layout->addWidget(new QLabel(QStringLiteral("一行比窗口宽得多的说明文字，窗口须随之变宽"), &window));
        // setFixedSize makes minimum and maximum equal, so the window cannot grow by ordinary
        // layout; the fitting call must change both.
        window.setFixedSize(60, 20);
        fitFixedSizeWhenShown(&window);
        // Counting children after the first call lets the repeated call be checked for adding no
        // further object.
        const qsizetype children = window.children().size();
        fitFixedSizeWhenShown(&window);   // a second call adds nothing
        QCOMPARE(window.children().size(), children);
        window.show();
        // totalMinimumSize includes the layout's margins, so this is the whole area the window
        // must offer.
        const QSize need = layout->totalMinimumSize();
        QVERIFY2(window.width() >= need.width() && window.height() >= need.height(),
                 qPrintable(QStringLiteral("%1 x %2, layout needs %3 x %4")
                                .arg(window.width())
                                .arg(window.height())
                                .arg(need.width())
                                .arg(need.height())));
        // After growing, the window must still be fixed: minimum and maximum stay equal.
        QCOMPARE(window.minimumSize(), window.maximumSize());
    }

    void fileDialogColumnsWhole()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // HOME points at the temporary folder while the dialog is open and is put back at the end,
        // before any check can return early.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        const QString folder = home.path() + QStringLiteral("/图片");
        QVERIFY(QDir().mkpath(folder));
        // A real JPEG gives the listing one row, so the size, type and date columns have cell
        // contents to measure.
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(folder + QStringLiteral("/封面.jpg"), "JPEG"));

        QStringList narrow;
        bool inspected = false;
        // The zero timer fires from the event loop that runs while chooseOpenFileName waits, when
        // its dialog is the active modal widget.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *model = dialog->findChild<QFileSystemModel *>();
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            if (model && view) {
                const QModelIndex root = model->index(folder);
                // The model loads folders in the background; if the folder has no rows yet, this
                // waits up to 10 s for directoryLoaded.
                if (model->rowCount(root) == 0) {
                    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
                    loaded.wait(10000);
                }
                dialog->setViewMode(QFileDialog::Detail);
                view->resize(view->width(), view->height());
                QApplication::processEvents();
                QHeaderView *header = view->header();
                // Column 0 (the name) is skipped; the rest are checked.
                for (int c = 1; c < header->count(); ++c) {
                    // The cast reaches the public base declaration of sizeHintForColumn; the call
                    // still dispatches to the tree view's own version. need is the larger of the
                    // header label's hint and the widest cell.
                    const int need = qMax(header->sectionSizeHint(c), static_cast<QAbstractItemView *>(view)->sizeHintForColumn(c));
                    // For example a section 70 px wide with need 84 adds "2: 70 < 84".
                    if (header->sectionSize(c) < need)
                        narrow << QStringLiteral("%1: %2 < %3").arg(c).arg(header->sectionSize(c)).arg(need);
                }
                if (auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"))) {
                    // The places list passes only if its viewport is as wide as its widest entry.
                    const int need = static_cast<QAbstractItemView *>(places)->sizeHintForColumn(0);
                    if (places->viewport()->width() < need)
                        narrow << QStringLiteral("places: %1 < %2").arg(places->viewport()->width()).arg(need);
                }
                // Set only when the folder's rows have loaded, so a check made against an empty
                // listing does not pass.
                inspected = model->rowCount(root) > 0;
            }
            // Rejecting closes the dialog, so chooseOpenFileName returns an empty string, checked
            // below.
            dialog->reject();
        });
        const QString chosen = chooseOpenFileName(nullptr, QStringLiteral("选择书籍封面"), folder,
                                                  QStringLiteral("Image Files (*.png *.jpg *.bmp);;All files (*)"),
                                                  QString(), QStringLiteral(":/resqss/themes/style01_light_normal.qss"));
        qputenv("HOME", oldHome);
        QVERIFY(chosen.isEmpty());
        QVERIFY(inspected);
        // Any too-narrow column or places list fails the test with every measurement joined into
        // one message.
        QVERIFY2(narrow.isEmpty(), qPrintable(narrow.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(tst_window_fit)
#include "tst_window_fit.moc"
