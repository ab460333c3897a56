// The desk's reader area: identification by card, ID card, phone, alias or
// any of them, the pick list when several readers match, the reader panel,
// and the reader's loans and reservations.
#include "circulation/w_als_borrow_reader.h"
#include "circulation/w_borrow.h"
#include "commonpack/dbbound.h"
#include "commonpack/decimal.h"
#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "commonpack/transaction.h"
#include "widgets/dialogseam.h"
#include "widgets/process_status.h"
#include "widgets/w_select_Dialog.h"

#include <QPixmap>
#include <optional>

namespace {

const QString kReaderBusyText = QStringLiteral("正在获取读者信息，请稍候...");

QString cellText(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

QString dateText(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString().left(10);
}

QString moneyText(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>().toString(2);
    return Decimal::fromString(v.toString()).toString(2);
}

// Upper case letter by letter: a character whose upper case is more than one
// letter (ß, the ligature ﬁ) stays as it is, so that a card number typed as
// stored is looked up as stored.
// Built character by character: QString::fromUcs4 would drop a leading U+FEFF
// that a card stored by another client may begin with.
QString upperLetters(const QString &text) {
    QString upper;
    upper.reserve(text.size());
    for (const uint c : text.toUcs4())
        upper += QChar::fromUcs4(QChar::toUpper(char32_t(c)));
    return upper;
}

// The photo label's picture, scaled to fit the box keeping its proportions.
QPixmap fitted(const QPixmap &p) {
    return p.isNull() ? p : p.scaled(100, 114, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// ---- reader identification --------------------------------------------------------

desk_sql::ReaderCaptions w_borrow::captions() const {
    return {T_readerName, T_readerIDK, T_readerTele, T_Corp, T_ReaderDept, T_Grad, T_Occ};
}

void w_borrow::on_ReaderID_Return_Pressed() {
    try {
        const QString text = upperLetters(ui.lineEdit_ReaderID->text()).trimmed();
        ui.lineEdit_ReaderID->setText(text);
        ui.lineEdit_ReaderID->selectAll();
        if (text.isEmpty()) {
            Clear_ReaderInfo(1, QString());
            if (!ui.frame_ctl_book->isHidden()) {
                ui.lineEdit_barCodeIpt->selectAll();
                ui.lineEdit_barCodeIpt->setFocus();
            }
            return;
        }
        Get_ReaderInfo(1, text);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_ReaderID_Return_Pressed"), e);
    }
}

namespace {
// The common path of the four other entry fields.
template <typename F>
void lookupField(QLineEdit *field, QWidget *next, F lookup) {
    const QString text = field->text().trimmed();
    field->setText(text);
    field->selectAll();
    if (text.isEmpty()) {
        next->setFocus();
        return;
    }
    lookup(text);
}
}  // namespace

void w_borrow::on_idk_Return_Pressed() {
    try {
        lookupField(ui.lineEdit_idk, ui.lineEdit_tele, [this](const QString &t) { Get_ReaderInfo(2, t); });
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_idk_Return_Pressed"), e);
    }
}

void w_borrow::on_tele_Return_Pressed() {
    try {
        lookupField(ui.lineEdit_tele, ui.lineEdit_alias, [this](const QString &t) { Get_ReaderInfo(3, t); });
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_tele_Return_Pressed"), e);
    }
}

void w_borrow::on_alias_Return_Pressed() {
    try {
        lookupField(ui.lineEdit_alias, ui.lineEdit_Complex, [this](const QString &t) { Get_ReaderInfo(4, t); });
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_alias_Return_Pressed"), e);
    }
}

void w_borrow::on_Complex_Return_Pressed() {
    try {
        QWidget *next = ui.frame_ctl_book->isHidden() ? static_cast<QWidget *>(ui.lineEdit_ReaderID)
                                                      : static_cast<QWidget *>(ui.lineEdit_barCodeIpt);
        lookupField(ui.lineEdit_Complex, next, [this](const QString &t) { Get_ReaderInfo(5, t); });
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_Complex_Return_Pressed"), e);
    }
}

void w_borrow::on_pushButton_Refresh_clicked() {
    try {
        Get_ReaderInfo(1, curr_Readerid, true);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_pushButton_Refresh_clicked"), e);
    }
}

void w_borrow::Get_ReaderInfo(int IDType, const QString &readerid, bool Bool_fetchPhoto) {
    lookUpReader(IDType, readerid, Bool_fetchPhoto, nullptr);
}

void w_borrow::loadReaderAfterWork(const QString &card, const QString &done, const QString &whose, bool fetchPhoto) {
    const AfterWork after{done, whose};
    lookUpReader(1, card, fetchPhoto, &after);
}

QString w_borrow::AfterWork::notShown(const QString &card) const {
    return (done.isEmpty() ? QString() : done + QStringLiteral("，")) + whose + QStringLiteral("'")
           + visibleKeyText(card) + QStringLiteral("'的信息未能读取，请在读者编号栏按回车重新读取！");
}

void w_borrow::lookUpReader(int IDType, const QString &readerid, bool Bool_fetchPhoto, const AfterWork *after) {
    if (!desk_sql::isLookupKind(IDType) || !main_ms)
        return;
    // The guard lives through the pick list too: a scanner's second Enter
    // does not pick a reader there.
    const BusyInputGuard oneAction(
        scanEntry(CirculationTitle, QStringLiteral("正在获取读者信息，本次扫描已忽略，请重新扫描！")));
    // The notice is the reading's: it is gone while a box or the pick list
    // waits for the clerk.
    std::optional<SlowWorkNotice> notice(std::in_place, kReaderBusyText);
    // A bound of its own: a look-up after a desk action is no part of the
    // action, and a return that used most of its time still shows its
    // borrower.
    const DbWorkBound bound(deskActionBound());
    const desk_sql::ReaderCaptions cap = captions();
    // After a desk action a failure says that the action stands and whose
    // data could not be shown; the card field then holds his card, so that
    // Enter reads him again, and no other reader stays the desk's reader.
    auto failedAfterWork = [&](const QString &error) {
        const QString text = after->notShown(readerid);
        Clear_ReaderInfo(1, readerid);
        showStatus(text);
        msgBox(QStringLiteral("警告"), text + error, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
    };
    TransactionScope scope(main_ms.get(), TransactionScope::Notice::Silent,
                           after ? TransactionScope::OpenFailure::ToldByCaller : TransactionScope::OpenFailure::Shown);
    if (!scope.isOpen()) {
        notice.reset();
        if (after)
            failedAfterWork(scope.openError());
        return;
    }
    try {
        // A card number is found as stored, else by its folded spelling.
        const KeyMatch card =
            IDType == 1 ? KeyLookup(scope.cursor()).find(keyplace::readers(), readerid) : KeyMatch();
        DbRows rows;
        if (!card.ambiguous())
            rows = scope.query(desk_sql::readerLookupSql(main_ms->DatabaseType, IDType),
                               desk_sql::lookupValues(IDType, card.found() ? card.key() : readerid));
        std::optional<DbRow> chosen;
        // Nothing stays open while a box or the pick list waits for the clerk.
        scope.rollback();
        notice.reset();
        if (card.ambiguous()) {
            msgBox(QStringLiteral("警告"), ambiguousKeyText(QStringLiteral("读者编号"), readerid, card.keys),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
        } else if (rows.size() > 1) {
            w_select_Dialog pick(desk_sql::readerLookupLabels(cap), rows, this, desk_sql::readerLookupFilterLabels(cap));
            dialogseam::run(&pick);
            if (pick.ret_keywordID.isValid() && !pick.ret_keywordID.isNull()) {
                const QString key = pick.ret_keywordID.toString();
                for (const DbRow &r : rows)
                    if (cellText(r.value(0)) == key) {
                        chosen = r;
                        break;
                    }
            }
        } else if (rows.size() == 1) {
            chosen = rows.first();
        } else {
            // What was typed is quoted as the log shows keys: invisible
            // characters named, a direction override written out.
            msgBox(QStringLiteral("警告"),
                   QStringLiteral("未查询到%1为'%2'的读者信息！")
                       .arg(desk_sql::lookupKindName(IDType, cap), visibleKeyText(readerid)),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
        }
        if (chosen) {
            notice.emplace(kReaderBusyText);
            fillReaderArea(*chosen, scope.cursor(), Bool_fetchPhoto);
            notice.reset();
        } else {
            Clear_ReaderInfo(IDType, readerid);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Get_ReaderInfo数据库查询错误"), e);
        scope.rollback();
        notice.reset();
        if (after) {
            failedAfterWork(dbErrorText(e));
        } else {
            msgBox(QStringLiteral("警告"), QStringLiteral("数据库查询错误") + dbErrorText(e), QMessageBox::Ok,
                   QMessageBox::Ok, QMessageBox::Warning);
            showStatus(QStringLiteral("执行异常！"));
        }
        guf_DbControl::uf_Onerror_db_reconnect(e, main_ms.get());
    }
    scope.rollback();
    scope.release();
}

void w_borrow::fillReaderArea(const DbRow &row, DbCursor *cursor, bool fetchPhoto) {
    const QString id = cellText(row.value(0));
    ui.lineEdit_ReaderID->setText(id);
    ui.label_ReaderName->setText(cellText(row.value(1)));
    ui.label_ReaderSex->setText(cellText(row.value(2)));
    ui.label_Over->setText(dateText(row.value(5)));
    ui.lineEdit_tele->setText(cellText(row.value(7)));
    ui.lineEdit_idk->setText(cellText(row.value(8)));
    ui.lineEdit_alias->setText(cellText(row.value(9)));
    ui.label_RoleName->setText(cellText(row.value(10)));
    ui.label_RestMny->setText(moneyText(row.value(11)));
    ui.label_ReaderState->setText(desk_sql::readerStateText(row.value(6)));
    ui.label_Corp->setText(cellText(row.value(13)));
    ui.label_ReaderDept->setText(cellText(row.value(14)));
    ui.label_Grad->setText(cellText(row.value(15)));
    ui.label_Occ->setText(cellText(row.value(16)));

    const qint64 roleid = row.value(17).toLongLong();
    const QString days = desk_sql::wholeNumberText(
        guf_DbControl::guf_getreader_rolevalue(cursor, roleid, 1010, QStringLiteral("7")));
    const int level = guf_function::APP_VERTYPE();
    const QString most = desk_sql::wholeNumberText(guf_DbControl::guf_getreader_rolevalue(
        cursor, roleid, level > 0 ? 1026 : 1020, QStringLiteral("3")));
    ui.label_ReaderRight->setText(desk_sql::readerRightsText(most, days, level));

    if (fetchPhoto) {
        if (guf_DbControl::guf_getreader_Photo(cursor, id, ui.label_ReaderPhoto) == 1) {
            ui.label_ReaderPhoto->setScaledContents(false);
            ui.label_ReaderPhoto->setPixmap(fitted(ui.label_ReaderPhoto->pixmap()));
        } else {
            Clear_ReaderPhoto();
        }
    }
    curr_Readerid = id;
    if (!ui.frame_ctl_book->isHidden()) {
        ui.lineEdit_barCodeIpt->setFocus();
        ui.lineEdit_barCodeIpt->selectAll();
    } else {
        ui.lineEdit_ReaderID->selectAll();
        ui.lineEdit_ReaderID->setFocus();
    }
}

void w_borrow::Clear_ReaderInfo(int IDType, const QString &readerid) {
    curr_Readerid.clear();
    ui.lineEdit_ReaderID->clear();
    ui.label_ReaderName->setText(QStringLiteral("读者姓名"));
    ui.label_ReaderSex->setText(QStringLiteral("性别"));
    ui.label_Over->setText(QStringLiteral("--"));
    ui.lineEdit_tele->clear();
    ui.lineEdit_idk->clear();
    ui.lineEdit_alias->clear();
    ui.label_RoleName->setText(QStringLiteral("--"));
    ui.label_RestMny->setText(QStringLiteral("--"));
    ui.label_ReaderState->setText(QStringLiteral("--"));
    ui.label_Corp->setText(QStringLiteral("--"));
    ui.label_ReaderDept->setText(QStringLiteral("--"));
    ui.label_Grad->setText(QStringLiteral("--"));
    ui.label_Occ->setText(QStringLiteral("--"));
    ui.label_ReaderRight->setText(QStringLiteral("[权限：]"));
    Clear_ReaderPhoto();
    if (readerid.isEmpty())
        return;
    QLineEdit *field = nullptr;
    switch (IDType) {
    case 1: field = ui.lineEdit_ReaderID; break;
    case 2: field = ui.lineEdit_idk; break;
    case 3: field = ui.lineEdit_tele; break;
    case 4: field = ui.lineEdit_alias; break;
    default: break;
    }
    if (field) {
        field->setText(readerid);
        field->selectAll();
    }
}

void w_borrow::Clear_ReaderPhoto() {
    ui.label_ReaderPhoto->clear();
    ui.label_ReaderPhoto->setScaledContents(false);
    ui.label_ReaderPhoto->setPixmap(fitted(QPixmap(QStringLiteral(":/respic/icons/nophoto.png"))));
}

// ---- the reader's loans and reservations ---------------------------------------------

void w_borrow::on_pushButton_borrow_clicked() {
    try {
        showReaderList(false);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_pushButton_borrow_clicked"), e);
    }
}

void w_borrow::on_pushButton_borrowpre_clicked() {
    try {
        showReaderList(true);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_pushButton_borrowpre_clicked"), e);
    }
}

void w_borrow::showReaderList(bool reservations) {
    if (curr_Readerid.isEmpty()) {
        msgBox(QStringLiteral("警告"), QStringLiteral("没有检测到读者信息，请先获取到你需要查看的读者信息！"),
               QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    if (!main_ms)
        return;
    std::optional<BusyInputGuard> oneAction(std::in_place);
    std::optional<SlowWorkNotice> notice(std::in_place, QStringLiteral("正在查询，请稍候..."));
    // The dialog's actions use the list's connection, each in a transaction
    // of its own.
    TransactionScope scope(main_ms.get(), TransactionScope::Notice::Silent);
    if (!scope.isOpen())
        return;
    main_connector = scope.connection();
    main_cursor = std::shared_ptr<DbCursor>(std::shared_ptr<DbCursor>(), scope.cursor());
    try {
        const QString sql = reservations ? desk_sql::reservationsSql(main_ms->DatabaseType)
                                         : desk_sql::loansSql(main_ms->DatabaseType);
        DbRows rows;
        QStringList labels;
        {
            const DbWorkBound bound(deskActionBound());
            scope.cursor()->execute(sql, {curr_Readerid, curr_Readerid});
            rows = scope.cursor()->fetchall();
            labels = scope.cursor()->description();
        }
        // The list's read ends here: nothing is held while the dialog (or the
        // box) waits for the clerk. Its notice and its hold on input end with
        // it: the dialog's actions are work of their own.
        scope.rollback();
        notice.reset();
        oneAction.reset();
        if (!rows.isEmpty()) {
            subTitle = reservations ? QStringLiteral("预借信息") : QStringLiteral("已借信息");
            w_als_borrow_reader dlg(labels, rows, this);
            dialogseam::run(&dlg);
        } else {
            msgBox(QStringLiteral("警告"),
                   reservations ? QStringLiteral("该读者未查询到预借信息！") : QStringLiteral("该读者未查询到已借信息！"),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("数据库查询错误"), e);
        scope.rollback();
        notice.reset();
        oneAction.reset();
        msgBox(QStringLiteral("警告"), QStringLiteral("数据库查询错误") + dbErrorText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Warning);
        showStatus(QStringLiteral("执行异常！"));
        guf_DbControl::uf_Onerror_db_reconnect(e, main_ms.get());
    }
    scope.rollback();
    scope.release();
    main_cursor.reset();
    main_connector.reset();
}
