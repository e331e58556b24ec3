/*
 * Builds the chooser lists and turns a picked row back into a pooled value. The fill functions
 * store each entry's address in its item and end with a row that has none; the selecting functions
 * search those addresses, so a box must be filled before a value can be made current in it.
 * rhythmicUnitComboBoxActivated joins both directions, running the dialog for the last row and
 * selecting its outcome. Nothing is kept here between calls: the box or menu holds it all.
 */
#include "Qt/SharedUI/VLChoosers.h"

#include "Qt/SharedUI/VLDialogSeam.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>

namespace {

const char* const kOtherText = "Other...";

// Separators and "Other..." carry no pointer, so their rows give null just as an index out of
// range does, such as the -1 of a box with no current item.
void* comboBoxItemPointer(const QComboBox* comboBox, int index)
{
    if (index < 0 || index >= comboBox->count())
        return nullptr;
    return variantToPointer(comboBox->itemData(index, Qt::UserRole));
}

void selectComboBoxItemByPointer(QComboBox* comboBox, const void* pointer)
{
    int found = -1;
    // Null must not be searched for: separators and "Other..." also read as null, so with two
    // document entries the separator in row 2 would match and become current.
    if (pointer) {
        for (int i = 0; i < comboBox->count(); ++i) {
            if (comboBoxItemPointer(comboBox, i) == pointer) {
                found = i;
                break;
            }
        }
    }
    comboBox->setCurrentIndex(found);
}

template <class Ref, class Text>
void addComboBoxEntries(QComboBox* comboBox, const std::vector<Ref>& entries, Text text)
{
    for (Ref entry : entries)
        comboBox->addItem(QString::fromStdString(text(entry)), pointerToVariant(entry.get()));
}

} // namespace

QVariant pointerToVariant(const void* pointer)
{
    return QVariant::fromValue<void*>(const_cast<void*>(pointer));
}

void* variantToPointer(const QVariant& variant)
{
    // The exact type is checked, so a number or string in the data gives null instead of being
    // read as an address.
    if (!variant.isValid() || variant.metaType() != QMetaType::fromType<void*>())
        return nullptr;
    return variant.value<void*>();
}

void* actionPointer(const QAction* action)
{
    return action ? variantToPointer(action->data()) : nullptr;
}

TimeSignatureRef currentTimeSignatureComboBoxItem(const QComboBox* comboBox)
{
    return TimeSignatureRef(
        static_cast<const TimeSignature*>(comboBoxItemPointer(comboBox, comboBox->currentIndex())));
}

RhythmicUnitRef currentRhythmicUnitComboBoxItem(const QComboBox* comboBox)
{
    return RhythmicUnitRef(
        static_cast<const RhythmicUnit*>(comboBoxItemPointer(comboBox, comboBox->currentIndex())));
}

void selectTimeSignatureComboBoxItem(QComboBox* comboBox, TimeSignatureRef signature)
{
    selectComboBoxItemByPointer(comboBox, signature.get());
}

void selectRhythmicUnitComboBoxItem(QComboBox* comboBox, RhythmicUnitRef unit)
{
    selectComboBoxItemByPointer(comboBox, unit.get());
}

void fillTimeSignatureComboBox(const TimeSignaturePool& pool, QComboBox* comboBox)
{
    comboBox->clear();
    TimeSignaturePool::EntryList standard;
    TimeSignaturePool::EntryList document;
    // Both output lists have the same type, so swapping them would compile and silently put the
    // standard entries first.
    TimeSignaturePool::copyEntryLists(standard, pool, document);
    addComboBoxEntries(comboBox, document, timeSignatureDisplayString);
    // Without document entries this separator is left out. Two document and three standard entries
    // give rows 0-1, a separator at 2, rows 3-5, a separator at 6 and "Other..." at 7.
    if (!document.empty())
        comboBox->insertSeparator(comboBox->count());
    addComboBoxEntries(comboBox, standard, timeSignatureDisplayString);
    comboBox->insertSeparator(comboBox->count());
    comboBox->addItem(QString::fromLatin1(kOtherText));
}

void fillTimeSignatureMenu(const TimeSignaturePool& pool, QMenu* menu, TimeSignatureRef current)
{
    menu->clear();
    TimeSignaturePool::EntryList standard;
    TimeSignaturePool::EntryList document;
    TimeSignaturePool::copyEntryLists(standard, pool, document);
    const auto addEntries = [&](const TimeSignaturePool::EntryList& entries) {
        for (TimeSignatureRef entry : entries) {
            QAction* action = menu->addAction(QString::fromStdString(timeSignatureDisplayString(entry)));
            action->setData(pointerToVariant(entry.get()));
            // Entries that don't match are not made checkable, so they show no empty check box.
            if (entry == current) {
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    };
    addEntries(document);
    if (!document.empty())
        menu->addSeparator();
    addEntries(standard);
    menu->addSeparator();
    menu->addAction(QString::fromLatin1(kOtherText));
}

void fillRhythmicUnitComboBox(const RhythmicUnitPool& pool, QComboBox* comboBox)
{
    RhythmicUnitPool::EntryList standard;
    RhythmicUnitPool::EntryList document;
    RhythmicUnitPool::copyEntryLists(standard, pool, document);
    addComboBoxEntries(comboBox, document, rhythmicUnitToString);
    if (!document.empty())
        comboBox->insertSeparator(comboBox->count());
    addComboBoxEntries(comboBox, standard, rhythmicUnitToString);
    comboBox->insertSeparator(comboBox->count());
    comboBox->addItem(QString::fromLatin1(kOtherText));
}

void fillGridLinesComboBox(QComboBox* comboBox, const RhythmicUnitPool& pool)
{
    comboBox->clear();
    comboBox->addItem(QStringLiteral("Visible grid lines"), pointerToVariant(RhythmicUnit::visibleGrid().get()));
    comboBox->insertSeparator(comboBox->count());
    comboBox->addItem(QStringLiteral("Bars"), pointerToVariant(RhythmicUnit::bars().get()));
    comboBox->addItem(QStringLiteral("Beats"), pointerToVariant(RhythmicUnit::beats().get()));
    comboBox->insertSeparator(comboBox->count());
    // These must come last, because rhythmicUnitComboBoxActivated takes the box's last row for
    // "Other...".
    fillRhythmicUnitComboBox(pool, comboBox);
}

RhythmicUnitRef rhythmicUnitComboBoxActivated(int index, QComboBox* comboBox, RhythmicUnitRef previous,
                                              QWidget* parent)
{
    if (index < 0 || index >= comboBox->count())
        return RhythmicUnitRef();
    if (index == comboBox->count() - 1) {
        // The dialog's event loop may close the editor that holds the box.
        const QPointer<QComboBox> alive(comboBox);
        const RhythmicUnitRef chosen = execRhythmicUnitDialog(parent, previous);
        // After a cancel the box still stands on "Other...", hence the reselection; a chosen unit
        // that the box does not list leaves it with no current item. The choice is returned even
        // when the box is gone.
        if (!alive.isNull())
            selectRhythmicUnitComboBoxItem(comboBox, chosen ? chosen : previous);
        return chosen;
    }
    return RhythmicUnitRef(static_cast<const RhythmicUnit*>(comboBoxItemPointer(comboBox, index)));
}
