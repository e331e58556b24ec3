// The Parameter Control tree on the program's document: row order, which
// parameters are listed, indicators, renames that move rows, removals, all
// under Qt's model tester.
#include "Qt/ParameterControlDialog/ParameterControlParametersTreeModel.h"

#include "Portable/Application/ParameterDialogs/AutomationParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "VST/VstSP.h"
#include "VST/VstSPTestSupport.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace dialogtest;

// Runs each test on the document fixture and adds two helpers that turn one level of the tree into
// a list of display texts, so that a whole row order can be compared at once.
class ParameterControlParametersTreeModelTest : public DocumentFixture
{
protected:
    // Reads column 0 of the top level, including the two pseudo contraptions at the front. Tests
    // that care only about their own contraptions skip those with mid(2).
    QStringList topNames(const QAbstractItemModel& model)
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.index(row, 0).data().toString();
        return names;
    }
    // Goes one level down only. An invalid parent would give the top level again, so callers check
    // the parent row first where it comes from a lookup.
    QStringList childNames(const QAbstractItemModel& model, const QModelIndex& parent)
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(parent); ++row)
            names << model.index(row, 0, parent).data().toString();
        return names;
    }
};

TEST_F(ParameterControlParametersTreeModelTest, RowsAreThePseudoContraptionsThenTheOthersByName)
{
    make("Kinds", "gamma");
    make("Kinds", "alpha");
    // The model is built between the make calls: "gamma" and "alpha" come from the first fill,
    // while "Beta" and the second "alpha" must arrive as insertions into the live model.
    ParameterControlParametersTreeModel model(*document_, nullptr);
    // The tester follows the model's signals and aborts on a broken model contract. It is declared
    // after the model, so it is destroyed first.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    make("Kinds", "Beta");
    // Two rows will read "alpha", so the reference is kept to tell them apart by address.
    KindsSP& second = make<KindsSP>("Kinds", "alpha");

    const QStringList names = topNames(model);
    // Two pseudo contraptions plus the four made here. This has to be an ASSERT because names[row]
    // is read below.
    ASSERT_EQ(names.size(), 6);
    // The order ignores case: "Beta" stands between "alpha" and "gamma", where a plain character
    // comparison would put the capital first.
    EXPECT_EQ(names.mid(2), (QStringList{"alpha", "alpha", "Beta", "gamma"}));
    // The clock and the Metasurface keep the patch's order and have no
    // preset row.
    for (int row = 0; row < 2; ++row) {
        const ControllableParameterSpec spec = ParameterControlParametersTreeModel::specOf(model.index(row, 0));
        ASSERT_NE(spec.contraption(), nullptr);
        EXPECT_FALSE(childNames(model, model.index(row, 0)).contains("Preset Number")) << names[row].toStdString();
    }
    EXPECT_EQ(ParameterControlParametersTreeModel::specOf(model.index(0, 0)).contraption(),
              static_cast<SignalProcessor*>(&document_->patch().clockPseudoSP()));
    // An equal name goes after the one already there.
    EXPECT_EQ(ParameterControlParametersTreeModel::specOf(model.index(3, 0)).contraption(), &second);
    EXPECT_EQ(model.columnCount(), 3);
    // The comparison is exact, so a flag added or dropped by the model fails here.
    EXPECT_EQ(model.flags(model.index(2, 0)), Qt::ItemFlags(33));
}

TEST_F(ParameterControlParametersTreeModelTest, ListsThePresetNumberAndTheControllableKindsOnly)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "k");
    ParameterControlParametersTreeModel model(*document_, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // kContraptionIndex in place of a parameter index addresses the contraption's own row.
    const QModelIndex row = model.indexForParameterSpec({&kinds, ControllableParameterSpec::kContraptionIndex});
    ASSERT_TRUE(row.isValid());
    // The string parameter "Label" is not controllable from outside.
    EXPECT_EQ(childNames(model, row), (QStringList{"Preset Number", "Switch", "Fire", "Steps", "Mode", "Cutoff", "High",
                                                   "Band", "Snapshot", "Level", "Fixed"}));
    // A parameter that is not listed gives an invalid index; the lookup must not fall back to the
    // contraption's row.
    EXPECT_FALSE(model.indexForParameterSpec({&kinds, kLabel}).isValid());
    const QModelIndex cutoff = model.indexForParameterSpec({&kinds, kCutoff});
    ASSERT_TRUE(cutoff.isValid());
    EXPECT_EQ(cutoff.parent(), row);
    // Round trip: the index found for a spec must lead back to an equal spec.
    EXPECT_EQ(ParameterControlParametersTreeModel::specOf(cutoff), ControllableParameterSpec(&kinds, kCutoff));
    EXPECT_EQ(ParameterControlParametersTreeModel::specOf(model.index(0, 0, row)),
              ControllableParameterSpec(&kinds, ControllableParameterSpec::kPresetNumberIndex));
    EXPECT_FALSE(model.indexForParameterSpec({}).isValid());
    // The free function accepts a null model and answers with an invalid index; with a model it
    // agrees with the member lookup.
    EXPECT_FALSE(parameterControlTreeIndexForSpec(nullptr, {&kinds, kCutoff}).isValid());
    EXPECT_EQ(parameterControlTreeIndexForSpec(&model, {&kinds, kCutoff}), cutoff);
}

// A plug-in that shows no parameters but keeps its state as a chunk still
// has a preset number to control, and nothing else.
TEST_F(ParameterControlParametersTreeModelTest, AChunkPluginWithoutParametersListsOnlyThePresetNumber)
{
    // The builder comes before make, which asks for the plug-in by the last part of the builder's
    // name.
    vsptest::TestPluginBuilder builder("Plugins.ParamCtlChunkOnly", VELMORA_TEST_STATE_CHUNK_ONLY_PLUGIN);
    auto& plugin = make<VstSP>("ParamCtlChunkOnly", "chunky");
    // Guards the premise: with any property in the table, the single row expected below would
    // prove nothing.
    ASSERT_EQ(plugin.propertyTable().rep().propertyCount(), 0);
    ParameterControlParametersTreeModel model(*document_, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex row = model.indexForParameterSpec({&plugin, ControllableParameterSpec::kContraptionIndex});
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(childNames(model, row), QStringList{"Preset Number"});
}

TEST_F(ParameterControlParametersTreeModelTest, IndicatorsFollowAutomationAndMidiUpToTheContraptionRow)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "k");
    ParameterControlParametersTreeModel model(*document_, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex row = model.indexForParameterSpec({&kinds, ControllableParameterSpec::kContraptionIndex});
    const QModelIndex steps = model.indexForParameterSpec({&kinds, kSteps});
    // Takes an index in any column and looks at column 1 of the same row, where a non-null
    // decoration is the automation mark. The MIDI mark is read the same way from column 2.
    const auto automated = [&](const QModelIndex& index) {
        return !model.index(index.row(), 1, index.parent()).data(Qt::DecorationRole).isNull();
    };
    const auto midi = [&](const QModelIndex& index) {
        return !model.index(index.row(), 2, index.parent()).data(Qt::DecorationRole).isNull();
    };
    EXPECT_FALSE(automated(row));
    EXPECT_FALSE(automated(steps));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    AutomationParameterControlDialogFacade automation(&kinds, kSteps);
    automation.automate();
    EXPECT_TRUE(automated(steps));
    EXPECT_TRUE(automated(row));
    // At least two signals, since both the parameter's row and its contraption's row change; more
    // are allowed.
    EXPECT_GE(changed.count(), 2) << "the views are told";
    automation.unautomate();
    EXPECT_FALSE(automated(steps));
    EXPECT_FALSE(automated(row)) << "the last automated parameter takes the contraption's mark along";

    changed.clear();
    // This time the preset number is mapped, so the test can show that the contraption's row is
    // marked while the sibling "Steps" is not.
    MidiParameterControlDialogFacade midiFacade(&kinds, ControllableParameterSpec::kPresetNumberIndex);
    midiFacade.setMessageSpecs(MidiMessageSpec(), MidiMessageSpec(0, 2, MidiMessageSpec::controlChange7Bit, 7), 0);
    const QModelIndex preset = model.indexForParameterSpec({&kinds, ControllableParameterSpec::kPresetNumberIndex});
    EXPECT_TRUE(midi(preset));
    EXPECT_TRUE(midi(row));
    EXPECT_FALSE(midi(steps));
    EXPECT_GE(changed.count(), 2);
    // A view repaints a mark only when told that it changed.
    const auto told = [&](const QModelIndex& index) {
        for (const QList<QVariant>& signal : changed) {
            const auto from = signal.at(0).value<QModelIndex>();
            const auto to = signal.at(1).value<QModelIndex>();
            // Row numbers repeat under different parents, so the parents must match before the
            // ranges are compared. A signal for rows 0 to 5 and columns 0 to 2 covers row 3; one
            // for columns 0 to 1 does not, because the MIDI mark is in column 2.
            if (from.parent() == index.parent() && from.row() <= index.row() && index.row() <= to.row() &&
                from.column() <= 2 && 2 <= to.column())
                return true;
        }
        return false;
    };
    // Drops the signals from setting the mapping, so that told can only see those from its
    // removal.
    changed.clear();
    // Passing default-made specs for both messages is how the mapping is taken away.
    midiFacade.setMessageSpecs(MidiMessageSpec(), MidiMessageSpec(), 0);
    EXPECT_FALSE(midi(preset));
    EXPECT_FALSE(midi(row));
    EXPECT_TRUE(told(preset)) << "the mapping's removal reaches the views";
    EXPECT_TRUE(told(row));
}

TEST_F(ParameterControlParametersTreeModelTest, RenamesMoveTheRowAndKeepTheCurrentIndexOnIt)
{
    make("Kinds", "b");
    KindsSP& renamed = make<KindsSP>("Kinds", "d");
    make("Kinds", "f");
    ParameterControlParametersTreeModel model(*document_, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QItemSelectionModel selection(&model);
    // The current index is put on a child of the row that will move, so the move has to carry the
    // children's persistent indexes too.
    const QModelIndex start = model.indexForParameterSpec({&renamed, kCutoff});
    selection.setCurrentIndex(start, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Counting rowsMoved shows that the row is really moved; a model reset would lose the current
    // index.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    // The cases build on each other, as one contraption is renamed through all of them. Starting
    // from "d" between "b" and "f", it goes up to the front, down to the end, back to the middle,
    // and then stays there.
    const struct
    {
        const char* name;
        QStringList order;
        bool moves;
    } cases[] = {
        {"a", {"a", "b", "f"}, true}, {"z", {"b", "f", "z"}, true}, {"e", {"b", "e", "f"}, true},
        {"E", {"b", "E", "f"}, false}, // the same place: only the text changes
    };
    for (const auto& c : cases) {
        moved.clear();
        renamed.setName(c.name);
        EXPECT_EQ(topNames(model).mid(2), c.order) << c.name;
        // Checked both ways: a rename that keeps the place must not announce a move.
        EXPECT_EQ(moved.count() > 0, c.moves) << c.name;
        EXPECT_EQ(ParameterControlParametersTreeModel::specOf(selection.currentIndex()),
                  ControllableParameterSpec(&renamed, kCutoff))
            << c.name;
    }
}

TEST_F(ParameterControlParametersTreeModelTest, ARemovedContraptionLeavesNoRow)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "gone");
    ParameterControlParametersTreeModel model(*document_, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Shows that the lookup works beforehand, so the failed lookups at the end are due to the
    // removal.
    ASSERT_TRUE(model.indexForParameterSpec({&kinds, kSteps}).isValid());
    // One signal is expected for the contraption's row; its parameter rows go with it and are not
    // announced one by one.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    const int before = model.rowCount();
    document_->patch().destroyContraption(&kinds);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), before - 1);
    // Only the address of the removed contraption is used here, and neither its parameters nor its
    // own row may still be found by it.
    EXPECT_FALSE(model.indexForParameterSpec({&kinds, kSteps}).isValid());
    EXPECT_FALSE(model.indexForParameterSpec({&kinds, ControllableParameterSpec::kContraptionIndex}).isValid());
}

} // namespace
