/*
 * Maps rows, and from them model indexes, through a row-move plan by searching its moves and then
 * its removals.
 */
#include "Qt/SharedUI/RowPermutation.h"

#include "Portable/Property/RowMoveOperations.h"

#include <QtCore/QAbstractItemModel>

#include <algorithm>

namespace RowPermutation {

int rowAfter(const RowMoveOperations& plan, int row)
{
    // A row listed in both follows its move.
    for (const auto& [from, to] : plan.moves_)
        if (from == row)
            return to;
    if (std::find(plan.removals_.begin(), plan.removals_.end(), row) != plan.removals_.end())
        return -1;
    return row;
}

QModelIndexList updatePersistentIndexes(const RowMoveOperations& plan, const QModelIndexList& indexes)
{
    QModelIndexList after;
    after.reserve(indexes.size());
    for (const QModelIndex& index : indexes) {
        // Invalid input stays invalid but keeps its slot, so both lists pair up entry by entry.
        const int row = index.isValid() ? rowAfter(plan, index.row()) : -1;
        after.append(row < 0 ? QModelIndex() : index.model()->index(row, index.column(), index.parent()));
    }
    return after;
}

} // namespace RowPermutation
