#pragma once
// Tables as a clerk reads them and moves through them by keyboard.
//
//   fill the table ...
//   widenColumnsToText(ui.tableWidget);                      // nothing cut off
//   chainCellWidgets(ui.tableWidget_Action);                 // Tab through its editors
class QTableView;
class QWidget;

// Widens every shown column whose caption or cell texts would be cut off in
// the table's fonts to the width they need; a column is never narrowed, and a
// stretching last column is left to the table.
void widenColumnsToText(QTableView *table);

// Puts the widgets inside a table (cell widgets and open editors) into the Tab
// chain right after the table, in reading order (row by row, left to right),
// ahead of whatever followed the table. Call it after every fill.
void chainCellWidgets(QTableView *table);
