/*
 * Edits one on/off setting, DCGL_COPY in the BookCollection section of the configuration map,
 * through a checkbox. The value goes into the main window's context as well as the file. The file
 * is read and written as a whole map, so other settings survive. A label acting as a link opens
 * the rename dialog for the classification caption. The event filter makes that label respond to a
 * mouse click and to Space or Enter. `modified` is set only by a rename, not by the checkbox.
 */
#include "dictionary/w_setini_dcgl_Dialog.h"

#include "commonpack/config.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

const QString kSection = QStringLiteral("BookCollection");
const QString kKey = QStringLiteral("DCGL_COPY");

void warn(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

}  // namespace

w_setini_dcgl_Dialog::w_setini_dcgl_Dialog(QWidget *mainParent_, QWidget *Parent)
{
    ui.setupUi(this);
    if (!Parent)
        return;
    modified = false;
    mainParent = mainParent_;
    Parent_Win = Parent;
    guf_function::set_Qss_UI(this, QStringLiteral(":/resqss/themes/style01_light_Dialog.qss"));
    setFixedSize(549, 219);
    setWindowTitle(QStringLiteral("典藏归类设置"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
    setMovesFromBackground(true);
    QFont titleFont = ui.label_title->font();
    titleFont.setPointSize(guf_function::get_os_name() == QLatin1String("macos") ? 19 : 16);
    ui.label_title->setFont(titleFont);
    ui.label_title->setText(QStringLiteral("典藏归类设置"));

    showCaptionLink();
    ui.pushButton_ok->setText(QStringLiteral("保存信息"));
    // Loading also copies the file's value into the main window's context, before the clerk
    // changes anything.
    uf_GetValue();

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_setini_dcgl_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::close);
    ui.label_setCaption->installEventFilter(this);
    // The link is reachable by Tab (after the box and the buttons) and runs on
    // Space or Enter as well.
    ui.label_setCaption->setFocusPolicy(Qt::TabFocus);
    setTabOrder(ui.pushButton_cancel, ui.label_setCaption);
    ui.checkBox->setFocus();
}

void w_setini_dcgl_Dialog::showCaptionLink()
{
    auto *ctx = w_MainContext::of(mainParent);
    const QString caption = ctx ? ctx->context_T_BookCollectionDCGL() : QStringLiteral("典藏归类");
    ui.label_setCaption->setText(QStringLiteral("[") + caption + QStringLiteral("]更名..."));
}

void w_setini_dcgl_Dialog::uf_GetValue()
{
    bool on = false;
    try {
        const QVariantMap config = get_config();
        // A missing section or key reads as off.
        on = config.value(kSection).toMap().value(kKey, false).toBool();
    } catch (const std::exception &e) {
        // The main window keeps the value it has; the box shows it.
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e.what());
        warn(QStringLiteral("读取配置文件失败：") + QString::fromUtf8(e.what()));
        auto *ctx = w_MainContext::of(mainParent);
        // With no context the box is left unchecked.
        ui.checkBox->setChecked(ctx && ctx->DCGL_COPY);
        return;
    }
    if (auto *ctx = w_MainContext::of(mainParent))
        ctx->DCGL_COPY = on;
    ui.checkBox->setChecked(on);
}

void w_setini_dcgl_Dialog::uf_OKClicked()
{
    const BusyInputGuard oneAction;
    try {
        const bool on = ui.checkBox->isChecked();
        // The whole document is read again at save time, so the write merges into what the file
        // holds now.
        QVariantMap config;
        try {
            config = get_config();
        } catch (const std::exception &e) {
            // Writing a document that was not read would lose the other settings.
            guf_function::logErr(QStringLiteral("读取配置文件失败"), e.what());
            warn(QStringLiteral("读取配置文件失败，设置没有保存：") + QString::fromUtf8(e.what()));
            return;
        }
        // The running value changes before the file is written, so it holds for this run even when
        // set_config fails, as the warning says.
        if (auto *ctx = w_MainContext::of(mainParent))
            ctx->DCGL_COPY = on;
        // Only this key is replaced; other keys of the section are kept.
        QVariantMap section = config.value(kSection).toMap();
        section.insert(kKey, on);
        config.insert(kSection, section);
        if (!set_config(config))
            warn(QStringLiteral("配置文件修改失败，设置只在本次运行中有效！"));
        // Closes whether or not the file was written; on a failed write the warning has been shown
        // first.
        close();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_OKClicked"), e.what());
    }
}

void w_setini_dcgl_Dialog::on_label_setCaption()
{
    try {
        auto *ctx = w_MainContext::of(mainParent);
        if (!ctx)
            return;
        w_setini_column_virtualName_Dialog dlg(ctx->TB_BOOKSTORE_ID, mainParent, this,
                                               QStringLiteral("典藏归类更名设置"));
        dlg.exec();
        // After a rename the link text is rebuilt from the context, and `modified` tells the
        // opener to refresh.
        if (dlg.modified) {
            showCaptionLink();
            modified = true;
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_label_setCaption"), e.what());
    }
}

bool w_setini_dcgl_Dialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.label_setCaption && event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        // A release outside the label does nothing but is still consumed.
        if (ui.label_setCaption->rect().contains(me->position().toPoint()))
            on_label_setCaption();
        return true;
    }
    if (watched == ui.label_setCaption && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Keys other than Space, Return and Enter, and all other events, go on to the base
        // dialog's filter.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            on_label_setCaption();
            return true;
        }
    }
    return w_FramelessDialog::eventFilter(watched, event);
}
