#pragma once
// The text viewer: a fixed-size dialog showing a text file from the resources
// (":/...") or from the disk.
#include <QDialog>
#include <QString>

class QPushButton;
class QTextEdit;

class FileViewer : public QDialog {
    Q_OBJECT
public:
    explicit FileViewer(const QString &file_path = QString());

    // Replaces the text area's content with the file's text; a file that cannot
    // be opened leaves the text area unchanged.
    void load_file(const QString &file_path);

    QTextEdit *textEdit = nullptr;
    QPushButton *pushButton_exit = nullptr;
};
