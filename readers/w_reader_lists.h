#pragma once
// The reader's list boxes as the reader dialog and the desk's reader panel
// show them: a role or state that the boxes do not list (a role whose row is
// gone, a state another client added) is shown as stored and kept
// (StoredValues) until the clerk picks another.
#include <QVariant>

class MSSQL;
class QComboBox;
class StoredValues;

namespace readerlists {

// The states a reader dialog offers (ReaderStore::offeredStates), item data the code.
void addStates(QComboBox *box);
// The stored role id; one without a row shows as "角色N（已不存在）".
void showRole(StoredValues &stored, QComboBox *box, const QVariant &roleId);
// The stored state; one the box does not offer shows by its name in
// tb_ReaderState, or as "状态N（已不存在）".
void showState(StoredValues &stored, QComboBox *box, MSSQL *ms, const QVariant &state);

}  // namespace readerlists
