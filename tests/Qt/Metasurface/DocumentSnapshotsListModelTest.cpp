// The snapshot list's model on a real collection and pseudo-contraption: the
// drop plan, the rows that grow and shrink with the slots, drops from this
// program's list and from elsewhere, names, and the row of the snapshot
// recalled last, each under Qt's model tester.

#include "Portable/ParameterControl/Metasurface/MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Qt/Metasurface/DocumentSnapshotsListModel.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using namespace metasurfacetest;

// Checks the numbering of snapshot rows, first in planSnapshotMove() alone and then through the
// list model on a real collection. The planner gets the dragged row, the target row and a test for
// occupied rows, and fills a plan of old and new rows; a drop on the model shows the same shift in
// names and persistent indexes. For a recall, the audio side's turn must first run the posted
// command, and then the event loop must run so that the model can poll.
TEST(PlanSnapshotMoveTest, TheDroppedSnapshotTakesTheRowAndTheOthersCloseTheGap)
{
    using Moves = std::vector<RowMoveOperations::Pair>;
    struct Case
    {
        const char* what;
        // The dragged row, then the row it is dropped on.
        int a, b;
        std::set<int> occupied;
        bool changes;
        // Compared with the plan's removals_: the empty row at which the shift ends, or the target
        // itself if that is empty. None is listed when the shift ends in the dragged snapshot's
        // own old row.
        std::vector<int32_t> mustBeEmpty;
        // Pairs of old and new row, in exact order. They name rows as they were before the drop:
        // in the first case {3, 2} fills row 2 while {2, 5} still means the snapshot that was
        // there.
        Moves moves;
    };
    // Snapshots shift only as far as the nearest gap: with row 4 empty, 2 onto 5 needs just 5 to 4
    // and 2 to 5, and row 3 stays put.
    const std::vector<Case> cases{
        {"2 onto 5, 3 and 4 full, 6 empty", 2, 5, {2, 3, 4, 5}, true, {}, Moves{{3, 2}, {4, 3}, {5, 4}, {2, 5}}},
        {"2 onto 5 with 4 empty", 2, 5, {2, 3, 5}, true, {4}, Moves{{5, 4}, {2, 5}}},
        {"onto an empty row", 2, 7, {2, 3, 4, 5}, true, {7}, Moves{{2, 7}}},
        {"onto itself", 5, 5, {5}, false, {}, Moves{}},
        {"5 up onto 2, 3 and 4 full", 5, 2, {2, 3, 4, 5}, true, {}, Moves{{4, 5}, {3, 4}, {2, 3}, {5, 2}}},
        {"5 up onto 2 with 3 empty", 5, 2, {2, 4, 5}, true, {3}, Moves{{2, 3}, {5, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowMoveOperations plan;
        EXPECT_EQ(planSnapshotMove(plan, c.a, c.b, [&](int row) { return c.occupied.count(row) != 0; }), c.changes);
        EXPECT_EQ(plan.removals_, c.mustBeEmpty);
        EXPECT_EQ(plan.moves_, c.moves);
        EXPECT_TRUE(plan.copies_.empty());
    }
}

class SnapshotListModelTest : public ::testing::Test
{
protected:
    SnapshotListModelTest() { patch.forwardQueue_ = &forward; }
    // The patch is declared before the queue and so outlives it; clearing the pointer first keeps
    // the patch from holding a dead queue while the members are torn down.
    ~SnapshotListModelTest() override { patch.forwardQueue_ = nullptr; }

    // The audio side's turn: the posted commands run.
    void audioBlock() { forward.executeAll(&replySlot); }

    // An empty slot gives an invalid variant and so reads as an empty string here; tests that care
    // about the difference use isValid().
    QStringList names(int rows) const
    {
        QStringList result;
        for (int row = 0; row < rows; ++row)
            result << model.index(row, 0).data().toString();
        return result;
    }

    // Builds the drag data by hand: the row as a streamed QString under the snapshot type. With
    // ours false the bytes and the type are the same and only the C++ class differs, which is what
    // the model has to tell apart.
    static std::unique_ptr<QMimeData> payload(const QString& row, bool ours = true)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << row;
        std::unique_ptr<QMimeData> data(ours ? new DocumentSnapshotIndexMimeData : new QMimeData);
        data->setData(documentSnapshotIndexMimeType, bytes);
        return data;
    }

    TestDocument document;
    TestSnapshotPatch patch;
    AsyncCommandQueue forward;
    AsyncCommandQueue reply;
    AsyncCommandQueue* replySlot = &reply;
    MetasurfacePseudoSP metasurface{&patch};
    DocumentSnapshotCollection collection{&document, patch};
    KnobsSP* knobs = patch.add("Knobs");
    DocumentSnapshotsListModel model{collection, metasurface};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The row count is the highest used slot plus one, but at least 128: slot 150 gives 151 rows, slot
// 199 gives 200, and slot 3 alone leaves 128.
TEST_F(SnapshotListModelTest, AtLeast128RowsGrowingAndTrimmedWithTheSlots)
{
    EXPECT_EQ(model.rowCount(), 128);
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    EXPECT_FALSE(model.index(0, 0).data().isValid());

    collection.storeSnapshotAt("low", 3);
    collection.storeSnapshotAt("middle", 150);
    EXPECT_EQ(model.rowCount(), 151);
    collection.storeSnapshotAt("high", 199);
    EXPECT_EQ(model.rowCount(), 200);
    EXPECT_EQ(model.index(199, 0).data().toString(), "high");
    EXPECT_EQ(model.flags(model.index(199, 0)), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsSelectable |
                                                     Qt::ItemIsEditable | Qt::ItemIsDragEnabled);

    // The highest goes: the rows down to the next snapshot go with it.
    collection.deleteSnapshot(199);
    EXPECT_EQ(model.rowCount(), 151);
    collection.deleteSnapshot(150);
    EXPECT_EQ(model.rowCount(), 128);
    collection.deleteSnapshot(3);
    EXPECT_EQ(model.rowCount(), 128);
    EXPECT_FALSE(model.index(3, 0).data().isValid());
}

TEST_F(SnapshotListModelTest, DropsRenumberAndTheSelectionFollows)
{
    for (int row : {2, 3, 4, 5})
        collection.storeSnapshotAt(std::string("s") + std::to_string(row), row);
    // Persistent indexes stand in for a view's selection: the model must move them with their
    // snapshots.
    QPersistentModelIndex dragged(model.index(2, 0));
    QPersistentModelIndex pushed(model.index(5, 0));

    std::unique_ptr<QMimeData> data(model.mimeData({model.index(2, 0)}));
    EXPECT_EQ(snapshotIndexFromMimeData(data.get()), 2);
    // Row and column -1 with a valid parent is Qt's way of saying that the drop is on the item
    // itself.
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(5, 0)));
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(5, 0)));
    // s2 takes row 5, and s3, s4 and s5 each move up one row to close the gap it left.
    EXPECT_EQ(names(7), (QStringList{"", "", "s3", "s4", "s5", "s2", ""}));
    EXPECT_EQ(dragged.row(), 5);
    EXPECT_EQ(pushed.row(), 4);
    EXPECT_EQ(document.modifications_ > 0, true);

    // Between rows (row given, no parent) onto an empty one.
    data.reset(model.mimeData({model.index(5, 0)}));
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 9, 0, QModelIndex()));
    EXPECT_EQ(model.index(9, 0).data().toString(), "s2");
    EXPECT_EQ(dragged.row(), 9);

    // Onto the empty viewport, or past the column: refused.
    data.reset(model.mimeData({model.index(9, 0)}));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 3, 1, QModelIndex()));
    EXPECT_EQ(model.index(9, 0).data().toString(), "s2");
}

TEST_F(SnapshotListModelTest, ADropBelowTheLastRowGoesToItOrAfterIt)
{
    collection.storeSnapshotAt("first", 0);
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0)}));
    // The last row is empty: the snapshot goes there.
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 500, 0, QModelIndex()));
    // Row 500 is cut to the last row, 127.
    EXPECT_EQ(model.index(127, 0).data().toString(), "first");
    EXPECT_EQ(model.rowCount(), 128);

    // The last row is taken: the dropped one is appended after it.
    collection.storeSnapshotAt("second", 0);
    data.reset(model.mimeData({model.index(0, 0)}));
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 128, 0, QModelIndex()));
    // Row 128 lies just past the end and row 127 is full, so the list grows by one instead of
    // pushing "first" out of its place.
    EXPECT_EQ(model.rowCount(), 129);
    EXPECT_EQ(model.index(127, 0).data().toString(), "first");
    EXPECT_EQ(model.index(128, 0).data().toString(), "second");
    EXPECT_FALSE(model.index(0, 0).data().isValid());
}

TEST_F(SnapshotListModelTest, DropsFromElsewhereOrOfNothingAreRefused)
{
    collection.storeSnapshotAt("kept", 1);
    collection.storeSnapshotAt("other", 4);
    struct Case
    {
        const char* what;
        std::unique_ptr<QMimeData> data;
    };
    std::vector<Case> cases;
    cases.push_back({"another program's drag of the same type", payload("1", false)});
    cases.push_back({"a row text that is not a number", payload("one")});
    cases.push_back({"a number with trailing garbage", payload("1x")});
    cases.push_back({"a negative row", payload("-1")});
    cases.push_back({"a row without a snapshot", payload("2")});
    cases.push_back({"a row past every slot", payload("99999")});
    cases.push_back({"an empty payload", std::make_unique<DocumentSnapshotIndexMimeData>()});
    auto wrongType = std::make_unique<DocumentSnapshotIndexMimeData>();
    wrongType->setText("1");
    cases.push_back({"text only", std::move(wrongType)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 6 is empty and takes the good payload at the end, so each refusal comes from the
        // data. dropMimeData() must refuse on its own, without relying on an earlier
        // canDropMimeData().
        EXPECT_FALSE(model.canDropMimeData(c.data.get(), Qt::MoveAction, -1, -1, model.index(6, 0)));
        EXPECT_FALSE(model.dropMimeData(c.data.get(), Qt::MoveAction, -1, -1, model.index(6, 0)));
        EXPECT_EQ(names(7), (QStringList{"", "kept", "", "", "other", "", ""}));
    }
    // The same payload made by this program's list is taken.
    EXPECT_TRUE(model.dropMimeData(payload("1").get(), Qt::MoveAction, -1, -1, model.index(6, 0)));
    EXPECT_EQ(model.index(6, 0).data().toString(), "kept");
}

TEST_F(SnapshotListModelTest, NamesAreUtf8AndAnEmptyNameIsRefused)
{
    DocumentSnapshot* snapshot = collection.storeSnapshotAt("plain", 0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model.setData(model.index(0, 0), QString(), Qt::EditRole));
    EXPECT_EQ(snapshot->name(), "plain");
    EXPECT_FALSE(model.setData(model.index(1, 0), "nothing here", Qt::EditRole));
    EXPECT_FALSE(collection.indexHasSnapshot(1));
    EXPECT_EQ(changed.count(), 0);

    const QString name = QString::fromUtf8("Ch\u0153ur \u266f \u97f3");
    EXPECT_TRUE(model.setData(model.index(0, 0), name, Qt::EditRole));
    // toStdString() encodes as UTF-8, so this fixes the encoding of the stored name.
    EXPECT_EQ(snapshot->name(), name.toStdString());
    EXPECT_EQ(model.index(0, 0).data(Qt::EditRole).toString(), name);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 0);
}

TEST_F(SnapshotListModelTest, TheRecalledRowFollowsTheSnapshotNumber)
{
    collection.storeSnapshotAt("a", 0);
    collection.storeSnapshotAt("b", 6);
    // A new pseudo-contraption has recalled nothing.
    EXPECT_EQ(model.currentRow(), -1);
    EXPECT_FALSE(model.index(6, 0).data(Qt::BackgroundRole).isValid());

    // Snapshot numbers start at 1 and rows at 0, so number 7 is row 6. Posting only queues the
    // command; audioBlock() has to run it.
    metasurface.postRecallSnapshot(7);
    audioBlock();
    // Set up before the event loop runs again, so the poll's signal cannot slip by; wait() runs
    // the loop and gives up after 5 seconds.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The poll picks it up without being asked.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(model.currentRow(), 6);
    EXPECT_EQ(model.index(6, 0).data(Qt::BackgroundRole).value<QBrush>(),
              QGuiApplication::palette().brush(QPalette::AlternateBase));
    EXPECT_FALSE(model.index(0, 0).data(Qt::BackgroundRole).isValid());

    // The icon is the snapshot's colour.
    DocumentSnapshot* b = collection.snapshotAt(6);
    b->setColour(Colour{1.0f, 0.0f, 0.0f});
    const QImage icon = model.index(6, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(12, 12).toImage();
    EXPECT_EQ(icon.pixelColor(6, 6), QColor(255, 0, 0));
    // The middle is solid red but the corner is fully transparent, so the icon does not fill its
    // square.
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
}

} // namespace
