// The snapshot list as the window shows it: the table with its row buttons,
// the name field and store button, and the pseudo-contraption whose audio
// side runs here block by block. Storing sets the number without a recall;
// recalls bring the values back; Return recalls and is consumed.

#include "Portable/ParameterControl/Metasurface/MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Qt/Metasurface/DocumentSnapshotsListModel.h"
#include "Qt/Metasurface/MetasurfaceSnapshotList.h"
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"
#include "Qt/VLQtPointerProperty.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace metasurfacetest;

// Runs both sides of the snapshot list in one thread. The adapter joins the table, name field and
// store button to the collection and the metasurface; commands for the audio side wait in one
// queue and its answers in another until drain() runs them. Stores, clears and renames show in the
// collection at once, while the snapshot number and recalled knob values are checked after a
// drain. Tests therefore act, drain and then compare.
class MetasurfaceSnapshotListTest : public ::testing::Test
{
protected:
    MetasurfaceSnapshotListTest()
    {
        // The queue is in place before attaching, so that commands posted from then on have
        // somewhere to go.
        patch.forwardQueue_ = &forward;
        metasurface.attachDocumentSnapshots(mesh, collection);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(nameField);
        layout->addWidget(storeButton);
        layout->addWidget(table);
        window.resize(300, 400);
        window.show();
        // Lets the effects of attaching settle, so a test starts from a quiet state.
        drain();
    }
    ~MetasurfaceSnapshotListTest() override
    {
        // Detaching comes first and is drained while the mesh, collection and queues still exist.
        metasurface.detachDocumentSnapshots();
        drain();
        // Members die in reverse order, so forward goes before patch; the patch must not keep a
        // pointer to it.
        patch.forwardQueue_ = nullptr;
    }

    // The audio side's blocks and the GUI side's replies.
    void drain()
    {
        // One round passes commands to the audio side, runs a block, then handles the answers.
        // Sending pending commands can fill the forward queue again, which the next round picks
        // up, hence several rounds.
        for (int i = 0; i < 4; ++i) {
            forward.executeAll(&replySlot);
            metasurface.process(ProcessIo{});
            metasurface.postProcess();
            reply.executeAll(nullptr);
            metasurface.sendPendingCommands();
        }
        // The number may have changed in any round, so the model rereads its current row once they
        // are over.
        adapter.model()->refreshCurrentRow();
    }

    // The value of which picks recall (0), store (1) or clear (2) and indexes the name array
    // unchecked, so it must stay in that range. Returns null when the row has no widget or no such
    // button.
    QToolButton* rowButton(int row, int which) const
    {
        auto* first = table->rowWidget(0, row);
        if (first == nullptr)
            return nullptr;
        // The search starts at the cell widget's parent and can find buttons of other rows, so the
        // object name alone is not enough and the row is compared too.
        const auto buttons = first->parentWidget()->findChildren<QToolButton*>();
        const char* names[] = {"snapshotRecallButton", "snapshotStoreButton", "snapshotClearButton"};
        for (QToolButton* button : buttons)
            if (button->objectName() == names[which] && table->indexOfWidget(button).row() == row)
                return button;
        return nullptr;
    }

    // Declaration order matters: the adapter takes references and pointers to the members above
    // it, so it is built last and destroyed first.
    TestDocument document;
    TestSnapshotPatch patch;
    AsyncCommandQueue forward;
    AsyncCommandQueue reply;
    // A separate variable because executeAll takes the address of a queue pointer.
    AsyncCommandQueue* replySlot = &reply;
    MetasurfacePseudoSP metasurface{&patch};
    DocumentSnapshotCollection collection{&document, patch};
    DocumentSnapshotInterpolationMesh mesh{&document, collection};
    KnobsSP* knobs = patch.add("Knobs");
    QWidget window;
    // The three widgets are children of window, which deletes them.
    QLineEdit* nameField = new QLineEdit(&window);
    QToolButton* storeButton = new QToolButton(&window);
    DocumentSnapshotsTableView* table = new DocumentSnapshotsTableView(&window);
    MetasurfaceSnapshotListAdapter adapter{&window, collection, metasurface, table, nameField, storeButton};
};

TEST_F(MetasurfaceSnapshotListTest, StoreInRowFiveSetsNumberFiveWithoutARecall)
{
    EXPECT_EQ(table->model()->rowCount(), 128);
    // Rows count from 0 and snapshot numbers from 1, so row 4 goes with number 5.
    QToolButton* recall = rowButton(4, 0);
    QToolButton* store = rowButton(4, 1);
    QToolButton* clear = rowButton(4, 2);
    ASSERT_NE(recall, nullptr);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(clear, nullptr);
    // An empty row offers only Store; there is nothing yet to recall or clear.
    EXPECT_FALSE(recall->isEnabled());
    EXPECT_TRUE(store->isEnabled());
    EXPECT_FALSE(clear->isEnabled());

    // The third argument is the gain, 2.0, which the recall further down must restore.
    knobs->set(true, 5, 2.0, Range{0.1f, 0.2f});
    QTest::mouseClick(store, Qt::LeftButton);
    ASSERT_TRUE(collection.indexHasSnapshot(4));
    // A row's Store button asks for no name, so the snapshot gets the default one.
    EXPECT_EQ(collection.snapshotAt(4)->name(), "Untitled Snapshot");
    EXPECT_EQ(table->currentIndex().row(), 4);
    EXPECT_EQ(adapter.currentSnapshot(), collection.snapshotAt(4));
    EXPECT_TRUE(recall->isEnabled());
    EXPECT_TRUE(clear->isEnabled());

    // Changed before the audio side takes the number: a recall would undo it.
    knobs->gain_.setValue(3.0);
    drain();
    EXPECT_EQ(metasurface.snapshotNumber().value(), 5);
    EXPECT_EQ(knobs->gain_.value(), 3.0);
    EXPECT_EQ(adapter.model()->currentRow(), 4);

    // Recall brings the stored values back.
    QTest::mouseClick(recall, Qt::LeftButton);
    // The number is already 5, so this recall must take effect although the number itself does not
    // change: the gain goes from 3.0 back to 2.0.
    drain();
    EXPECT_EQ(knobs->gain_.value(), 2.0);
    EXPECT_EQ(metasurface.snapshotNumber().value(), 5);

    // Clear empties the row and leaves it current.
    QTest::mouseClick(clear, Qt::LeftButton);
    // No drain is needed here, as clearing changes the collection directly.
    EXPECT_FALSE(collection.indexHasSnapshot(4));
    EXPECT_EQ(table->currentIndex().row(), 4);
    EXPECT_FALSE(recall->isEnabled());
}

TEST_F(MetasurfaceSnapshotListTest, ReturnRecallsTheCurrentRowAndIsConsumedOnAnEmptyRowToo)
{
    knobs->set(false, 1, 0.5, Range{});
    // Storing straight into the collection bypasses the adapter and leaves the snapshot number
    // alone; the later 3 can come only from the key.
    collection.storeSnapshotAt("low", 2);
    // Moves the gain away from the stored 0.5, so that a recall is visible.
    knobs->gain_.setValue(4.0);
    drain();
    table->setFocus();
    table->setCurrentIndex(table->model()->index(2, 0));
    // An item view may emit activated for Return; a count of 0 shows that the key was handled
    // before it got that far.
    QSignalSpy activated(table, &QAbstractItemView::activated);

    QTest::keyClick(table, Qt::Key_Return);
    drain();
    EXPECT_EQ(metasurface.snapshotNumber().value(), 3);
    EXPECT_EQ(knobs->gain_.value(), 0.5);
    EXPECT_EQ(activated.count(), 0);

    knobs->gain_.setValue(4.0);
    table->selectionModel()->setCurrentIndex(table->model()->index(9, 0), QItemSelectionModel::Current);
    QTest::keyClick(table, Qt::Key_Enter);
    drain();
    // Row 9 is empty, so the number stays 3 instead of becoming 10 and the gain keeps its 4.0.
    EXPECT_EQ(metasurface.snapshotNumber().value(), 3);
    EXPECT_EQ(knobs->gain_.value(), 4.0);
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(table->currentIndex().row(), 9);
}

// Return ends a rename; it is no recall of the renamed snapshot, whose values
// would replace what the patch plays.
TEST_F(MetasurfaceSnapshotListTest, ReturnThatEndsARenameRecallsNothing)
{
    knobs->set(false, 1, 0.5, Range{});
    collection.storeSnapshotAt("low", 2);
    knobs->gain_.setValue(4.0);
    drain();
    table->setFocus();
    // Return and the keypad's Enter are different key codes in Qt, so both are tried.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        table->setCurrentIndex(table->model()->index(2, 0));
        adapter.renameSnapshot();
        QLineEdit* editor = nullptr;
        // A closed editor can remain a child of the viewport for a while, so only a visible one
        // counts as the open editor.
        for (QLineEdit* open : table->viewport()->findChildren<QLineEdit*>())
            if (open->isVisible())
                editor = open;
        ASSERT_NE(editor, nullptr);
        // Each pass uses its own name, so the second cannot succeed on what the first left behind.
        editor->setText(key == Qt::Key_Return ? QStringLiteral("renamed") : QStringLiteral("again"));
        QTest::keyClick(editor, static_cast<Qt::Key>(key));
        QCoreApplication::processEvents();
        // Closed editors are deleted through a deferred event, which processEvents may leave
        // waiting outside a running event loop; sending it here removes the old editor before the
        // next pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A recall posted by mistake would only show after the queues have run.
        drain();
        EXPECT_EQ(collection.snapshotAt(2)->name(), key == Qt::Key_Return ? "renamed" : "again");
        EXPECT_EQ(knobs->gain_.value(), 4.0);
        // Number 3 would mean that row 2 had been recalled.
        EXPECT_NE(metasurface.snapshotNumber().value(), 3);
    }
}

TEST_F(MetasurfaceSnapshotListTest, TheNameFieldStoresInTheFirstEmptyRowUnderAUniqueName)
{
    // Takes both the first row and the name, so the next store has to move to row 1 and find
    // another name.
    collection.storeSnapshotAt("Pad", 0);
    nameField->setText(QString::fromUtf8("Pad"));
    nameField->setFocus();
    QTest::keyClick(nameField, Qt::Key_Return);
    ASSERT_TRUE(collection.indexHasSnapshot(1));
    EXPECT_EQ(collection.snapshotAt(1)->name(), "Pad (2)");
    // The field keeps the typed text without the suffix, selected so that further typing replaces
    // it.
    EXPECT_EQ(nameField->selectedText(), "Pad");
    EXPECT_EQ(table->currentIndex().row(), 1);

    // A letter outside ASCII checks that the name survives the trip into a std::string as UTF-8
    // and back.
    nameField->setText(QString::fromUtf8("Ch\u0153ur"));
    QTest::mouseClick(storeButton, Qt::LeftButton);
    ASSERT_TRUE(collection.indexHasSnapshot(2));
    EXPECT_EQ(QString::fromStdString(collection.snapshotAt(2)->name()), QString::fromUtf8("Ch\u0153ur"));
}

TEST_F(MetasurfaceSnapshotListTest, TheEditMenuClearsAndTheContextMenuFollowsTheRow)
{
    collection.storeSnapshotAt("one", 0);
    // The property holds an untyped pointer, so the cast is checked against the adapter's own
    // selection before anything is called on it.
    auto* selection = static_cast<VLViewSelection*>(pointerProperty("VLViewSelection", table));
    ASSERT_EQ(selection, &adapter.selection());
    // No row with a snapshot is current yet, so there is nothing to clear.
    EXPECT_FALSE(selection->canClear());
    table->setCurrentIndex(table->model()->index(0, 0));
    EXPECT_TRUE(selection->canClear());

    const QPoint onRow = table->visualRect(table->model()->index(0, 0)).center();
    // Calls the slot directly with a point inside row 0, in place of a right-click.
    adapter.snapshotsTableViewCustomContextMenuRequested(onRow);
    QMenu* menu = adapter.contextMenu();
    EXPECT_TRUE(menu->isVisible());
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible())
            texts << action->text();
    // Compares only the first five visible entries; others may follow them.
    EXPECT_EQ(texts.mid(0, 5), (QStringList{"Recall", "Store", "Delete", "Rename", "Change Color..."}));
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
    // While open, the menu targets the snapshot number parameter, not a value of the row.
    EXPECT_EQ(factory.targetParameterSpec(),
              ControllableParameterSpec(&metasurface, metasurface.snapshotNumber().index()));
    EXPECT_FALSE(factory.setValueAction()->isVisible());
    menu->hide();

    selection->clear();
    EXPECT_FALSE(collection.indexHasSnapshot(0));
    EXPECT_FALSE(selection->canClear());
    // The menu is opened again because its actions are set for the row under the point, now empty,
    // so Recall is disabled.
    adapter.snapshotsTableViewCustomContextMenuRequested(onRow);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    menu->hide();
    // The factory is a shared instance that outlives this test, while its target belongs to the
    // fixture, so the target is dropped here.
    factory.resetTarget();
}

} // namespace
