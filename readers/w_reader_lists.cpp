/*
 * Fills and sets the reader dialogs' role and state boxes; each stored value goes through
 * StoredValues::show with a keptName fallback label, so a value the box lacks stays shown and
 * kept.
 */
#include "readers/w_reader_lists.h"

#include "readers/readerstore.h"
#include "widgets/storedvalues.h"

#include <QComboBox>

namespace readerlists {

void addStates(QComboBox *box)
{
    for (const auto &state : ReaderStore::offeredStates())
        box->addItem(state.second, state.first);
}

void showRole(StoredValues &stored, QComboBox *box, const QVariant &roleId)
{
    stored.show(box, roleId, StoredValues::keptName(QString(), QStringLiteral("角色"), roleId));
}

void showState(StoredValues &stored, QComboBox *box, MSSQL *ms, const QVariant &state)
{
    // Only a state the box lacks has its name looked up.
    const bool offered = box->findData(state) >= 0;
    stored.show(box, state,
                StoredValues::keptName(offered ? QString() : ReaderStore::stateName(ms, state), QStringLiteral("状态"),
                                       state));
}

}  // namespace readerlists
