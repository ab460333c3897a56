#pragma once
// Fields that a scanner feeds and that go on showing the last code (the
// desk's card and barcode, the copy dialog's ISBN and barcode, the record
// dialog's ISBN): a click that brings the focus into such a field selects its
// whole text, as Tab does, so that the next scan replaces the code shown
// instead of being appended to it ("10005" and a scanned "10006" would read
// "1000510006"). A click into the field while it has the focus already
// places the cursor as usual, to mend a code by hand, and a first click that
// drags over part of the text keeps that selection.
//
//   selectWholeTextOnClick(ui.lineEdit_ReaderID);
class QLineEdit;

void selectWholeTextOnClick(QLineEdit *field);
