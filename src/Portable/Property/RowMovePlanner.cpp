#include "Portable/Property/RowMovePlanner.h"

#include "Portable/Property/RowMoveOperations.h"

bool planRowMove(const std::function<bool(int32_t)>& isOccupied, RowMoveOperations& plan, int mode,
                 int32_t source, int32_t target)
{
    if (source == target)
        return false;

    if (mode == 0) {
        plan.removals_.push_back(target);
        plan.copies_.emplace_back(source, target);
        return true;
    }
    if (mode == 1) {
        plan.removals_.push_back(target);
        plan.moves_.emplace_back(source, target);
        return true;
    }

    // The step points from the target toward the source; the walk stops at the
    // first empty row, or at the source, which the drop empties anyway.
    const int32_t step = source > target ? 1 : -1;
    int32_t hole = target;
    while (hole != source) {
        if (!isOccupied(hole)) {
            plan.removals_.push_back(hole);
            break;
        }
        hole += step;
    }

    // Nearest the hole first, so that each destination has already been
    // emptied by the move that follows it in the shift.
    for (int32_t e = hole; e != target; e -= step)
        plan.moves_.emplace_back(e - step, e);
    plan.moves_.emplace_back(source, target);
    return true;
}
