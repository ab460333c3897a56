#pragma once
// A stand-in main window for page and dialog tests: a plain widget that is a
// w_MainContext, with its database object set by the test and a record of
// what the page asked of the main window. Pages built with it as parent find
// it through w_MainContext::of.
//
//   vktest::TestMainContext main(std::make_shared<MSSQL>(m_db->settings()), "admin");
//   w_PageList_Reader page(&main);
#include "commonpack/connecttype.h"
#include "widgets/w_maincontext.h"

#include <QStringList>
#include <QWidget>
#include <functional>

namespace vktest {

class TestMainContext : public QWidget, public w_MainContext {
public:
    explicit TestMainContext(std::shared_ptr<MSSQL> ms = nullptr, const QString &user = QStringLiteral("admin")) {
        main_ms = std::move(ms);
        loginUserName = user;
        // The captions as a new database loads them.
        T_readerName = QStringLiteral("读者姓名");
        T_Sex = QStringLiteral("读者性别");
        T_readerIDK = QStringLiteral("身份证号");
        T_Birth = QStringLiteral("出生日期");
        T_Corp = QStringLiteral("工作单位");
        T_ReaderDept = QStringLiteral("读者部门");
        T_Grad = QStringLiteral("读者科室");
        T_Occ = QStringLiteral("读者职务");
        T_PostalCode = QStringLiteral("邮政编码");
        T_Address = QStringLiteral("联系地址");
        T_readerTele = QStringLiteral("联系电话");
        T_Email = QStringLiteral("电子邮件");
        T_Remarks = QStringLiteral("备注信息");
        T_BookExp1 = QStringLiteral("扩展属性1");
        T_BookExp2 = QStringLiteral("扩展属性2");
        T_BookExp3 = QStringLiteral("扩展属性3");
        T_BookCollectionDCGL = QStringLiteral("典藏归类");
    }

    QStringList statusMessages;          // every status-bar text shown
    int captionReloads = 0;              // getAll_virtualFieldsName calls
    // What the classification settings dialog does when a page runs it.
    std::function<bool(QWidget *)> collectionClassDialog = [](QWidget *) { return false; };

    void context_getAll_virtualFieldsName(DbCursor *, MSSQL *) override { ++captionReloads; }
    bool context_runCollectionClassDialog(QWidget *opener) override { return collectionClassDialog(opener); }
    void context_showStatusMessage(const QString &text, int) override { statusMessages << text; }
};

}  // namespace vktest
