#include "circulation/w_borrow.h"

#include "commonpack/buildsettings.h"
#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/listexport.h"
#include "commonpack/transaction.h"
#include "widgets/FileViewer.h"
#include "widgets/clickselects.h"
#include "widgets/dialogseam.h"
#include "widgets/entryfield.h"
#include "widgets/process_status.h"
#include "widgets/tablekeys.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>

namespace {

const QColor kGreen(93, 198, 42);
const QColor kRed(255, 0, 0);
const QColor kAmber(230, 140, 0);

// Guards against a second action started from inside the first one (a
// question box of the return that hands control to the event loop).
struct Busy {
    bool &flag;
    explicit Busy(bool &f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
};

}  // namespace

w_borrow::w_borrow(QWidget *parent) : QWidget(parent) {
    // 1. The form; the help label stays hidden unless the test database is used.
    ui.setupUi(this);
    ui.label_help->hide();
    // A scan that other work drops (a dialog's save, a list's search, the
    // reader's loans being read) leaves its row in the log as well: the log
    // is where the clerk records the day.
    const QPointer<w_borrow> self(this);
    BusyInputGuard::tellDroppedAt(
        this,
        [self](const BusyInputGuard::Dropped &dropped) {
            if (!self)
                return;
            const bool here = dropped.field && self->isAncestorOf(dropped.field);
            self->scanEntry(here ? self->CirculationTitle : QStringLiteral("扫描"), dropped.notice()).onDropped(dropped);
        },
        true);
    // 2.
    detectTestDatabase();
    if (!parent)
        return;
    // 3.
    mainParent = w_MainContext::of(parent);
    if (!mainParent)
        return;
    loginUserName = mainParent->loginUserName;
    main_ms = mainParent->mainMs();
    // 4. Fonts.
    QFont nameFont = ui.label_ReaderName->font();
    nameFont.setBold(true);
#if defined(Q_OS_MACOS)
    nameFont.setPointSize(16);
#else
    nameFont.setPointSize(13);
#endif
    ui.label_ReaderName->setFont(nameFont);
    ui.label_ReaderName->setMinimumHeight(20);
    QFont rightFont = ui.label_ReaderRight->font();
    rightFont.setPointSize(std::max(1, mainParent->smallSizeFont - 2));
    ui.label_ReaderRight->setFont(rightFont);
    // 5. The kind choice exists only at edition levels above 0.
    ui.comboBox_kind->setVisible(guf_function::APP_VERTYPE() > 0);
    // 6. Options.
    readOptions();
    // 7. Log columns: the time and the barcode wide enough to be read whole.
    const QFontMetrics logMetrics(ui.tableWidget->font());
    ui.tableWidget->setColumnWidth(1, std::max(165, logMetrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24));
    ui.tableWidget->setColumnWidth(4, 120);
    ui.tableWidget->setColumnWidth(5, 100);
    ui.tableWidget->horizontalHeader()->setStretchLastSection(true);
    ui.tableWidget->verticalHeader()->setDefaultSectionSize(28);
    widenColumnsToText(ui.tableWidget);
    // 8. No reader yet.
    Clear_ReaderInfo();
    // 9.
    if (main_ms && main_ms->LongConnection) {
        main_cursor = mainParent->main_cursor;
        main_connector = mainParent->main_connector;
    }
    // 10. Captions.
    T_readerName = mainParent->T_readerName;
    T_readerIDK = mainParent->T_readerIDK;
    T_readerTele = mainParent->T_readerTele;
    T_Corp = mainParent->T_Corp;
    T_ReaderDept = mainParent->T_ReaderDept;
    T_Grad = mainParent->T_Grad;
    T_Occ = mainParent->T_Occ;
    ui.label_t_idk->setText(T_readerIDK + QStringLiteral(":"));
    ui.label_t_tele->setText(T_readerTele + QStringLiteral(":"));
    ui.label_t_corp->setText(T_Corp + QStringLiteral(":"));
    ui.label_t_ReaderDept->setText(T_ReaderDept + QStringLiteral(":"));
    ui.label_t_Grad->setText(T_Grad + QStringLiteral(":"));
    ui.label_t_Occ->setText(T_Occ + QStringLiteral(":"));
    // 11.
    showStatus(main_ms && main_ms->LongConnection ? QStringLiteral("【数据库长连接方式】")
                                                  : QStringLiteral("【数据库短连接方式】"));
    // 12. Connections.
    connect(ui.lineEdit_ReaderID, &QLineEdit::returnPressed, this, &w_borrow::on_ReaderID_Return_Pressed);
    connect(ui.lineEdit_idk, &QLineEdit::returnPressed, this, &w_borrow::on_idk_Return_Pressed);
    connect(ui.lineEdit_tele, &QLineEdit::returnPressed, this, &w_borrow::on_tele_Return_Pressed);
    connect(ui.lineEdit_alias, &QLineEdit::returnPressed, this, &w_borrow::on_alias_Return_Pressed);
    connect(ui.lineEdit_Complex, &QLineEdit::returnPressed, this, &w_borrow::on_Complex_Return_Pressed);
    connect(ui.lineEdit_barCodeIpt, &QLineEdit::returnPressed, this, &w_borrow::on_barCodeIpt_Return_Pressed);
    connect(ui.pushButton_Circulation, &QPushButton::clicked, this, &w_borrow::on_barCodeIpt_Return_Pressed);
    for (QCheckBox *box : {ui.checkBox_showMsg, ui.checkBox_lb_ShowMsg_WithPayment, ui.checkBox_lb_ShowMsg_OverTime})
        connect(box, &QCheckBox::stateChanged, this, &w_borrow::uf_changeconfig);
    connect(ui.comboBox_kind, &QComboBox::currentIndexChanged, this, &w_borrow::uf_changeconfig);
    connect(ui.pushButton_ClearLog, &QPushButton::clicked, this, &w_borrow::on_pushButton_ClearLog_clicked);
    connect(ui.pushButton_SaveLog, &QPushButton::clicked, this, &w_borrow::uf_SaveLogData);
    connect(ui.pushButton_borrow, &QPushButton::clicked, this, &w_borrow::on_pushButton_borrow_clicked);
    connect(ui.pushButton_borrowpre, &QPushButton::clicked, this, &w_borrow::on_pushButton_borrowpre_clicked);
    connect(ui.pushButton_Refresh, &QPushButton::clicked, this, &w_borrow::on_pushButton_Refresh_clicked);
    ui.label_help->installEventFilter(this);
    // A click into the card or barcode field selects the code shown there.
    selectWholeTextOnClick(ui.lineEdit_ReaderID);
    selectWholeTextOnClick(ui.lineEdit_barCodeIpt);
    // The look-up and scan fields keep a key as typed, without what no key holds.
    for (QLineEdit *field : {ui.lineEdit_ReaderID, ui.lineEdit_idk, ui.lineEdit_tele, ui.lineEdit_alias,
                             ui.lineEdit_Complex, ui.lineEdit_barCodeIpt})
        lookupEntry(field);
    connectAccountButtons();
}

w_borrow::~w_borrow() = default;

void w_borrow::detectTestDatabase() {
    if (guf_function::APP_UseType() != 0)
        return;
    try {
        const QVariantMap cfg = get_config();
        const QString type = cfg.value(QStringLiteral("DbServerType")).isNull()
                                 ? QStringLiteral("MsSqlServer")
                                 : cfg.value(QStringLiteral("DbServerType"), QStringLiteral("MsSqlServer")).toString();
        if (type != QLatin1String("MsSqlServer"))
            return;
        const QVariantMap sec = cfg.value(QStringLiteral("MsSqlServer")).toMap();
        auto plain = [&](const char *key) {
            const QVariant v = sec.value(QString::fromLatin1(key));
            return v.isNull() ? QString() : guf_function::guf_decode(v.toString(), false);
        };
        if (plain("dbHost").compare(buildsettings::VK_DEMO_DB_HOST(), Qt::CaseInsensitive) == 0
            && plain("dbUser") == buildsettings::VK_DEMO_DB_USER()
            && plain("dbName") == buildsettings::VK_DEMO_DB_NAME())
            ui.label_help->show();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
}

void w_borrow::readOptions() {
    const QVariantMap cfg = get_config();
    auto flag = [&](const char *key, bool absent) {
        const QVariant v = cfg.value(QString::fromLatin1(key));
        if (!v.isValid() || v.isNull())
            return absent;
        if (v.typeId() == QMetaType::Bool)
            return v.toBool();
        const QString t = v.toString().trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("1");
    };
    ui.checkBox_showMsg->setChecked(flag("CirculationShowMsg", true));
    ui.checkBox_lb_ShowMsg_WithPayment->setChecked(flag("CirculationShowMsgWithPayment", true));
    ui.checkBox_lb_ShowMsg_OverTime->setChecked(flag("CirculationShowMsgOverTime", false));
    const QVariant kind = cfg.value(QStringLiteral("CirculationKindIndex"));
    ui.comboBox_kind->setCurrentIndex(!kind.isNull() && kind.toString().trimmed() == QLatin1String("1") ? 1 : 0);
}

void w_borrow::uf_changeconfig() {
    try {
        QVariantMap cfg;
        try {
            cfg = get_config();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
            return;
        }
        cfg[QStringLiteral("CirculationShowMsg")] = ui.checkBox_showMsg->isChecked();
        cfg[QStringLiteral("CirculationShowMsgWithPayment")] = ui.checkBox_lb_ShowMsg_WithPayment->isChecked();
        cfg[QStringLiteral("CirculationShowMsgOverTime")] = ui.checkBox_lb_ShowMsg_OverTime->isChecked();
        if (!ui.comboBox_kind->isHidden())
            cfg[QStringLiteral("CirculationKindIndex")] = qint64(ui.comboBox_kind->currentIndex());
        set_config(cfg);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_changeconfig"), e);
    }
}

void w_borrow::show_readerFrame(bool showway) {
    ui.frame_ctl_reader->setVisible(showway);
    ui.frame_ctl_book->setVisible(!showway);
}

void w_borrow::showStatus(const QString &text) {
    if (mainParent)
        mainParent->context_showStatusMessage(text, 5000);
}

BusyInputGuard::ScanEntry w_borrow::scanEntry(const QString &operation, const QString &droppedNotice) {
    const QPointer<w_borrow> self(this);
    return {[self, operation, droppedNotice](const BusyInputGuard::Dropped &dropped) {
        if (!self)
            return;
        if (!dropped.scan) {
            self->showStatus(dropped.notice());
            return;
        }
        const QList<const QWidget *> readerFields = {self->ui.lineEdit_ReaderID, self->ui.lineEdit_idk,
                                                     self->ui.lineEdit_tele, self->ui.lineEdit_alias,
                                                     self->ui.lineEdit_Complex};
        const bool here = dropped.field && self->isAncestorOf(dropped.field);
        const QString kindText = readerFields.contains(dropped.field.data()) ? QStringLiteral("读者")
                                 : here || !dropped.field                     ? self->currentKindText()
                                                                              : QString();
        const QString notice = dropped.atWindow ? dropped.notice() : droppedNotice;
        self->uf_addDroppedScanLog(operation, kindText, dropped.arrived, notice, dropped.came());
        self->showStatus(notice);
    }};
}

bool w_borrow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui.label_help && event->type() == QEvent::MouseButtonPress) {
        on_label_help_clicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void w_borrow::on_label_help_clicked() {
    try {
        FileViewer viewer(QStringLiteral(":/docs/docs/testdbmsg.txt"));
        dialogseam::run(&viewer);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_label_help_clicked"), e);
    }
}

// ---- the operation log ----------------------------------------------------------

void w_borrow::uf_addOperationLog(bool success, const QString &operation, const QString &kindText,
                                  const QString &barcode, const QString &note) {
    addLogRow(success ? QStringLiteral("成功") : QStringLiteral("失败"), success ? kGreen : kRed, operation, kindText,
              barcode, note);
}

void w_borrow::uf_addFailedActionLog(const DeskActionOutcome &out, const QString &operation, const QString &kindText,
                                     const QString &barcode) {
    if (out.outcomeUnknown)
        uf_addUnconfirmedLog(operation, kindText, barcode, out.text);
    else
        uf_addOperationLog(false, operation, kindText, barcode, out.text);
}

void w_borrow::uf_addUnconfirmedLog(const QString &operation, const QString &kindText, const QString &barcode,
                                    const QString &note) {
    addLogRow(QStringLiteral("未确认"), kAmber, operation, kindText, barcode, note);
}

void w_borrow::uf_addDroppedScanLog(const QString &operation, const QString &kindText, const QString &code,
                                    const QString &note, const QDateTime &came) {
    addLogRow(QStringLiteral("失败"), kRed, operation, kindText, code, note, came);
}

// `at`: the row's time when not now.
void w_borrow::addLogRow(const QString &result, const QColor &colour, const QString &operation,
                         const QString &kindText, const QString &barcode, const QString &note, const QDateTime &at) {
    QTableWidget *t = ui.tableWidget;
    t->insertRow(0);
    auto *resultItem = new QTableWidgetItem(result);
    resultItem->setForeground(colour);
    t->setItem(0, 0, resultItem);
    const QDateTime time = at.isValid() ? at : QDateTime::currentDateTime();
    t->setItem(0, 1, new QTableWidgetItem(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    t->setItem(0, 2, new QTableWidgetItem(operation));
    t->setItem(0, 3, new QTableWidgetItem(kindText));
    // A barcode with invisible characters shows them: B<U+200B>5 is not B5.
    t->setItem(0, 4, new QTableWidgetItem(visibleKeyText(barcode)));
    t->setItem(0, 5, new QTableWidgetItem(loginUserName));
    auto *remark = new QTableWidgetItem(note);
    remark->setToolTip(note);
    t->setItem(0, 6, remark);
}

void w_borrow::on_pushButton_ClearLog_clicked() {
    try {
        if (askQuestion(this, QStringLiteral("提示"), QStringLiteral("确定要清空日志吗？"),
                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
            == QMessageBox::Ok)
            ui.tableWidget->setRowCount(0);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_pushButton_ClearLog_clicked"), e);
    }
}

void w_borrow::uf_SaveLogData() {
    try {
        uf_exportList(this, QStringLiteral("保存流通日志信息"), listExportRows(ui.tableWidget->model()));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_SaveLogData"), e);
    }
}

// ---- barcode actions ----------------------------------------------------------------

int w_borrow::currentKind() const {
    return ui.comboBox_kind->isHidden() || ui.comboBox_kind->currentText() == QStringLiteral("书籍") ? 1 : 2;
}

QString w_borrow::currentKindText() const {
    return currentKind() == 1 ? QStringLiteral("书籍") : QStringLiteral("期刊");
}

void w_borrow::on_barCodeIpt_Return_Pressed() {
    if (m_actionRunning)
        return;
    Busy busy(m_actionRunning);
    // A second Enter of the scanner, a bouncing key or a double click that
    // arrives while the action runs, or just after it, is dropped: the focus
    // and selection the action leaves behind stay as they are. A next scan
    // that meets the action is dropped whole, never acted on in part, and
    // leaves its red row.
    const BusyInputGuard oneAction(scanEntry(CirculationTitle, kActionScanNotice));
    try {
        runAction();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_barCodeIpt_Return_Pressed"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("on_barCodeIpt_Return_Pressed"));
    }
}

void w_borrow::runAction() {
    // 1. Input.
    QLineEdit *field = ui.lineEdit_barCodeIpt;
    if (field->text().isEmpty()) {
        ui.lineEdit_ReaderID->selectAll();
        ui.lineEdit_ReaderID->setFocus();
        return;
    }
    const QString barcode = field->text().trimmed();
    field->setText(barcode);
    field->selectAll();
    if (barcode.isEmpty())
        return;

    DeskActionRequest req;
    if (CirculationTitle == QStringLiteral("借出操作"))
        req.op = DeskOp::Borrow;
    else if (CirculationTitle == QStringLiteral("归还操作"))
        req.op = DeskOp::Return;
    else if (CirculationTitle == QStringLiteral("续借操作"))
        req.op = DeskOp::Renew;
    else
        return;
    if (!main_ms)
        return;
    req.reader = curr_Readerid;
    req.barcode = barcode;
    req.kind = currentKind();
    req.kindText = currentKindText();
    req.userName = loginUserName;
    req.gcdId = main_ms->CurrentGcdID.isNull() ? QString() : main_ms->CurrentGcdID.toString();
    req.askOverdue = ui.checkBox_lb_ShowMsg_OverTime->isChecked();
    req.askPayment = ui.checkBox_lb_ShowMsg_WithPayment->isChecked();

    DeskActionOutcome out;
    {
        // The action's bound: a server that stops answering ends it within
        // its time, the opening of its connection included. What the desk
        // does after the action (loading the borrower) is no part of it.
        const DbWorkBound bound(deskActionBound());
        // An action that keeps the clerk waiting shows what it does, until it ends.
        const SlowWorkNotice notice(deskOpBusyText(req.op));
        // 2. The action's own connection (short) or cursor (long). A scan
        // whose action cannot start leaves its red row all the same, and its
        // box says what the row says.
        const bool wasLong = main_ms->LongConnection;
        auto scope = std::make_unique<TransactionScope>(main_ms.get(), TransactionScope::Notice::Silent,
                                                        TransactionScope::OpenFailure::ToldByCaller);
        if (!scope->isOpen()) {
            const QString notDone = deskNotDoneText(req.op, QStringLiteral("数据库连接失败"));
            uf_addOperationLog(false, CirculationTitle, req.kindText, barcode, notDone + scope->openError());
            showStatus(QStringLiteral("执行异常！") + notDone);
            // A long connection that failed drops to short ones without a box.
            if (!wasLong)
                msgBox(QStringLiteral("警告"), notDone + scope->openError(), QMessageBox::Ok, QMessageBox::Ok,
                       QMessageBox::Warning);
            return;
        }
        main_connector = scope->connection();
        main_cursor = std::shared_ptr<DbCursor>(std::shared_ptr<DbCursor>(), scope->cursor());

        // 3.-4. The commit goes through the scope, which then leaves the
        // finished work alone when it is released.
        out = runDeskAction(main_ms.get(), *scope, req);

        // A connection that broke drops the client to short connections before
        // the action's connection is closed, so that the closing ends the
        // broken one.
        if (out.uncoded() || out.commitFailed)
            guf_DbControl::uf_Onerror_db_reconnect(DbError(out.commitFailed ? out.errorText : out.text),
                                                   main_ms.get());
        // 7. Release before anything else runs on the database.
        scope->release();
        scope.reset();
        main_cursor.reset();
        main_connector.reset();
    }

    if (out.ok) {
        // 5. The row names the reader of the loan (the borrower the return
        // found), whatever the desk shows and whatever follows.
        const QString reader = deskActionReader(req, out);
        uf_addOperationLog(true, CirculationTitle, req.kindText, out.barcode,
                           desk_sql::circulationRemark(reader, deskOpVerb(req.op), out.barcode, req.kindText,
                                                       out.text));
        field->clear();
        field->setFocus();
        // The borrower by his stored card, not through the card field (which
        // trims and folds what is typed there).
        if (req.op == DeskOp::Return && reader != curr_Readerid)
            loadReaderAfterWork(reader, QStringLiteral("本次归还已完成"));
        return;
    }
    // 6.
    if (out.code == 1404) {
        ui.lineEdit_ReaderID->selectAll();
        ui.lineEdit_ReaderID->setFocus();
    } else if (out.code && *out.code > 5000 && req.op == DeskOp::Return && out.borrower != curr_Readerid) {
        loadReaderAfterWork(out.borrower, QStringLiteral("本次归还没有执行"));
    } else if (out.lockConflict) {
        showStatus(out.text);
    } else if (out.connectionLost) {
        showStatus(QStringLiteral("执行异常！") + deskNotDoneText(req.op, QStringLiteral("数据库连接中断")));
    } else if (out.statementRefused) {
        showStatus(QStringLiteral("执行异常！") + deskNotDoneText(req.op, QStringLiteral("数据库执行失败")));
    } else if (out.commitFailed) {
        // The commit's answer was lost: what the check found (not done, or
        // not known), as the row and the box say it.
        showStatus(QStringLiteral("执行异常！") + out.text);
    } else if (out.uncoded()) {
        showStatus(QStringLiteral("执行异常！"));
    }
    // The error log names the result as the row does.
    guf_function::logErr(out.outcomeUnknown ? QStringLiteral("未确认") : QStringLiteral("失败"), out.text);
    uf_addFailedActionLog(out, CirculationTitle, req.kindText, out.barcode);
    if (out.code != 1404) {
        field->setFocus();
        field->selectAll();
    }
    if (ui.checkBox_showMsg->isChecked())
        msgBox(QStringLiteral("警告"), out.text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}
