#pragma once
// The file-name seam: every window that asks the user for a file goes through
// chooseOpenFileName / chooseSaveFileName. By default they show Qt's file
// dialog; a test sets a provider that answers instead (an empty text is a
// cancelled dialog).
//
//   setFileNameProvider([](const FileNameRequest &r) { return QStringLiteral("/tmp/photo.png"); });
//   ... click the window's "上传照片" ...
//   clearFileNameProvider();
#include <QString>
#include <functional>

class QWidget;

struct FileNameRequest {
    bool save = false;          // a file to write, else an existing file to read
    QString title;
    QString directory;          // empty: the dialog's last folder or the documents folder (dialogfolders.h)
    QString filter;             // "Image Files (*.png *.jpg *.bmp);;All files (*)"
    QString selectedFilter;     // the filter preselected
    QString styleSheet;         // resource path of the dialog's style sheet, empty for none
};

using FileNameProvider = std::function<QString(const FileNameRequest &)>;
void setFileNameProvider(FileNameProvider provider);
void clearFileNameProvider();

// The chosen file's path, empty when cancelled.
QString chooseFileName(QWidget *parent, const FileNameRequest &request);
QString chooseOpenFileName(QWidget *parent, const QString &title, const QString &directory, const QString &filter,
                           const QString &selectedFilter = QString(), const QString &styleSheet = QString());
QString chooseSaveFileName(QWidget *parent, const QString &title, const QString &directory, const QString &filter,
                           const QString &selectedFilter = QString(), const QString &styleSheet = QString());
