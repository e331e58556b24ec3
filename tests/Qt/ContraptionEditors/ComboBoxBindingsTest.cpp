// The combo boxes of a form on the program's document: items standing for
// consecutive values or for a "VLIndexToValue" table, and the boxes that list
// the patch's rhythmic units and time signatures and follow their pools.

#include "EditorDeskSupport.h"

#include "Qt/ContraptionEditors/ComboBoxBindings.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <QtCore/QPointer>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QComboBox>

#include <string>
#include <vector>

namespace editortest {
namespace {

// What QComboBox does when the user picks an item: the item becomes current,
// then activated goes to the content widget.
void activate(QComboBox* comboBox, int index)
{
    comboBox->setCurrentIndex(index);
    emit comboBox->activated(index);
}

class ComboBoxBindingsTest : public EditorFixture
{
protected:
    ~ComboBoxBindingsTest() override
    {
        setTimeSignatureDialog({});
        setRhythmicUnitDialog({});
    }

    DeckForm* buildDeck(DeckSP& deck) { return dynamic_cast<DeckForm*>(buildEditor(deck, "Deck")); }

    RhythmicUnitPool& units() { return *document_->patch().rhythmicUnitPool(); }
    TimeSignaturePool& signatures() { return document_->patch().timeSignaturePool(); }
};

TEST(IndexToValueTest, WholeLittleEndianIntegersAndTheTailIgnored)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::vector<int32_t> table;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"three bytes only", QByteArray("\x01\x02\x03", 3), {}},
        {"one entry", QByteArray("\x05\x00\x00\x00", 4), {5}},
        {"one entry and a tail of three", QByteArray("\x05\x00\x00\x00\x07\x00\x00", 7), {5}},
        {"little-endian order", QByteArray("\x01\x02\x00\x00\x00\x00\x01\x00", 8), {0x201, 0x10000}},
        {"negative", QByteArray("\xff\xff\xff\xff\xfe\xff\xff\x7f", 8), {-1, 0x7ffffffe}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScalarPropertyComboBoxWidgetBinding::readIndexToValue(c.bytes), c.table);
    }
}

TEST_F(ComboBoxBindingsTest, EveryComboBoxOfTheFormIsBoundAndKeepsTheWheelAway)
{
    DeckSP& deck = make<DeckSP>("Deck");
    DeckForm* form = buildDeck(deck);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(boxes_.empty());
    for (QComboBox* comboBox : {form->pv_Shape, form->pt_Shape, form->p_Voices, form->p_Ratio}) {
        SCOPED_TRACE(comboBox->objectName().toStdString());
        EXPECT_NE(dynamic_cast<ScalarPropertyComboBoxWidgetBinding*>(bindingOfWidget(comboBox)), nullptr);
        EXPECT_EQ(comboBox->focusPolicy(), Qt::StrongFocus);
    }
    EXPECT_NE(dynamic_cast<RhythmicUnitPropertyComboBoxWidgetBinding*>(bindingOfWidget(form->p_Unit)), nullptr);
    EXPECT_NE(dynamic_cast<TimeSignaturePropertyComboBoxWidgetBinding*>(bindingOfWidget(form->p_Metre)), nullptr);

    // A wheel turned over a box must not change the parameter by accident.
    form->updateUi();
    const int before = form->p_Voices->currentIndex();
    QWheelEvent wheel(QPointF(5, 5), form->p_Voices->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->p_Voices, &wheel);
    EXPECT_EQ(form->p_Voices->currentIndex(), before);
    EXPECT_EQ(deck.voices_.value(), 2);
}

TEST_F(ComboBoxBindingsTest, ItemsWriteTheirValuesAndValuesSelectTheirItems)
{
    DeckSP& deck = make<DeckSP>("Deck");
    DeckForm* form = buildDeck(deck);
    form->updateUi();

    // The table {0, 2, 5}: the third item writes 5; a value no item stands
    // for leaves the selection as it was.
    activate(form->pv_Shape, 2);
    EXPECT_EQ(deck.shape_.value(), 5);
    deck.shape_.setValue(2);
    form->updateUi();
    EXPECT_EQ(form->pv_Shape->currentIndex(), 1);
    deck.shape_.setValue(3);
    form->updateUi();
    EXPECT_EQ(form->pv_Shape->currentIndex(), 1);

    // Seven bytes hold one whole entry: the second item stands for nothing.
    auto* tail = dynamic_cast<ScalarPropertyComboBoxWidgetBinding*>(bindingOfWidget(form->pt_Shape));
    EXPECT_EQ(tail->indexToValue(), std::vector<int32_t>{4});
    activate(form->pt_Shape, 0);
    EXPECT_EQ(deck.shape_.value(), 4);
    const int32_t counter = deck.shape_.changeCounter();
    activate(form->pt_Shape, 1);
    EXPECT_EQ(deck.shape_.value(), 4);
    EXPECT_EQ(deck.shape_.changeCounter(), counter);

    // Without a table, item i stands for minimum + i.
    activate(form->p_Voices, 0);
    EXPECT_EQ(deck.voices_.value(), 1);
    deck.voices_.setValue(4);
    form->updateUi();
    EXPECT_EQ(form->p_Voices->currentIndex(), 3);
    auto* voices = dynamic_cast<ScalarPropertyComboBoxWidgetBinding*>(bindingOfWidget(form->p_Voices));
    EXPECT_FALSE(voices->itemActivated(8)); // 9 lies above the maximum
    EXPECT_EQ(deck.voices_.value(), 4);

    // A double is counted truncated: the item it already stands for writes
    // nothing, another item writes a whole value.
    deck.ratio_.setValue(2.7);
    form->updateUi();
    EXPECT_EQ(form->p_Ratio->currentIndex(), 2);
    activate(form->p_Ratio, 2);
    EXPECT_DOUBLE_EQ(deck.ratio_.value(), 2.7);
    activate(form->p_Ratio, 3);
    EXPECT_DOUBLE_EQ(deck.ratio_.value(), 3.0);

    // A table set later replaces the form's and selects at once.
    deck.shape_.setValue(1);
    tail->setIndexToValue({3, 1});
    EXPECT_EQ(form->pt_Shape->currentIndex(), 1);
}

TEST_F(ComboBoxBindingsTest, OtherSignatureCancelledKeepsTheItemAndAChosenOneIsSelected)
{
    DeckSP& deck = make<DeckSP>("Deck");
    DeckForm* form = buildDeck(deck);
    form->updateUi();
    QComboBox* metre = form->p_Metre;
    EXPECT_EQ(metre->findText(QStringLiteral("left over")), -1);
    EXPECT_EQ(metre->currentText(), QStringLiteral("4/4"));
    const int other = metre->count() - 1;
    ASSERT_EQ(metre->itemText(other), QStringLiteral("Other..."));

    int asked = 0;
    TimeSignatureRef answer; // cancelled
    setTimeSignatureDialog([&](QWidget* parent, TimeSignatureRef start) {
        ++asked;
        EXPECT_EQ(parent, metre);
        EXPECT_EQ(start, deck.metre_.value());
        return answer;
    });
    const TimeSignatureRef fourFour = deck.metre_.value();
    activate(metre, other);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(deck.metre_.value(), fourFour);
    EXPECT_EQ(metre->currentText(), QStringLiteral("4/4"));

    // The dialog makes a new signature, which the pool announces while the
    // dialog is still open.
    setTimeSignatureDialog([&](QWidget*, TimeSignatureRef) { return signatures().timeSignature(7, 4); });
    activate(metre, metre->count() - 1);
    EXPECT_EQ(deck.metre_.value()->numeratorText(), "7");
    EXPECT_EQ(currentTimeSignatureComboBoxItem(metre), deck.metre_.value());
    EXPECT_EQ(metre->currentText(), QStringLiteral("7/4"));

    // Any other item writes its own signature.
    const int threeFour = metre->findText(QStringLiteral("3/4"));
    ASSERT_GE(threeFour, 0);
    activate(metre, threeFour);
    EXPECT_EQ(deck.metre_.value(), signatures().timeSignature(3, 4));
}

TEST_F(ComboBoxBindingsTest, AUnitAddedInOneEditorRefillsEveryEditorKeepingEachSelection)
{
    DeckSP& first = make<DeckSP>("Deck");
    DeckSP& second = make<DeckSP>("Deck");
    DeckForm* firstForm = buildDeck(first);
    DeckForm* secondForm = buildDeck(second);
    EXPECT_EQ(firstForm->p_Unit->findText(QStringLiteral("left over")), -1);
    const RhythmicUnitRef quarter = units().rhythmicUnit(1, 4, 1, 1, true);
    first.unit_.setValue(quarter);
    firstForm->updateUi();
    secondForm->updateUi();
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(firstForm->p_Unit), quarter);
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(secondForm->p_Unit), second.unit_.value());
    const int itemsBefore = firstForm->p_Unit->count();

    setRhythmicUnitDialog([&](QWidget*, RhythmicUnitRef) { return units().rhythmicUnit(3, 16, 1, 1); });
    activate(secondForm->p_Unit, secondForm->p_Unit->count() - 1);
    const RhythmicUnitRef added = units().rhythmicUnit(3, 16, 1, 1);
    EXPECT_EQ(second.unit_.value(), added);

    for (DeckForm* form : {firstForm, secondForm}) {
        SCOPED_TRACE(form == firstForm ? "first" : "second");
        // The first document unit comes with the separator before the
        // standard units.
        EXPECT_EQ(form->p_Unit->count(), itemsBefore + 2);
        EXPECT_GE(form->p_Unit->findText(QString::fromStdString(rhythmicUnitToString(added))), 0);
    }
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(firstForm->p_Unit), quarter);
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(secondForm->p_Unit), added);

    // A cancelled "Other..." writes nothing and shows the unit again.
    setRhythmicUnitDialog({});
    activate(firstForm->p_Unit, firstForm->p_Unit->count() - 1);
    EXPECT_EQ(first.unit_.value(), quarter);
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(firstForm->p_Unit), quarter);
}

TEST_F(ComboBoxBindingsTest, AnEditorLeftOpenPastItsContraptionHearsNoPool)
{
    // The frame's deletion is deferred: its content may outlive the
    // contraption and the document's reset that removed it. The pools stay
    // with the patch and go on changing.
    DeckSP& deck = make<DeckSP>("Deck");
    DeckForm* form = buildDeck(deck);
    form->updateUi();
    const QStringList unitItems = [&] {
        QStringList texts;
        for (int i = 0; i < form->p_Unit->count(); ++i)
            texts << form->p_Unit->itemText(i);
        return texts;
    }();
    const int signatureItems = form->p_Metre->count();

    document_->clear();
    units().rhythmicUnit(5, 16, 1, 1);
    signatures().timeSignature(5, 8);
    EXPECT_EQ(form->p_Unit->count(), unitItems.size());
    EXPECT_EQ(form->p_Metre->count(), signatureItems);

    // Closing the editor now must not reach the contraption that is gone
    // (under the address sanitizer a touch is a use after free).
    frames_.clear();
    units().rhythmicUnit(7, 16, 1, 1);
}

TEST_F(ComboBoxBindingsTest, ClosedEditorsAreForgottenByThePools)
{
    DeckSP& deck = make<DeckSP>("Deck");
    buildDeck(deck);
    frames_.clear();
    // The pool must not call the bindings of the deleted editor.
    const RhythmicUnitRef unit = units().rhythmicUnit(9, 16, 1, 1);
    signatures().timeSignature(9, 4);
    // A new editor lists what was added meanwhile.
    DeckForm* again = buildDeck(deck);
    EXPECT_GE(again->p_Unit->findText(QString::fromStdString(rhythmicUnitToString(unit))), 0);
    EXPECT_GE(again->p_Metre->findText(QStringLiteral("9/4")), 0);
}

// "Other..." runs its dialog modally, and a document switch may run in the
// dialog's event loop (MIDI program changes reach the switcher through the
// fast update): the document's reset removes the contraption, and its
// frame, closing, deletes the combo box and its binding before the dialog
// returns, and the dialog answers as for Cancel.
class ComboBoxDialogOnTheDeskTest : public EditorDeskFixture
{
protected:
    ~ComboBoxDialogOnTheDeskTest() override
    {
        setTimeSignatureDialog({});
        setRhythmicUnitDialog({});
    }
};

TEST_F(ComboBoxDialogOnTheDeskTest, AnEditorClosedByTheDocumentsResetWhileOtherRunsIsLeftAlone)
{
    for (const char* name : {"p_Metre", "p_Unit"}) {
        SCOPED_TRACE(name);
        DeckSP& deck = make<DeckSP>("Deck");
        const QPointer<VLContraptionEditorFrame> frame(open(deck));
        ASSERT_FALSE(frame.isNull());
        auto* comboBox = frame->findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_NE(comboBox, nullptr);
        const QPointer<QComboBox> watched(comboBox);
        int dialogs = 0;
        bool goneBeforeTheDialogReturned = false;
        setTimeSignatureDialog([&](QWidget*, TimeSignatureRef) {
            ++dialogs;
            document_->clear();
            goneBeforeTheDialogReturned = watched.isNull();
            // As the dialog answers once its parent, the box, is gone.
            return TimeSignatureRef();
        });
        setRhythmicUnitDialog([&](QWidget*, RhythmicUnitRef) {
            ++dialogs;
            document_->clear();
            goneBeforeTheDialogReturned = watched.isNull();
            return RhythmicUnitRef();
        });
        activate(comboBox, comboBox->count() - 1);
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(goneBeforeTheDialogReturned);
        flushDeletes();
        EXPECT_TRUE(frame.isNull());
    }
}

} // namespace
} // namespace editortest
