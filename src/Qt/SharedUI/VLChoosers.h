#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"

#include <QtCore/QVariant>

class QAction;
class QComboBox;
class QMenu;
class QWidget;

// Combo boxes and menus that offer the pooled time signatures and rhythmic
// units. Each item carries the pointer to its pooled value in its data (role
// Qt::UserRole), so a selection is found again by identity; the last item,
// "Other...", carries none and opens a dialog. The pool's document entries
// come first, then its standard entries. GUI thread.

// The whole pointer (a QVariant of void*).
QVariant pointerToVariant(const void* pointer);
// The pointer pointerToVariant stored; null for any other variant.
void* variantToPointer(const QVariant& variant);
// The pointer in the action's data; null for none.
void* actionPointer(const QAction* action);

// The pointer in the current item's data; null for "Other...", a separator or
// no current item.
TimeSignatureRef currentTimeSignatureComboBoxItem(const QComboBox* comboBox);
RhythmicUnitRef currentRhythmicUnitComboBoxItem(const QComboBox* comboBox);
// Makes current the first item holding the value; no current item when none does.
void selectTimeSignatureComboBoxItem(QComboBox* comboBox, TimeSignatureRef signature);
void selectRhythmicUnitComboBoxItem(QComboBox* comboBox, RhythmicUnitRef unit);

// Empties the combo box, then lists the pool's entries and "Other...".
void fillTimeSignatureComboBox(const TimeSignaturePool& pool, QComboBox* comboBox);
// Empties the menu, then lists the pool's entries (the current one checked)
// and "Other...".
void fillTimeSignatureMenu(const TimeSignaturePool& pool, QMenu* menu, TimeSignatureRef current);
// Appends the pool's units and "Other..." without emptying the combo box, so
// that callers can put their own items first.
void fillRhythmicUnitComboBox(const RhythmicUnitPool& pool, QComboBox* comboBox);
// Empties the combo box, then lists the grid's special units and the pool's units.
void fillGridLinesComboBox(QComboBox* comboBox, const RhythmicUnitPool& pool);

// After the item at index was activated: the unit now chosen, or null. For
// "Other..." the rhythmic-unit dialog runs over parent from previous; when it
// is cancelled, previous is shown again and null returned.
RhythmicUnitRef rhythmicUnitComboBoxActivated(int index, QComboBox* comboBox, RhythmicUnitRef previous,
                                              QWidget* parent);
