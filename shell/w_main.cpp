/*
 * Builds the main window: it wraps the page stack in a scroll area, fits the window to the screen,
 * loads and completes the saved settings, opens the shared MSSQL object and calls buildMenuTree,
 * whose item clicks go to on_treeWidget_menu_itemClicked. Pages are QPointer members listed by
 * pageMembers. prepare_all_child_windows clears them, and close_all_child_windows deletes the live
 * ones while keeping their database object alive until each is destroyed. A failed database open
 * sets startupFailure to 1 instead of throwing. Closing asks for confirmation unless
 * requestProgramExit has asked to close without the question.
 */
#include "shell/w_main.h"

#include "commonpack/config.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "shell/shellservices.h"
#include "shell/startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>

w_main::w_main(const QString &loginUserName_) {
    ui.setupUi(this);
    // On a screen too low (or narrow) for a page, the page area scrolls
    // instead of cutting the page off.
    auto *pageArea = new QScrollArea(ui.centralwidget);
    pageArea->setObjectName(QStringLiteral("scrollArea_pages"));
    pageArea->setFrameShape(QFrame::NoFrame);
    pageArea->setFocusPolicy(Qt::NoFocus);
    pageArea->setWidgetResizable(true);
    // The scroll area first takes the stack's place in the layout and then adopts the stack. With
    // widgetResizable set, the stack grows with the area, and scroll bars appear only when the
    // area is smaller than the stack needs.
    ui.horizontalLayout_main->replaceWidget(ui.stackedWidget_main, pageArea);
    pageArea->setWidget(ui.stackedWidget_main);
    pageArea->setStyleSheet(QStringLiteral("QScrollArea#scrollArea_pages {background: transparent;}"));
    // A transparent scroll area and a viewport that does not fill its background let the window's
    // own style show behind the pages.
    pageArea->viewport()->setAutoFillBackground(false);

    // The window never opens larger than the screen's free area: on a
    // smaller screen it takes that area (maximised, where a window manager
    // does so); otherwise it keeps its designed size, centred.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // For example, a designed 1280×800 on a free area of 1366×728 with a 30-pixel title bar
        // gives 1280×698. That differs from the designed size, so the window is resized, moved to
        // the free area's corner and maximised.
        const QSize fitted = openingSize(size(), avail, style()->pixelMetric(QStyle::PM_TitleBarHeight));
        if (fitted != size()) {
            resize(fitted);
            move(avail.topLeft());
            setWindowState(windowState() | Qt::WindowMaximized);
        } else {
            guf_function::center(this);
        }
    }

    uf_GetAllSettings();

    // These table numbers match the ones in getAll_virtualFieldsName's rows: 101 for the book
    // extras, 102 for the collection caption and 103 for the reader captions.
    TB_BOOKINFO_ID = 101;
    TB_BOOKSTORE_ID = 102;
    TB_READER_ID = 103;

    const QString os = guf_function::get_os_name();
    if (os == QLatin1String("macos")) {
        bigSizeFont = 16;
        smallSizeFont = 14;
    } else {
        bigSizeFont = 13;
        smallSizeFont = 11;
    }
    // Only Linux also changes the application-wide font, to 11 points; the two sizes above are
    // only stored.
    if (os == QLatin1String("linux")) {
        QFont f = QApplication::font();
        f.setPointSize(11);
        QApplication::setFont(f);
    }

    Bl_Getvirtualfieldsname = false;
    main_ms_count = 0;
    loginUserName = loginUserName_;

    try {
        main_ms = std::make_shared<MSSQL>();
        // With LongConnection, the window keeps one connection and cursor for its whole life, and
        // closeEvent closes them; otherwise none is kept here.
        if (main_ms->LongConnection) {
            main_connector = main_ms->Conn();
            main_cursor = main_connector->cursor();
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("主窗口数据库连接失败"), e);
        msgBox(QStringLiteral("错误"), QStringLiteral("失败！") + shellsvc::errorText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Critical);
        // The failure is recorded rather than thrown, so construction finishes and startupFailure
        // can be read afterwards.
        startupFailure = 1;
    }

    label_time = new QLabel(this);
    label_time->setObjectName(QStringLiteral("label_time"));
    label_time->setStyleSheet(QStringLiteral("QLabel {background-color: transparent;font: 11pt;}"));
    ui.statusbar->addPermanentWidget(label_time);
    ui.statusbar->setSizeGripEnabled(false);

    guf_function::set_Qss_UI(this);
    setWindowTitle(programTitle());
    ui.label_logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui.label_logo->setStyleSheet(QStringLiteral(
        "QLabel {  image-position: left;  font: 30pt 'Academy Engraved LET';  image: "
        "url(:/respic/icons/logo_title.png);  background-color: transparent;}"));

    prepare_all_child_windows();
    buildMenuTree();
    // setupUi already wired the slot by its name; keep exactly one connection.
    disconnect(ui.treeWidget_menu, &QTreeWidget::itemClicked, this, nullptr);
    connect(ui.treeWidget_menu, &QTreeWidget::itemClicked, this, &w_main::on_treeWidget_menu_itemClicked,
            Qt::UniqueConnection);
}

w_main::~w_main() = default;

QString w_main::statusText(const QString &locationName, const QString &userName, const QDateTime &when) {
    return QStringLiteral("登录地点：") + visibleKeyText(locationName) + QStringLiteral("｜用户：") + visibleKeyText(userName) +
           QStringLiteral("(登录时间:") + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(")  ");
}

// Each dimension is capped separately: the width by the free width, the height by the free height
// minus the title bar. A negative title bar height counts as 0. The caller compares the result
// with the designed size to decide whether to maximise.
QSize w_main::openingSize(const QSize &designed, const QRect &available, int titleBar) {
    const QSize room(available.width(), available.height() - qMax(0, titleBar));
    return designed.boundedTo(room);
}

void w_main::setStatusText(const QString &locationName, const QString &userName) {
    label_time->setText(statusText(locationName, userName, QDateTime::currentDateTime()));
}

// A settings file written by an older version lacks some sections: add the
// missing sections and keys, keeping every value already saved.
bool w_main::completeSettings(QVariantMap &config) {
    // A file that already has BookCollection is left untouched, and false tells the caller not to
    // save. Otherwise each of the four sections is replaced whole when it is missing or not a map,
    // or else receives only its missing keys. EnabledLikeSql defaults to false, and true asks for
    // a save.
    if (config.contains(QStringLiteral("BookCollection")))
        return false;
    const QVariantMap defaults = default_config();
    for (const char *name : {"BookCollection", "WEBSERVICECONNECTSAVE", "MySql", "ReaderInputSetting"}) {
        const QString key = QString::fromLatin1(name);
        const QVariantMap def = defaults.value(key).toMap();
        if (!config.contains(key) || config.value(key).typeId() != QMetaType::QVariantMap) {
            config[key] = def;
            continue;
        }
        QVariantMap section = config.value(key).toMap();
        for (auto it = def.cbegin(); it != def.cend(); ++it)
            if (!section.contains(it.key()))
                section.insert(it.key(), it.value());
        config[key] = section;
    }
    if (!config.contains(QStringLiteral("EnabledLikeSql")))
        config[QStringLiteral("EnabledLikeSql")] = false;
    return true;
}

// The outside catalogue's base address: a saved whole address on the default
// catalogue's scheme, host and port is taken as it is; a saved code is put
// behind the default address; nothing saved gives the default address.
QString w_main::opacBaseAddress(const QVariantMap &config, const QString &defaultAddress) {
    const QVariantMap ws = config.value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap();
    QString s = ws.contains(QStringLiteral("INTERNETURL")) ? ws.value(QStringLiteral("INTERNETURL")).toString()
                                                           : defaultAddress;
    const QUrl d(defaultAddress);
    const QString origin = d.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString(QUrl::RemoveUserInfo);
    if (s.trimmed().isEmpty() || s.size() < origin.size())
        return defaultAddress;
    const QUrl u(s.trimmed());
    // Ports compare with the scheme's usual port filled in (443 for https, 80 otherwise). So a
    // saved address that names port 443 matches an https default that names no port, and host
    // names match in any letter case.
    const bool sameOrigin = u.isValid() && !u.scheme().isEmpty() && !u.host().isEmpty() &&
                            u.scheme().compare(d.scheme(), Qt::CaseInsensitive) == 0 &&
                            u.host().compare(d.host(), Qt::CaseInsensitive) == 0 &&
                            u.port(d.scheme() == QLatin1String("https") ? 443 : 80) ==
                                d.port(d.scheme() == QLatin1String("https") ? 443 : 80);
    if (sameOrigin)
        return s;
    return defaultAddress + s;
}

// If reading or saving fails, the failure is logged and the members are filled from whatever
// config holds. An empty map leaves DCGL_COPY and lb_EnabledLikeSql false and gives the catalogue
// its default address. The web-service values come from shellsvc, and glb_isWebservice_ValidUser
// is reset to false on every call.
void w_main::uf_GetAllSettings() {
    QVariantMap config;
    try {
        config = get_config();
        if (completeSettings(config))
            set_config(config);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_GetAllSettings"), e);
    }
    DCGL_COPY = config.value(QStringLiteral("BookCollection")).toMap().value(QStringLiteral("DCGL_COPY"), false).toBool();
    shelfMark_Type = 2;
    TypeDict.reset();
    PressNameDict.reset();
    VARNEK_DEFAULT_WSDL_URL_WEBSERVICE = shellsvc::webServiceUrl();
    gls_WebService_Username = shellsvc::webServiceUser();
    gls_WebService_Password = shellsvc::webServicePassword();
    glb_isWebservice_ValidUser = false;
    gls_geturl_for_internet_bookinfo = opacBaseAddress(config, shellsvc::opacDefaultUrl());
    lb_EnabledLikeSql = config.value(QStringLiteral("EnabledLikeSql"), false).toBool();
}

// Each row gives a member, a table number, a default caption and an order. shellsvc::caption looks
// the caption up with these values, and an empty result falls back to the default, so no member
// ends up empty.
void w_main::getAll_virtualFieldsName(DbCursor *db_Cursor, MSSQL *mainParent_main_ms) {
    struct Row {
        QString *member;
        int table;
        const char16_t *caption;
        int order;
    };
    const Row rows[] = {
        {&T_readerName, 103, u"读者姓名", 30},   {&T_Sex, 103, u"读者性别", 40},
        {&T_readerIDK, 103, u"身份证号", 50},    {&T_Birth, 103, u"出生日期", 60},
        {&T_Corp, 103, u"工作单位", 120},        {&T_ReaderDept, 103, u"读者部门", 130},
        {&T_Grad, 103, u"读者科室", 140},        {&T_Occ, 103, u"读者职务", 150},
        {&T_PostalCode, 103, u"邮政编码", 160},  {&T_Address, 103, u"联系地址", 170},
        {&T_readerTele, 103, u"联系电话", 180},  {&T_Email, 103, u"电子邮件", 190},
        {&T_Remarks, 103, u"备注信息", 200},     {&T_BookExp1, 101, u"扩展属性1", 10},
        {&T_BookExp2, 101, u"扩展属性2", 20},    {&T_BookExp3, 101, u"扩展属性3", 30},
        {&T_BookCollectionDCGL, 102, u"典藏归类", 10},
    };
    for (const Row &r : rows) {
        const QString def = QString::fromUtf16(r.caption);
        QString value = shellsvc::caption(db_Cursor, r.table, def, true, r.order, mainParent_main_ms);
        *r.member = value.isEmpty() ? def : value;
    }
}

// One list of all eleven page slots, so clearing and closing cover the same pages; a new page
// member has to be added here for both.
QList<QPointer<QWidget> *> w_main::pageMembers() {
    return {&embedded_borrow,          &embedded_PageListReader,         &embedded_PageListReaderRole,
            &embedded_PageListUser,    &embedded_PageListUserRole,       &embedded_PageListBookInfo,
            &embedded_PageListBookCollection, &embedded_PageListDCGL,    &embedded_PageListGcdInfo,
            &embedded_PageListAnalysisBorrow, &embedded_PageListAnalysisBorrowed};
}

void w_main::prepare_all_child_windows() {
    for (QPointer<QWidget> *p : pageMembers())
        *p = nullptr;
}

void w_main::close_all_child_windows(const std::shared_ptr<MSSQL> &pagesDatabase) {
    // The pages were built on `pagesDatabase` (the object in use until a switch
    // replaced it): each page keeps it alive until the page itself is gone.
    const std::shared_ptr<MSSQL> keep = pagesDatabase ? pagesDatabase : main_ms;
    for (QPointer<QWidget> *p : pageMembers()) {
        if (QWidget *w = p->data()) {
            // The empty lambda holds a copy of keep, so the database object lives until this
            // page's destroyed signal has fired and the connection is dropped.
            connect(w, &QObject::destroyed, [keep]() {});
            w->close();
            ui.stackedWidget_main->removeWidget(w);
            // Deletion waits for the event loop, so a slot of the page that is still running can
            // finish first.
            w->deleteLater();
        }
    }
    prepare_all_child_windows();
    // The page area shows no page until the next leaf is chosen.
    ui.stackedWidget_main->setCurrentWidget(ui.page);
}

void w_main::context_showStatusMessage(const QString &text, int ms) {
    ui.statusbar->showMessage(text, ms);
}

// The flags are set before close, so closeEvent skips the question. The event loop then ends with
// the same code, which is also kept in exitCode.
void w_main::requestProgramExit(int code) {
    exitRequested = true;
    exitCode = code;
    m_closeWithoutQuestion = true;
    close();
    QCoreApplication::exit(code);
}

// Any answer other than Ok keeps the window open. After acceptance, the cursor is closed before
// its connection. An error along the way is logged and the close still goes ahead.
void w_main::closeEvent(QCloseEvent *event) {
    try {
        if (!m_closeWithoutQuestion) {
            const auto answer = askQuestion(this, QStringLiteral("提示"), QStringLiteral("确定要退出系统吗？"),
                                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
            if (answer != QMessageBox::Ok) {
                event->ignore();
                return;
            }
        }
        event->accept();
        if (main_ms && main_ms->LongConnection) {
            if (main_cursor)
                main_cursor->close();
            if (main_connector)
                main_connector->close();
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("closeEvent"), e);
        event->accept();
    }
}
