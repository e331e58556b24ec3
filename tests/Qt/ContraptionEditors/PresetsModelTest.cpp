// The preset list model and table on a real contraption's preset bank: the
// rows, the current preset's marks, renaming, the drops that move, copy or
// overwrite presets (and those that come from outside and are refused), and
// the row buttons.

#include "EditorTestSupport.h"

#include "Qt/ContraptionEditors/ContraptionPresetsListModel.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMimeData>
#include <QtGui/QPalette>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <memory>
#include <string>
#include <vector>

namespace editortest {
namespace {

// Checks ContraptionPresetsListModel, and a table view on top of it, against the preset bank of a
// live Gadget. Each test gets its own gadget, parent widget and model, changes the bank directly
// or through the model, then compares both sides: what the model reports by row and what the bank
// holds by number. Two numberings meet here: presetName, indexHasPreset and recallPreset take
// numbers from 1, while model rows, storePreset and deletePreset count from 0, so preset number 5
// sits on row 4.
class PresetsModelTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        gadget_ = &make("Gadget");
        parent_ = std::make_unique<QWidget>();
        model_ = std::make_unique<ContraptionPresetsListModel>(gadget_, parent_.get());
    }
    void TearDown() override
    {
        // The model goes before the widget it was given as parent: a Qt parent deletes the
        // children it still has, which would leave model_ to delete the same object again.
        model_.reset();
        parent_.reset();
        EditorFixture::TearDown();
    }

    PresetBank& bank() { return gadget_->presetBank(); }
    // Stores the gadget's settings as number, named "p<number>".
    void store(int32_t number)
    {
        // For number 2 this stores at position 1, then names number 2 "p2". The name comes second
        // because it belongs to a preset that must already exist.
        bank().storePreset(number - 1);
        bank().setPresetName(number, "p" + std::to_string(number));
    }
    // The names of numbers 1 to last, "" for an empty one.
    std::vector<std::string> names(int32_t last)
    {
        std::vector<std::string> result;
        // A stored preset whose name is empty would also give "", so tests that compare these
        // lists store through store(), which names each one.
        for (int32_t number = 1; number <= last; ++number)
            result.push_back(bank().indexHasPreset(number) ? bank().presetName(number) : "");
        return result;
    }
    // Packs one QString, serialised by QDataStream, under the model's own MIME type. This lets a
    // test hand the model contents that no drag of its rows would produce.
    std::unique_ptr<QMimeData> payloadOf(const QString& first)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << first;
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(ContraptionPresetsListModel::kMimeType), bytes);
        return data;
    }
    // Takes the payload from the model itself, so a drop test covers writing and reading together.
    // mimeData returns an object the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragOf(int32_t number)
    {
        return std::unique_ptr<QMimeData>(model_->mimeData({model_->index(number - 1, 0)}));
    }

    // Not owned here. document_->clear() leaves this pointer at its old value, so bank() must not
    // be called after it.
    GadgetSP* gadget_ = nullptr;
    std::unique_ptr<QWidget> parent_;
    std::unique_ptr<ContraptionPresetsListModel> model_;
};

TEST_F(PresetsModelTest, AtLeast128RowsAndGrowingToTheHighestNumber)
{
    for (int32_t number : {1, 2, 3})
        store(number);
    EXPECT_EQ(model_->rowCount(), 128);
    // Created after the first three stores, so only the growth past 128 is counted.
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    store(200);
    EXPECT_EQ(model_->rowCount(), 200);
    ASSERT_EQ(inserted.count(), 1);
    // The signal's arguments are parent, first and last. Going from 128 to 200 rows must arrive as
    // one insertion of rows 128 to 199.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 128);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 199);

    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    // Position 199 is number 200. The highest number left is 3, so the count falls back to the
    // minimum of 128 in a single removal.
    bank().deletePreset(199);
    EXPECT_EQ(model_->rowCount(), 128);
    EXPECT_EQ(removed.count(), 1);
}

TEST_F(PresetsModelTest, RowsShowNamesAndOnlyStoredRowsDragOrEdit)
{
    store(2);
    bank().storePreset(3); // number 4 without a name
    const QModelIndex named = model_->index(1, 0);
    const QModelIndex untitled = model_->index(3, 0);
    const QModelIndex empty = model_->index(0, 0);
    EXPECT_EQ(model_->data(named, Qt::DisplayRole).toString(), QStringLiteral("p2"));
    EXPECT_EQ(model_->data(untitled, Qt::DisplayRole).toString(), QStringLiteral("(Untitled)"));
    // The placeholder is for display only: an editor opened on the row starts empty instead of
    // with "(Untitled)" as text.
    EXPECT_EQ(model_->data(untitled, Qt::EditRole).toString(), QString());
    EXPECT_EQ(model_->data(empty, Qt::DisplayRole).toString(), QString());

    const Qt::ItemFlags stored = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsSelectable |
                                 Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    EXPECT_EQ(model_->flags(named), stored);
    // An empty row can still receive a drop, but cannot be selected, edited or dragged. The
    // comparison is exact, so an extra flag fails too.
    EXPECT_EQ(model_->flags(empty), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    EXPECT_EQ(model_->flags(QModelIndex()), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);

    // Renaming to the same name changes nothing and says so; an empty row
    // has no name to change.
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model_->setData(named, QStringLiteral("p2"), Qt::EditRole));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model_->setData(named, QStringLiteral("Bright"), Qt::EditRole));
    EXPECT_EQ(bank().presetName(2), "Bright");
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(model_->setData(empty, QStringLiteral("x"), Qt::EditRole));
    EXPECT_FALSE(bank().indexHasPreset(1));
    EXPECT_FALSE(model_->setData(named, QStringLiteral("Dark"), Qt::DisplayRole));
    // Qt's item views can call removeRows on the source after a move drag. The model refuses it,
    // so rows change only with the bank.
    EXPECT_FALSE(model_->removeRows(0, 1, QModelIndex()));
    EXPECT_EQ(model_->rowCount(), 128);
}

TEST_F(PresetsModelTest, TheCleanCurrentPresetIsBoldAndLosesItWithinOnePoll)
{
    store(2);
    store(3);
    bank().recallPreset(2);
    // Called directly so that the first checks need not wait for the poll timer.
    model_->updateCurrentPreset();
    const QModelIndex current = model_->index(1, 0);
    const QBrush alternate = parent_->palette().brush(QPalette::AlternateBase);
    ASSERT_TRUE(model_->data(current, Qt::FontRole).isValid());
    EXPECT_TRUE(model_->data(current, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model_->data(current, Qt::BackgroundRole).value<QBrush>(), alternate);
    // Number 3 is stored but not current. Invalid values leave the view to use its default font
    // and background.
    EXPECT_FALSE(model_->data(model_->index(2, 0), Qt::FontRole).isValid());
    EXPECT_FALSE(model_->data(model_->index(2, 0), Qt::BackgroundRole).isValid());

    // A presettable parameter moves; the next tick of the poll repaints the row.
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy tick(&model_->pollTimer(), &QTimer::timeout);
    gadget_->cutoff_.setValue(3000.0);
    // Runs the event loop until the timer fires, for at most 2000 ms.
    ASSERT_TRUE(tick.wait(2000));
    // The two marks mean different things: the background says the preset is current, the bold
    // font that its settings are also unchanged. Moving the cutoff removes only the second.
    EXPECT_FALSE(model_->data(current, Qt::FontRole).isValid());
    EXPECT_EQ(model_->data(current, Qt::BackgroundRole).value<QBrush>(), alternate);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
}

TEST_F(PresetsModelTest, DroppingFiveOntoTwoMovesCopiesOrOverwrites)
{
    // Each case starts with p2 to p5 on numbers 2 to 5 and drops number 5 on number 2. The plain
    // move pushes p2, p3 and p4 up by one; with Alt, p5 replaces p2 and leaves number 5 empty; the
    // copy also replaces p2 but keeps p5 at number 5.
    const struct
    {
        const char* name;
        Qt::DropAction action;
        bool alt;
        std::vector<std::string> after; // numbers 1 to 5
    } cases[] = {
        {"plain move shifts", Qt::MoveAction, false, {"", "p5", "p2", "p3", "p4"}},
        {"move with Alt overwrites", Qt::MoveAction, true, {"", "p5", "p3", "p4", ""}},
        {"copy", Qt::CopyAction, false, {"", "p5", "p3", "p4", "p5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one bank, so what the previous one left is cleared first.
        for (int32_t number = 1; number <= 5; ++number)
            if (bank().indexHasPreset(number))
                bank().deletePreset(number - 1);
        for (int32_t number : {2, 3, 4, 5})
            store(number);
        const QPersistentModelIndex five(model_->index(4, 0));
        const auto drag = dragOf(5);
        if (c.alt)
            QTest::keyPress(parent_.get(), Qt::Key_Alt, Qt::AltModifier);
        // dropMimeData has no argument for modifiers, so this confirms that the simulated key
        // reached the application-wide state before the drop.
        ASSERT_EQ(bool(QGuiApplication::keyboardModifiers() & Qt::AltModifier), c.alt);
        // Row and column -1 with a valid parent is Qt's form for a drop onto an item, here row 1,
        // number 2.
        EXPECT_TRUE(model_->dropMimeData(drag.get(), c.action, -1, -1, model_->index(1, 0)));
        if (c.alt)
            QTest::keyRelease(parent_.get(), Qt::Key_Alt, Qt::NoModifier);
        EXPECT_EQ(names(5), c.after);
        // A moved row takes its persistent index along.
        if (c.action == Qt::MoveAction)
            EXPECT_EQ(five.row(), 1);
        else
            EXPECT_EQ(five.row(), 4);
    }
}

TEST_F(PresetsModelTest, ADropBelowTheLastRowLandsAfterTheLastPreset)
{
    // With number 128 taken, the copy goes to 129 and the list grows by a row. With 3 and 5 stored
    // it goes to 128, the end of the visible list, and not to 6.
    const struct
    {
        const char* name;
        std::vector<int32_t> stored;
        int32_t landsOn;
        int rowsAfter;
    } cases[] = {
        {"last slot holds a preset: a new slot after it", {3, 128}, 129, 129},
        {"last slot empty: the last slot", {3, 5}, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs past 128 because the first case leaves a preset at number 129.
        for (int32_t number = 1; number <= 130; ++number)
            if (bank().indexHasPreset(number))
                bank().deletePreset(number - 1);
        for (int32_t number : c.stored)
            store(number);
        const auto drag = dragOf(3);
        EXPECT_TRUE(model_->dropMimeData(drag.get(), Qt::CopyAction, 500, 0, QModelIndex()));
        ASSERT_TRUE(bank().indexHasPreset(c.landsOn));
        EXPECT_EQ(bank().presetName(c.landsOn), "p3");
        EXPECT_EQ(model_->rowCount(), c.rowsAfter);
    }
}

TEST_F(PresetsModelTest, DropsFromOutsideThatNameNoStoredPresetAreRefused)
{
    for (int32_t number : {1, 2, 3})
        store(number);
    // The text "0" would read as a number, so only the format can cause the refusal.
    auto wrongFormat = std::make_unique<QMimeData>();
    wrongFormat->setText(QStringLiteral("0"));
    auto truncated = std::make_unique<QMimeData>();
    // A serialised QString begins with a four-byte length, so two bytes end inside it. The
    // explicit size is needed because the zero bytes would otherwise end the literal at once.
    truncated->setData(QString::fromLatin1(ContraptionPresetsListModel::kMimeType), QByteArray("\x00\x00", 2));
    // 65536 fits a 32-bit integer and has to fail on range, while 99999999999 does not even fit.
    // The last two cases carry a plain "0" and differ in position: row -1 without a parent, and
    // column 1.
    const struct
    {
        const char* name;
        std::unique_ptr<QMimeData> data;
        int row;
        int column;
    } cases[] = {
        {"not a number", payloadOf(QStringLiteral("abc")), 5, 0},
        {"negative", payloadOf(QStringLiteral("-1")), 5, 0},
        {"beyond the highest number", payloadOf(QStringLiteral("65536")), 5, 0},
        {"far beyond", payloadOf(QStringLiteral("99999999999")), 5, 0},
        {"an empty slot", payloadOf(QStringLiteral("8")), 5, 0},
        {"no string", std::make_unique<QMimeData>(), 5, 0},
        {"a string cut short", std::move(truncated), 5, 0},
        {"another format", std::move(wrongFormat), 5, 0},
        {"above the first row", payloadOf(QStringLiteral("0")), -1, 0},
        {"right of the column", payloadOf(QStringLiteral("0")), 5, 1},
    };
    QSignalSpy reordered(model_.get(), &QAbstractItemModel::layoutChanged);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(model_->dropMimeData(c.data.get(), Qt::MoveAction, c.row, c.column, QModelIndex()));
    }
    EXPECT_EQ(names(8), (std::vector<std::string>{"p1", "p2", "p3", "", "", "", "", ""}));
    EXPECT_EQ(reordered.count(), 0);

    // The ignore action is accepted and does nothing; a row onto itself
    // changes nothing either.
    EXPECT_TRUE(model_->dropMimeData(payloadOf(QStringLiteral("abc")).get(), Qt::IgnoreAction, 0, 0, {}));
    EXPECT_TRUE(model_->dropMimeData(dragOf(2).get(), Qt::MoveAction, -1, -1, model_->index(1, 0)));
    EXPECT_EQ(names(4), (std::vector<std::string>{"p1", "p2", "p3", ""}));
}

TEST_F(PresetsModelTest, AfterTheContraptionHasGoneTheModelShowsAndAcceptsNothing)
{
    store(1);
    QSignalSpy reset(model_.get(), &QAbstractItemModel::modelReset);
    // Made while the row still exists, so the later refusal comes from the contraption being gone
    // and not from a bad payload.
    const auto drag = dragOf(1);
    document_->clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_EQ(model_->flags(model_->index(0, 0)), Qt::NoItemFlags);
    // With a live contraption the invalid index accepts drops; now even that is off.
    EXPECT_EQ(model_->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_FALSE(model_->dropMimeData(drag.get(), Qt::MoveAction, 3, 0, QModelIndex()));
    model_->updateCurrentPreset();
    EXPECT_EQ(model_->contraption(), nullptr);
}

TEST_F(PresetsModelTest, RowButtonsFollowTheRowAndNameItWhenClicked)
{
    store(1);
    // Being local, the view is destroyed before parent_, so the parent does not try to delete it.
    ContraptionPresetsTableView view(parent_.get());
    view.setModel(model_.get());
    parent_->resize(300, 200);
    view.resize(300, 200);
    parent_->show();
    // Lets the shown view lay itself out, so that its row widgets exist before they are looked up.
    QApplication::processEvents();

    // The view keeps a column's widgets in one flat list, a fixed number per allocated row. With
    // three per row and allocation starting at row 0, row 1 begins at entry 3. A row without
    // widgets gives an empty list, which the size checks catch.
    auto buttonsOf = [&](int row) {
        std::vector<QAbstractButton*> buttons;
        QWidget* first = view.rowWidget(0, row);
        if (first == nullptr)
            return buttons;
        const ContraptionPresetsTableView::ColumnInfo& info = view.columnInfo(0);
        const int begin = (row - view.beginAllocatedRows()) * info.perRowWidgetCount_;
        for (int i = 0; i < info.perRowWidgetCount_; ++i)
            buttons.push_back(qobject_cast<QAbstractButton*>(info.widgets_[static_cast<size_t>(begin + i)]));
        return buttons;
    };
    const auto stored = buttonsOf(0);
    const auto empty = buttonsOf(1);
    ASSERT_EQ(stored.size(), 3u);
    ASSERT_EQ(empty.size(), 3u);
    const char* toolTips[] = {"Recall", "Store", "Clear"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[static_cast<size_t>(i)]->toolTip(), QString::fromLatin1(toolTips[i]));
        EXPECT_TRUE(stored[static_cast<size_t>(i)]->isEnabled());
    }
    // An empty row offers only Store, as there is nothing to recall or clear.
    EXPECT_FALSE(empty[0]->isEnabled());
    EXPECT_TRUE(empty[1]->isEnabled());
    EXPECT_FALSE(empty[2]->isEnabled());

    QSignalSpy recalls(&view, qOverload<int>(&ContraptionPresetsTableView::itemRecallButtonClicked));
    QTest::mouseClick(stored[0], Qt::LeftButton);
    ASSERT_EQ(recalls.count(), 1);
    // The signal carries the row, 0, and not the preset number, 1.
    EXPECT_EQ(recalls.at(0).at(0).toInt(), 0);
    EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{model_->index(0, 0)});
    QSignalSpy stores(&view, qOverload<int>(&ContraptionPresetsTableView::itemStoreButtonClicked));
    QTest::mouseClick(empty[1], Qt::LeftButton);
    ASSERT_EQ(stores.count(), 1);
    EXPECT_EQ(stores.at(0).at(0).toInt(), 1);

    // Storing into the row enables its other buttons.
    store(2);
    // Lets pending updates reach the buttons before their state is read.
    QApplication::processEvents();
    // Looked up again instead of reusing the earlier pointers, so the check applies to the widgets
    // the row has now.
    EXPECT_TRUE(buttonsOf(1)[0]->isEnabled());
    EXPECT_TRUE(buttonsOf(1)[2]->isEnabled());
}

} // namespace
} // namespace editortest
