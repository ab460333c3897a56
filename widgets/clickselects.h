#pragma once
// Fields that a scanner feeds and that go on showing the last code (the
// desk's card and barcode, the copy dialog's ISBN and barcode, the record
// dialog's ISBN): the first click into such a field selects its whole text,
// as Tab does, whether the field had the focus or not, so that the next scan
// replaces the code shown instead of being appended to it ("10005" and a
// scanned "10006" would read "1000510006"). The code is shown once it was
// entered (Enter), put there by the program, or left when the focus went on.
// A further click places the cursor as usual, to mend a code by hand, and so
// does every click into a field the clerk is typing or editing in; a first
// click that drags over part of the text keeps that selection.
//
//   selectWholeTextOnClick(ui.lineEdit_ReaderID);
class QLineEdit;

void selectWholeTextOnClick(QLineEdit *field);
