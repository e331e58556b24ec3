#pragma once

#include <QtCore/QModelIndexList>

struct RowMoveOperations;

// Where the rows of a list go when a row-move plan (planRowMove) is applied:
// what the reorderable item tables tell their persistent indexes (current
// item, selection, an open editor), so that they follow the moved rows.
namespace RowPermutation {

// The row's place after the plan: a moved row its destination, a cleared or
// replaced row -1, any other row itself.
int rowAfter(const RowMoveOperations& plan, int row);

// The indexes as they are after the plan, in the same order: removed rows
// become invalid, moved rows follow their moves. A model passes its
// persistentIndexList() and gives both lists to changePersistentIndexList.
QModelIndexList updatePersistentIndexes(const RowMoveOperations& plan, const QModelIndexList& indexes);

} // namespace RowPermutation
