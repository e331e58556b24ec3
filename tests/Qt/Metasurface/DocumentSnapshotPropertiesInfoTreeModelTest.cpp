// The parameters tree of the Metasurface window on a real snapshot target:
// sorting and renaming with a view's selection, the tri-state contraption
// boxes, contraptions without parameters, and contraptions coming and going,
// each under Qt's model tester.

#include "Portable/ParameterControl/Metasurface/MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Qt/Metasurface/DocumentSnapshotPropertiesInfoTreeModel.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace metasurfacetest;

// Drives the tree model over a target whose patch holds three contraptions, added out of order and
// with mixed case. The tests change the patch, a contraption or a box, then compare rows, states
// and signals. Member order matters: the collection needs the document and the patch, the target
// comes from the collection, and the model needs target and patch. The tester is built last and
// destroyed first, and its fatal mode aborts the run at a breach of Qt's model rules.
class SnapshotParametersTreeTest : public ::testing::Test
{
protected:
    QStringList contraptionRows() const
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.index(row, 0).data().toString();
        return names;
    }
    // Finds a top-level row by exact, case-sensitive text. Without a match it returns an invalid
    // index, which Qt reads as the root, so rowCount() on it would count the contraptions.
    QModelIndex rowNamed(const QString& name) const
    {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.index(row, 0).data().toString() == name)
                return model.index(row, 0);
        return {};
    }
    // A row without a box gives an invalid variant, which toInt() turns into 0, the same as
    // Qt::Unchecked. Where the box itself is in question, test isValid() on the data instead.
    static int checkState(const QModelIndex& index) { return index.data(Qt::CheckStateRole).toInt(); }

    TestDocument document;
    TestSnapshotPatch patch;
    DocumentSnapshotCollection collection{&document, patch};
    DocumentSnapshotTarget& target = collection.target();
    KnobsSP* bass = patch.add("bass");
    KnobsSP* alpha = patch.add("Alpha");
    KnobsSP* choir = patch.add("choir");
    DocumentSnapshotPropertiesInfoTreeModel model{target, patch};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SnapshotParametersTreeTest, SortsByNameIgnoringCaseAndARenameCarriesTheSelection)
{
    EXPECT_EQ(contraptionRows(), (QStringList{"Alpha", "bass", "choir"}));

    QTreeView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    const QModelIndex alphaRow = rowNamed("Alpha");
    view.selectionModel()->setCurrentIndex(alphaRow, QItemSelectionModel::ClearAndSelect);
    // This spy lives through all three renames, so its count adds up: one move for delay, a second
    // for aardvark and none for BASS.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy layoutChanged(&model, &QAbstractItemModel::layoutChanged);

    alpha->setName("delay");

    EXPECT_EQ(contraptionRows(), (QStringList{"bass", "choir", "delay"}));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(layoutChanged.count(), 0);
    // Read from the view, whose persistent index the model has to carry along; alphaRow is a plain
    // index and still says row 0.
    EXPECT_EQ(view.currentIndex().row(), 2);
    EXPECT_EQ(view.currentIndex().data().toString(), "delay");
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().front().data().toString(), "delay");

    // Back to the front, and a rename that keeps the place changes the text only.
    alpha->setName("aardvark");
    EXPECT_EQ(contraptionRows(), (QStringList{"aardvark", "bass", "choir"}));
    EXPECT_EQ(view.currentIndex().data().toString(), "aardvark");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Capital B sorts before small a by character code, so a case-sensitive order would take this
    // row to the front. Ignoring case it stays at row 1, and a single dataChanged follows.
    bass->setName("BASS");
    EXPECT_EQ(contraptionRows(), (QStringList{"aardvark", "BASS", "choir"}));
    EXPECT_EQ(moved.count(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 1);
}

TEST_F(SnapshotParametersTreeTest, ParameterRowsShowNamesAndBoxes)
{
    const QModelIndex alphaRow = rowNamed("Alpha");
    ASSERT_EQ(model.rowCount(alphaRow), 4);
    QStringList names;
    for (int row = 0; row < 4; ++row)
        names << model.index(row, 0, alphaRow).data().toString();
    EXPECT_EQ(names, (QStringList{"Enabled", "Steps", "Gain", "Window"}));
    EXPECT_EQ(static_cast<int>(model.flags(model.index(0, 0, alphaRow))), 49);
    EXPECT_EQ(static_cast<int>(model.flags(alphaRow)), 113);
    EXPECT_EQ(checkState(alphaRow), Qt::Checked);
    EXPECT_FALSE(model.index(0, 0, alphaRow).data(Qt::EditRole).isValid());
}

TEST_F(SnapshotParametersTreeTest, ContraptionBoxesFollowTheirParameters)
{
    struct Case
    {
        const char* what;
        std::vector<bool> before; // the four entries
        int row;                  // -1: the contraption's own box
        Qt::CheckState set;
        std::vector<bool> after;
        Qt::CheckState contraption;
        // Whether a dataChanged starts at the contraption's own row. With two of four checked,
        // checking a third leaves the box partial and no report is due; clearing the only checked
        // one turns it from partial to unchecked and needs one.
        bool contraptionRowReported;
    };
    // On a contraption's box Qt::Checked switches every parameter on: from two of four it gives
    // four. A partial state cannot be kept as such and clears all four, as Qt::Unchecked does.
    const std::vector<Case> cases{
        {"unchecking the last checked parameter", {false, false, true, false}, 2, Qt::Unchecked,
         {false, false, false, false}, Qt::Unchecked, true},
        {"checking one of an unchecked contraption", {false, false, false, false}, 1, Qt::Checked,
         {false, true, false, false}, Qt::PartiallyChecked, true},
        {"checking the last unchecked one", {true, true, false, true}, 2, Qt::Checked,
         {true, true, true, true}, Qt::Checked, true},
        {"a change within partially checked", {true, false, false, true}, 1, Qt::Checked,
         {true, true, false, true}, Qt::PartiallyChecked, false},
        {"clicking a partially checked contraption", {true, false, false, true}, -1, Qt::Checked,
         {true, true, true, true}, Qt::Checked, true},
        {"clicking a checked contraption", {true, true, true, true}, -1, Qt::Unchecked,
         {false, false, false, false}, Qt::Unchecked, true},
        {"a partial state given to a contraption", {true, true, true, true}, -1, Qt::PartiallyChecked,
         {false, false, false, false}, Qt::Unchecked, true},
    };
    const QModelIndex choirRow = rowNamed("choir");
    ContraptionSnapshotTarget* choirTarget = target.contraptionTargetAt(target.indexOfContraption(choir));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int entry = 0; entry < 4; ++entry)
            choirTarget->setPropertyEnabled(entry, c.before[entry]);
        // Taken after the starting states are set, as is the spy below, so that only the click
        // under test is measured.
        const int modificationsBefore = document.modifications_;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QModelIndex index = c.row < 0 ? choirRow : model.index(c.row, 0, choirRow);
        EXPECT_TRUE(model.setData(index, c.set, Qt::CheckStateRole));
        for (int entry = 0; entry < 4; ++entry) {
            EXPECT_EQ(choirTarget->entry(entry).enabled, c.after[entry]) << entry;
            EXPECT_EQ(checkState(model.index(entry, 0, choirRow)), c.after[entry] ? Qt::Checked : Qt::Unchecked);
        }
        EXPECT_EQ(checkState(choirRow), c.contraption);
        EXPECT_GT(document.modifications_, modificationsBefore);
        bool contraptionRowReported = false;
        // Only the first corner of each signal is looked at: a report on parameter rows begins at
        // a child index and does not match.
        for (const QList<QVariant>& signal : changed)
            if (signal.at(0).toModelIndex() == choirRow)
                contraptionRowReported = true;
        EXPECT_EQ(contraptionRowReported, c.contraptionRowReported);
    }
}

TEST_F(SnapshotParametersTreeTest, NoBoxWithoutParametersAndRowsFollowThePatch)
{
    patch.add<SilentSP>("bell");
    EXPECT_EQ(contraptionRows(), (QStringList{"Alpha", "bass", "bell", "choir"}));
    const QModelIndex bellRow = rowNamed("bell");
    EXPECT_EQ(model.rowCount(bellRow), 0);
    // checkState() would read 0 here and pass for an unchecked box.
    EXPECT_FALSE(bellRow.data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(static_cast<int>(model.flags(bellRow)), 33);
    EXPECT_FALSE(model.setData(bellRow, Qt::Checked, Qt::CheckStateRole));

    patch.add("Zither");
    patch.remove(bass);
    EXPECT_EQ(contraptionRows(), (QStringList{"Alpha", "bell", "choir", "Zither"}));
    // Equal names keep their order of arrival.
    KnobsSP* second = patch.add("ALPHA");
    // By character code ALPHA would come first, since capital L is below small l, so this also
    // shows that the two names compare as equal.
    EXPECT_EQ(contraptionRows(), (QStringList{"Alpha", "ALPHA", "bell", "choir", "Zither"}));
    patch.remove(second);
    // Four contraptions are left in rows 0 to 3, so row 4 is one past the end.
    EXPECT_FALSE(model.index(4, 0).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(SnapshotParametersTreeTest, ChangedParameterNamesAreReportedWithTheirStatesKept)
{
    ContraptionSnapshotTarget* bassTarget = target.contraptionTargetAt(target.indexOfContraption(bass));
    // Switched off before the notification, so that a fall back to all parameters enabled would
    // show in the states below.
    bassTarget->setPropertyEnabled(1, false);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Sent by hand without any name having changed: the model reports on the notification alone,
    // as one range from the first parameter row to the last.
    bass->dynamicPropertyNamesChangedNotifier().notify(SignalProcessor::DynamicPropertyNamesChangedNotification(bass));
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex bassRow = rowNamed("bass");
    EXPECT_EQ(changed.front().at(0).toModelIndex(), model.index(0, 0, bassRow));
    EXPECT_EQ(changed.front().at(1).toModelIndex(), model.index(3, 0, bassRow));
    EXPECT_EQ(checkState(model.index(1, 0, bassRow)), Qt::Unchecked);
    EXPECT_EQ(checkState(bassRow), Qt::PartiallyChecked);
}

} // namespace
