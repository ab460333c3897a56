// desksoak: the program's main window with the lending desk open, for a soak
// at a real desk (soak.py drives it from outside through the window system).
// It logs in as the user given (no password asked: the settings file names the
// database, as after a login), opens "借出图书", identifies the reader given and
// puts the focus into the barcode field; from then on every row that the desk
// adds to its operation log is printed on standard output, tab separated:
//
//   ROW <result> <time> <operation> <kind> <barcode> <user> <remark>
//
// Nothing here acts for the clerk: scans come from the window system.
// With --trace, what the keys meet is printed too, for a lost scan's story:
//
//   TRACE <ms> xkey <keycode> <X window>        a key press as X sent it
//   TRACE <ms> field <text>                     a key the barcode field got
//   TRACE <ms> focus <window title or class>    Qt's focus window changed
//
//   HOME=<home with a settings file> desksoak --user admin --reader 10005
#include "circulation/w_borrow.h"
#include "shell/w_main.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>
#include <xcb/xcb.h>
#include <QCommandLineParser>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

QTreeWidgetItem *leaf(w_main &main, const QString &caption)
{
    auto *tree = main.findChild<QTreeWidget *>(QStringLiteral("treeWidget_menu"));
    if (!tree)
        return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == caption)
            return *it;
    return nullptr;
}

QElapsedTimer g_since;

void trace(const QString &what)
{
    QTextStream(stdout) << "TRACE\t" << g_since.elapsed() << "\t" << what << "\n" << Qt::flush;
}

// Key presses and focus as X sends them, before Qt looks at them.
class XKeys : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto *e = static_cast<xcb_generic_event_t *>(message);
        switch (e->response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            auto *k = reinterpret_cast<xcb_key_press_event_t *>(e);
            trace(QStringLiteral("xkey %1 %2").arg(k->detail).arg(k->event, 0, 16));
            break;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            auto *f = reinterpret_cast<xcb_focus_in_event_t *>(e);
            trace(QStringLiteral("x%1 %2 mode %3 detail %4")
                      .arg((e->response_type & 0x7f) == XCB_FOCUS_IN ? QStringLiteral("focusin")
                                                                      : QStringLiteral("focusout"))
                      .arg(f->event, 0, 16)
                      .arg(f->mode)
                      .arg(f->detail));
            break;
        }
        default:
            break;
        }
        return false;
    }
};

// The keys that reach the barcode field.
class FieldKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            trace(QStringLiteral("field %1").arg(k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter
                                                     ? QStringLiteral("<Enter>")
                                                     : k->text()));
        }
        return false;
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    // As the program: the X11 platform unless another is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("Login user."), QStringLiteral("user"),
                                     QStringLiteral("admin"));
    const QCommandLineOption readerOpt(QStringLiteral("reader"), QStringLiteral("Reader card."),
                                       QStringLiteral("card"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"), QStringLiteral("Print what the keys meet."));
    parser.addOptions({userOpt, readerOpt, traceOpt});
    parser.process(app);
    QTextStream out(stdout);

    w_main main(parser.value(userOpt));
    QTreeWidgetItem *lending = leaf(main, QStringLiteral("借出图书"));
    if (!lending) {
        out << "FAILED no menu leaf 借出图书\n" << Qt::flush;
        return 1;
    }
    main.on_treeWidget_menu_itemClicked(lending);
    auto *desk = qobject_cast<w_borrow *>(main.embedded_borrow.data());
    if (!desk) {
        out << "FAILED no desk\n" << Qt::flush;
        return 1;
    }
    main.resize(1280, 720);
    main.show();
    // A failure is told in the log (a box would wait for the clerk).
    desk->ui.checkBox_showMsg->setChecked(false);
    desk->ui.lineEdit_ReaderID->setText(parser.value(readerOpt));
    desk->on_ReaderID_Return_Pressed();
    desk->ui.lineEdit_barCodeIpt->setFocus();

    XKeys xkeys;
    if (parser.isSet(traceOpt)) {
        g_since.start();
        app.installNativeEventFilter(&xkeys);
        desk->ui.lineEdit_barCodeIpt->installEventFilter(new FieldKeys(&app));
        QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, [](QWindow *w) {
            trace(QStringLiteral("focus %1 %2")
                      .arg(w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("none"),
                           w ? w->title() : QString()));
        });
    }

    QTableWidget *log = desk->ui.tableWidget;
    int printed = log->rowCount();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        // Rows come at the top: the new ones are the first (rowCount - printed).
        const int fresh = log->rowCount() - printed;
        for (int r = fresh - 1; r >= 0; --r) {
            QStringList cells;
            for (int c = 0; c < log->columnCount(); ++c)
                cells << (log->item(r, c) ? log->item(r, c)->text().replace(u'\t', u' ').replace(u'\n', u' ')
                                          : QString());
            out << "ROW\t" << cells.join(u'\t') << "\n";
        }
        printed = log->rowCount();
        out << Qt::flush;
    });
    watch.start(100);
    out << "READY " << desk->curr_Readerid << "\n" << Qt::flush;
    return app.exec();
}
