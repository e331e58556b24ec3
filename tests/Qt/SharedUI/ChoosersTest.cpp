// The time-signature and rhythmic-unit choosers on real combo boxes and
// menus filled from real pools, and the dialog seam they open.

#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <QtCore/QByteArray>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills real combo boxes and a menu from real pools, then checks the lists, the pool object each
// entry leads back to, and what happens when "Other..." opens a dialog. The fixture loads both
// pools with their standard entries. A test then fills a widget, and itemTexts or actionTexts
// flattens it into strings, with kSeparator standing for separators, so a whole list compares in
// one step. The installed dialog callbacks outlive a single test, so the fixture clears them when
// it goes.
const std::string kSeparator = "---";

std::vector<std::string> itemTexts(const QComboBox& comboBox)
{
    std::vector<std::string> texts;
    for (int i = 0; i < comboBox.count(); ++i) {
        // QComboBox keeps a separator as an ordinary row with an empty text, marked only by this
        // accessible description. Without the check it could not be told from an entry with no
        // text.
        const bool separator =
            comboBox.itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
        texts.push_back(separator ? kSeparator : comboBox.itemText(i).toStdString());
    }
    return texts;
}

std::vector<std::string> actionTexts(const QMenu& menu)
{
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? kSeparator : action->text().toStdString());
    return texts;
}

class ChoosersTest : public testing::Test
{
protected:
    ChoosersTest()
    {
        units.addStandardUnits();
        signatures.addStandardEntries();
    }
    ~ChoosersTest() override
    {
        // The callbacks tests install capture their local variables by reference. Those are gone
        // once the test body returns, so a callback left installed would reach dead variables from
        // the next test.
        setRhythmicUnitDialog({});
        setTimeSignatureDialog({});
    }

    RhythmicUnitPool units;
    TimeSignaturePool signatures;
    QWidget parent;
    // Declared after parent, so it is destroyed first and removes itself from parent's children.
    // In the opposite order parent would delete a member it does not own.
    QComboBox comboBox{&parent};
};

TEST(PointerVariantTest, WholePointersRoundTripAndOtherVariantsGiveNull)
{
    // The values are compared and never dereferenced, so they need not point at anything. The last
    // one is the highest address with its low three bits clear.
    const std::vector<void*> pointers = {
        nullptr, reinterpret_cast<void*>(uintptr_t{0x1000}),
        reinterpret_cast<void*>(uintptr_t{0x7f12'3456'789aULL}), // above 4 GiB
        reinterpret_cast<void*>(~uintptr_t{0} & ~uintptr_t{7})};
    for (void* pointer : pointers) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(pointer));
        EXPECT_EQ(variantToPointer(pointerToVariant(pointer)), pointer);
    }

    // This pointer needs more than 32 bits, so four of its bytes cannot describe it, while the
    // eight-byte copy below holds exactly its bits.
    void* const high = pointers[2];
    QByteArray fourBytes(4, '\0');
    std::memcpy(fourBytes.data(), &high, 4);
    QByteArray eightBytes(8, '\0');
    std::memcpy(eightBytes.data(), &high, 8);
    // Each of these must read as null, even the number and the byte array that carry the pointer's
    // full value: the type held in the variant decides, not its content.
    const struct
    {
        const char* name;
        QVariant variant;
    } others[] = {
        {"invalid", QVariant()},
        {"int", QVariant(0x1000)},
        {"unsigned 64-bit holding a pointer value", QVariant::fromValue<qulonglong>(0x7f123456789aULL)},
        {"4-byte array", QVariant(fourBytes)},
        {"8-byte array", QVariant(eightBytes)},
        {"string", QVariant(QStringLiteral("1/4"))},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        EXPECT_EQ(variantToPointer(other.variant), nullptr);
    }

    QAction action(QStringLiteral("x"));
    // An action that was given no data holds an invalid variant, which reads as null just like a
    // null action does below.
    EXPECT_EQ(actionPointer(&action), nullptr);
    action.setData(pointerToVariant(high));
    EXPECT_EQ(actionPointer(&action), high);
    EXPECT_EQ(actionPointer(nullptr), nullptr);
}

TEST_F(ChoosersTest, TimeSignatureComboBoxListsDocumentEntriesFirst)
{
    const std::vector<std::string> standardTexts = {"2/4", "3/4", "4/4", "5/4", "6/8",
                                                    "7/8", "9/8", "11/8", "12/8"};
    comboBox.addItem(QStringLiteral("left over"));
    fillTimeSignatureComboBox(signatures, &comboBox);
    std::vector<std::string> expected = standardTexts;
    expected.push_back(kSeparator);
    expected.push_back("Other...");
    EXPECT_EQ(itemTexts(comboBox), expected); // emptied first, no leading separator

    // Asking for 3/2 adds it to the pool as an entry of the document, so the next fill puts it on
    // top with a separator between it and the standard ones.
    const TimeSignatureRef threeTwo = signatures.timeSignature(3, 2);
    fillTimeSignatureComboBox(signatures, &comboBox);
    expected.insert(expected.begin(), {"3/2", kSeparator});
    EXPECT_EQ(itemTexts(comboBox), expected);

    // With true as the third argument the result is the entry from the standard part of the list.
    // It sits at index 4: 3/2, separator, 2/4, 3/4, 4/4.
    const TimeSignatureRef fourFour = signatures.timeSignature(4, 4, true);
    selectTimeSignatureComboBoxItem(&comboBox, fourFour);
    EXPECT_EQ(comboBox.currentIndex(), 4);
    EXPECT_EQ(currentTimeSignatureComboBoxItem(&comboBox), fourFour);
    selectTimeSignatureComboBoxItem(&comboBox, threeTwo);
    EXPECT_EQ(comboBox.currentIndex(), 0);
    EXPECT_EQ(currentTimeSignatureComboBoxItem(&comboBox), threeTwo);

    // "Other..." and separators hold nothing; a value not listed selects nothing.
    comboBox.setCurrentIndex(comboBox.count() - 1);
    EXPECT_FALSE(currentTimeSignatureComboBoxItem(&comboBox));
    // Row 1 is the separator under 3/2. A user cannot pick it, but setCurrentIndex can.
    comboBox.setCurrentIndex(1);
    EXPECT_FALSE(currentTimeSignatureComboBoxItem(&comboBox));
    // The other pool's 4/4 reads the same but is another object. Entries are found by identity, so
    // the selection is cleared instead of landing on the 4/4 in the list.
    TimeSignaturePool otherPool;
    otherPool.addStandardEntries();
    selectTimeSignatureComboBoxItem(&comboBox, otherPool.timeSignature(4, 4, true));
    EXPECT_EQ(comboBox.currentIndex(), -1);
    EXPECT_FALSE(currentTimeSignatureComboBoxItem(&comboBox));
}

TEST_F(ChoosersTest, TimeSignatureMenuChecksTheCurrentEntry)
{
    QMenu menu;
    const TimeSignatureRef sevenEight = signatures.timeSignature(7, 8, true);
    fillTimeSignatureMenu(signatures, &menu, sevenEight);
    fillTimeSignatureMenu(signatures, &menu, sevenEight); // emptied first
    EXPECT_EQ(actionTexts(menu), (std::vector<std::string>{"2/4", "3/4", "4/4", "5/4", "6/8", "7/8",
                                                           "9/8", "11/8", "12/8", kSeparator, "Other..."}));
    // Entries other than the current one must not even be checkable, and that includes the
    // separator and "Other...", which go through the same loop.
    for (const QAction* action : menu.actions()) {
        SCOPED_TRACE(action->text().toStdString());
        const bool current = action->text() == QLatin1String("7/8");
        EXPECT_EQ(action->isCheckable(), current);
        EXPECT_EQ(action->isChecked(), current);
    }
    EXPECT_EQ(actionPointer(menu.actions().at(5)), sevenEight.get());
    EXPECT_EQ(actionPointer(menu.actions().back()), nullptr);

    // The returned reference is dropped, yet 5/8 is listed by the next fill: the pool itself keeps
    // the entry.
    signatures.timeSignature(5, 8);
    fillTimeSignatureMenu(signatures, &menu, TimeSignatureRef());
    EXPECT_EQ(actionTexts(menu).at(0), "5/8");
    EXPECT_EQ(actionTexts(menu).at(1), kSeparator);
}

TEST_F(ChoosersTest, RhythmicUnitFillsAppendAndGridFillsEmptyFirst)
{
    const std::vector<std::string> standardTexts = {"1",    "1/2",        "1/2 [3:2]", "1/4",  "1/4 [3:2]",
                                                    "1/8",  "1/8 [3:2]",  "1/16",      "1/16 [3:2]",
                                                    "1/32", "1/32 [3:2]", "1/64",      "1/64 [3:2]"};
    std::vector<std::string> once = standardTexts;
    once.push_back(kSeparator);
    once.push_back("Other...");

    fillRhythmicUnitComboBox(units, &comboBox);
    EXPECT_EQ(itemTexts(comboBox), once);
    // Nothing is emptied here, so the 15 rows (13 units, separator, "Other...") become 30. A
    // caller that wants a fresh list has to clear the combo box first.
    fillRhythmicUnitComboBox(units, &comboBox);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(itemTexts(comboBox), twice);

    units.rhythmicUnit(3, 16, 1, 1);
    // The fixed grid choices take rows 0 to 4, the document's 3/16 row 5 and a separator row 6,
    // ahead of the 15 standard rows. Filling twice must give this list once.
    std::vector<std::string> grid = {"Visible grid lines", kSeparator, "Bars", "Beats", kSeparator,
                                     "3/16", kSeparator};
    grid.insert(grid.end(), once.begin(), once.end());
    fillGridLinesComboBox(&comboBox, units);
    fillGridLinesComboBox(&comboBox, units);
    EXPECT_EQ(itemTexts(comboBox), grid);

    comboBox.setCurrentIndex(0);
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(&comboBox), RhythmicUnit::visibleGrid());
    selectRhythmicUnitComboBoxItem(&comboBox, RhythmicUnit::beats());
    EXPECT_EQ(comboBox.currentIndex(), 3);
    selectRhythmicUnitComboBoxItem(&comboBox, units.rhythmicUnit(1, 4, 1, 1));
    EXPECT_EQ(comboBox.currentText(), QStringLiteral("1/4"));
    // Separators and "Other..." hold no unit either, but a null unit must not match them: it
    // clears the selection.
    selectRhythmicUnitComboBoxItem(&comboBox, RhythmicUnitRef());
    EXPECT_EQ(comboBox.currentIndex(), -1);
}

TEST_F(ChoosersTest, ActivatingAnItemOrOtherGivesTheUnitOrNull)
{
    fillRhythmicUnitComboBox(units, &comboBox);
    const int other = comboBox.count() - 1;
    const RhythmicUnitRef quarter = units.rhythmicUnit(1, 4, 1, 1);
    const RhythmicUnitRef eighth = units.rhythmicUnit(1, 8, 1, 1);
    selectRhythmicUnitComboBoxItem(&comboBox, quarter);

    EXPECT_FALSE(rhythmicUnitComboBoxActivated(-1, &comboBox, quarter, &parent));
    EXPECT_FALSE(rhythmicUnitComboBoxActivated(comboBox.count(), &comboBox, quarter, &parent));
    // Row 5 is 1/8 while the combo box still stands on 1/4, so the unit comes from the index
    // passed in and not from the current row.
    EXPECT_EQ(rhythmicUnitComboBoxActivated(5, &comboBox, quarter, &parent), eighth);

    // Nothing installed: the dialog counts as cancelled and the previous unit shows again.
    comboBox.setCurrentIndex(other);
    EXPECT_FALSE(rhythmicUnitComboBoxActivated(other, &comboBox, quarter, &parent));
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(&comboBox), quarter);

    std::vector<std::pair<QWidget*, RhythmicUnitRef>> asked;
    RhythmicUnitRef answer;
    // The callback reads answer through a reference, so changing that variable later changes what
    // the dialog replies without installing it again. A null answer stands for a cancelled dialog.
    setRhythmicUnitDialog([&](QWidget* dialogParent, RhythmicUnitRef start) {
        asked.emplace_back(dialogParent, start);
        return answer;
    });
    // A real combo box has already moved to the activated row when it reports it, so the row is
    // set by hand before the call.
    comboBox.setCurrentIndex(other);
    EXPECT_FALSE(rhythmicUnitComboBoxActivated(other, &comboBox, quarter, &parent));
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(&comboBox), quarter);

    answer = eighth;
    comboBox.setCurrentIndex(other);
    EXPECT_EQ(rhythmicUnitComboBoxActivated(other, &comboBox, quarter, &parent), eighth);
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(&comboBox), eighth);

    // A unit the dialog added to the pool is not listed until the combo box is re-filled.
    answer = units.rhythmicUnit(5, 16, 1, 1);
    comboBox.setCurrentIndex(other);
    EXPECT_EQ(rhythmicUnitComboBoxActivated(other, &comboBox, eighth, &parent), answer);
    EXPECT_EQ(comboBox.currentIndex(), -1);

    // Only the calls made after the callback was installed are recorded: the cancelled one, the
    // one answered 1/8 and the one answered 5/16. The size is asserted because the lines below
    // index into the vector.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].first, &parent);
    EXPECT_EQ(asked[0].second, quarter);
    EXPECT_EQ(asked[2].second, eighth);
}

TEST_F(ChoosersTest, TheDialogSeamAnswersCancelledUntilADialogIsInstalled)
{
    const RhythmicUnitRef quarter = units.rhythmicUnit(1, 4, 1, 1);
    const TimeSignatureRef fourFour = signatures.timeSignature(4, 4, true);
    EXPECT_FALSE(execRhythmicUnitDialog(&parent, quarter));
    EXPECT_FALSE(execTimeSignatureDialog(&parent, fourFour));

    const TimeSignatureRef sixEight = signatures.timeSignature(6, 8, true);
    TimeSignatureRef started;
    setTimeSignatureDialog([&](QWidget*, TimeSignatureRef start) {
        started = start;
        return sixEight;
    });
    EXPECT_EQ(execTimeSignatureDialog(&parent, fourFour), sixEight);
    EXPECT_EQ(started, fourFour);

    // An empty function uninstalls the dialog, which brings back the null answer from the start of
    // the test.
    setTimeSignatureDialog({});
    EXPECT_FALSE(execTimeSignatureDialog(&parent, fourFour));
}

} // namespace
