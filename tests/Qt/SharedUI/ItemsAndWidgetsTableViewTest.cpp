// The items-and-widgets table on a real model, offscreen: a subclass counts
// what the view asks of it, and the row widgets are followed as they move.

#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"
#include "Support/ShownToolTip.h"
#include "Support/XvfbServerNumber.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QStandardItemModel>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// Drives the items-and-widgets table with real models and checks which row widgets it creates,
// moves, updates and frees, and also its drops, tool tips, row heights and shortened texts.
// CountingTable overrides the hooks through which the view asks for widgets and records each call.
// The usual order is to show the table, call forget, change one thing, run the deferred deletes,
// and then compare the records with the allocated row range. Drag tests that need a real drag
// source start themselves again in a child process on an X server.
class CountingTable : public VLItemsAndWidgetsTableView
{
public:
    int created = 0;
    int destroyed = 0;
    std::vector<std::pair<int, int>> updates;  // (row, column)
    std::vector<std::pair<int, int>> refreshes; // [first, end)

    // The row widgets go in QWidget's destructor, after this part of the
    // table is gone: their counting must not reach it then.
    ~CountingTable() override
    {
        // The search goes through the whole tree of children, so it also finds row widgets that
        // hang below the viewport and not directly below the table.
        for (QWidget* child : findChildren<QWidget*>())
            disconnect(child, nullptr, this, nullptr);
    }

    // Resets the records but leaves the widgets alone, so the next comparison covers only what
    // happens after this call.
    void forget()
    {
        created = 0;
        destroyed = 0;
        updates.clear();
        refreshes.clear();
    }

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int, int column, int,
                          int height) override
    {
        for (int i = 0; i < widgetCount; ++i) {
            auto* w = new QWidget(parent);
            // The fixed width of 20 pixels is what the position checks count with. Only the height
            // comes from the view.
            w->resize(20, height);
            // The tag names the column a widget was made for. It shows whether recycling has
            // carried a widget into another column, and it tells row widgets from other children
            // of the viewport.
            w->setProperty("column", column);
            // Counts real destruction, not the request for it: a widget released through
            // deleteLater shows up here only after the deferred deletes have run.
            connect(w, &QObject::destroyed, this, [this] { ++destroyed; });
            widgets[i] = w;
            ++created;
        }
    }
    void updateRowWidgets(QWidget**, int, int row, int column) override { updates.emplace_back(row, column); }
    void refreshRows(int firstRow, int endRow) override { refreshes.emplace_back(firstRow, endRow); }
};

// Qt carries out deleteLater from the event loop, which these tests mostly do not enter. Sending
// the posted delete events by hand makes the destroyed counter current before it is compared.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ButtonsTable : public CountingTable
{
public:
    // The same 40 pixels for each column, as wide as two of the 20 pixel row widgets, whether or
    // not the table under test has any widgets.
    int fixedColumnWidth(int) const override { return 40; }
};

class ItemsAndWidgetsTableViewTest : public testing::Test
{
protected:
    // Sixty rows leave plenty of room to scroll a table about eight rows high, and each text names
    // its row and column.
    ItemsAndWidgetsTableViewTest() : model(60, 3)
    {
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("item %1.%2").arg(r).arg(c)));
        // A fixed pixel size keeps the row height, and with it the number of rows in view,
        // independent of the desktop's default font.
        QFont font = table.font();
        font.setPixelSize(12);
        table.setFont(font);
        table.setModel(&model);
    }

    // The height is meant for the given number of rows, but headers or scroll bars can take part
    // of it, so tests read visible() and do not count on the number they passed.
    void showWithRows(int rows)
    {
        table.resize(400, rows * table.rowHeight() + 2 * table.frameWidth());
        table.show();
        runDeferredDeletes();
        // Several tests use row 3 or scroll by three rows and still need an overlap, hence at
        // least four rows. A failed assertion here leaves only this helper, not the calling test.
        ASSERT_GE(visible(), 4);
    }

    int visible() const { return table.endAllocatedRows() - table.beginAllocatedRows(); }

    // The widgets of each allocated row of the column, and a check that no
    // row outside the allocated range holds one.
    std::map<int, std::vector<QWidget*>> widgetsOf(int column)
    {
        std::map<int, std::vector<QWidget*>> byRow;
        const auto& info = table.columnInfo(column);
        const int n = info.perRowWidgetCount_;
        for (size_t e = 0; e < info.widgets_.size(); ++e) {
            // The vector is flat, with the n widgets of a row next to each other: with two per
            // row, elements 6 and 7 belong to row 3. A column that has elements must therefore
            // have a widget count above zero.
            const int row = static_cast<int>(e) / n;
            if (row >= table.beginAllocatedRows() && row < table.endAllocatedRows()) {
                EXPECT_NE(info.widgets_[e], nullptr) << "row " << row;
                byRow[row].push_back(info.widgets_[e]);
            } else {
                // Slots of rows outside the range stay in the vector but must be null, otherwise a
                // widget would be left behind by a row that has scrolled away.
                EXPECT_EQ(info.widgets_[e], nullptr) << "row " << row;
            }
        }
        return byRow;
    }

    QStandardItemModel model;
    // Declared after the model, so the table is destroyed while its model still exists.
    CountingTable table;
};

TEST_F(ItemsAndWidgetsTableViewTest, ScrollingMovesTheWidgetsOfTheRowsThatLeft)
{
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 2, 0);
    showWithRows(8);
    const int v = visible();
    EXPECT_EQ(table.beginAllocatedRows(), 0);
    EXPECT_EQ(table.created, 2 * v);

    // The second round starts where the first ended. With eight allocated rows, the first moves
    // row 0's widgets to row 8, and the second moves those of rows 1, 2 and 3 to rows 9, 10 and
    // 11.
    for (int k : {1, 3}) {
        SCOPED_TRACE(k);
        const int top = table.beginAllocatedRows();
        const auto old = widgetsOf(0);
        table.forget();
        // The table scrolls by whole rows, so the scroll bar's value is the index of the top row.
        table.verticalScrollBar()->setValue(top + k);
        runDeferredDeletes();
        EXPECT_EQ(table.beginAllocatedRows(), top + k);
        EXPECT_EQ(visible(), v);
        EXPECT_EQ(table.created, 0);
        EXPECT_EQ(table.destroyed, 0);
        // One update is expected for each row that came into view, although each row has two
        // widgets. Rows that stay in view get none.
        std::vector<std::pair<int, int>> expectedUpdates;
        for (int i = 0; i < k; ++i)
            expectedUpdates.emplace_back(top + v + i, 0);
        EXPECT_EQ(table.updates, expectedUpdates);
        EXPECT_EQ(table.refreshes, (std::vector<std::pair<int, int>>{{top + v, top + v + k}}));
        const auto now = widgetsOf(0);
        // Both the order of the rows and the order of the two widgets within a row must survive
        // the move, as whole vectors are compared.
        for (int i = 0; i < k; ++i)
            EXPECT_EQ(now.at(top + v + i), old.at(top + i));
        EXPECT_EQ(table.rowWidget(0, top), nullptr);
    }
}

TEST_F(ItemsAndWidgetsTableViewTest, AJumpRecyclesInAscendingOrderAndWithoutRecyclingMakesNewOnes)
{
    for (const bool recycling : {true, false}) {
        SCOPED_TRACE(recycling);
        // Each round needs its own table, as the recycling flag is set before the first show and
        // the counts start from nothing.
        CountingTable local;
        QFont font = local.font();
        font.setPixelSize(12);
        local.setFont(font);
        local.setModel(&model);
        local.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 1,
                                   recycling ? 0 : VLItemsAndWidgetsTableView::NoWidgetRecycling);
        local.resize(400, 8 * local.rowHeight() + 2 * local.frameWidth());
        local.show();
        runDeferredDeletes();
        // The table starts at row 0, so the end of the range is also the number of allocated rows.
        const int v = local.endAllocatedRows();
        std::vector<QWidget*> old;
        for (int r = 0; r < v; ++r)
            old.push_back(local.rowWidget(0, r));
        local.forget();

        // Row 30 lies beyond the rows first shown, so the old and new ranges do not overlap and
        // each widget has to leave its row.
        local.verticalScrollBar()->setValue(30);
        runDeferredDeletes();
        ASSERT_EQ(local.beginAllocatedRows(), 30);
        ASSERT_EQ(local.endAllocatedRows(), 30 + v);
        EXPECT_EQ(local.refreshes, (std::vector<std::pair<int, int>>{{30, 30 + v}}));
        if (recycling) {
            EXPECT_EQ(local.created, 0);
            EXPECT_EQ(local.destroyed, 0);
            // The first row freed serves the first row needed: row 30 gets the widget of row 0,
            // row 31 that of row 1, and so on.
            for (int i = 0; i < v; ++i)
                EXPECT_EQ(local.rowWidget(0, 30 + i), old[i]) << i;
            EXPECT_EQ(static_cast<int>(local.updates.size()), v);
        } else {
            // Without recycling there is one new and one destroyed widget per row, and creating a
            // widget is not followed by an update call.
            EXPECT_EQ(local.created, v);
            EXPECT_EQ(local.destroyed, v);
            EXPECT_TRUE(local.updates.empty());
        }
    }
}

TEST_F(ItemsAndWidgetsTableViewTest, TwoWidgetColumnsRecycleApart)
{
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 2, 0);
    table.setColumnDisplayMode(1, VLItemsAndWidgetsTableView::CellWidget, 1, 0);
    table.setColumnDisplayMode(2, VLItemsAndWidgetsTableView::Default, 0, 0);
    showWithRows(8);
    // The stops cover a short step down, a longer one that still overlaps, a jump past everything,
    // a short step back up and a jump to the top, so widgets get recycled in both directions.
    for (int value : {2, 5, 40, 38, 0}) {
        SCOPED_TRACE(value);
        table.verticalScrollBar()->setValue(value);
        runDeferredDeletes();
        EXPECT_EQ(table.beginAllocatedRows(), value);
        for (int column : {0, 1}) {
            // widgetsOf already checks that the slots outside the range are empty. The tag then
            // shows that a widget made for one column has not been handed to the other.
            for (const auto& [row, widgets] : widgetsOf(column)) {
                for (QWidget* w : widgets)
                    EXPECT_EQ(w->property("column").toInt(), column) << "row " << row;
            }
        }
        // The cell widget covers its cell.
        EXPECT_EQ(table.rowWidget(1, value)->geometry(), table.cellRect(value, 1));
    }
}

TEST_F(ItemsAndWidgetsTableViewTest, ItemListWidgetsSitAtTheRightEndAndAResizeReplacesThem)
{
    table.verticalHeader()->hide();
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 2, 0);
    table.setColumnWidth(0, 201); // one pixel of it is the grid line
    showWithRows(8);
    // showWithRows guarantees at least four rows, so row 3 has its widgets.
    const QRect cell = table.cellRect(3, 0);
    ASSERT_EQ(cell.x() + cell.width(), 200);
    const auto widgets = widgetsOf(0).at(3);
    // The usable width is 200, and two widgets of 20 pixels end there: 200 - 40 = 160 for the
    // first and 180 for the second.
    EXPECT_EQ(widgets[0]->pos(), QPoint(160, cell.top()));
    EXPECT_EQ(widgets[1]->pos(), QPoint(180, cell.top()));

    // The visible rows stay the same; the widgets still go back in place.
    table.setColumnWidth(0, 251);
    // The widget is put in the wrong place on purpose. Only the table's width changes next, so no
    // row comes or goes, and the resize alone has to bring it back: 250 - 40 = 210 and 250 - 20 =
    // 230.
    widgets[1]->move(0, 0);
    table.resize(table.width() + 10, table.height());
    runDeferredDeletes();
    EXPECT_EQ(widgets[0]->pos(), QPoint(210, cell.top()));
    EXPECT_EQ(widgets[1]->pos(), QPoint(230, cell.top()));
}

TEST_F(ItemsAndWidgetsTableViewTest, DataAndPaletteChangesRefreshTheAllocatedRowsInPlace)
{
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 1, 0);
    table.setColumnDisplayMode(1, VLItemsAndWidgetsTableView::CellWidget, 1, 0);
    showWithRows(8);
    table.verticalScrollBar()->setValue(10);
    runDeferredDeletes();
    const int begin = table.beginAllocatedRows();
    const int end = table.endAllocatedRows();

    // The rows lie on both sides of each edge of the half-open range. With rows 10 to 17
    // allocated, 17 is the last that gets an update, while 9 and 18 must get none. Column 2 has no
    // widgets, so a change there asks for nothing.
    const struct
    {
        const char* name;
        int row;
        int column;
        std::vector<std::pair<int, int>> updates;
    } cases[] = {
        {"allocated row, widget column", begin + 1, 0, {{begin + 1, 0}}},
        {"allocated row, cell-widget column", end - 1, 1, {{end - 1, 1}}},
        {"allocated row, plain column", begin + 1, 2, {}},
        {"row above the allocated ones", begin - 1, 0, {}},
        {"row below the allocated ones", end, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.forget();
        // The model reports the change during this call, so the records can be compared at once,
        // without running events.
        model.setData(model.index(c.row, c.column), QStringLiteral("changed"));
        EXPECT_EQ(table.updates, c.updates);
        EXPECT_EQ(table.created, 0);
    }

    table.forget();
    QPalette palette = table.palette();
    palette.setColor(QPalette::Base, Qt::darkGreen);
    table.setPalette(palette);
    // The order is part of the check: all allocated rows of column 0 first, then those of column
    // 1.
    std::vector<std::pair<int, int>> everyRow;
    for (int column : {0, 1})
        for (int r = begin; r < end; ++r)
            everyRow.emplace_back(r, column);
    EXPECT_EQ(table.updates, everyRow);
}

// A model that rearranges its rows (sorting) tells the rows that are both
// shown and allocated to refresh their widgets, which stay where they are.
TEST_F(ItemsAndWidgetsTableViewTest, ALayoutChangeRefreshesTheVisibleRowsWidgets)
{
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 1, 0);
    table.setColumnDisplayMode(2, VLItemsAndWidgetsTableView::CellWidget, 1, 0);
    showWithRows(8);
    table.verticalScrollBar()->setValue(20);
    runDeferredDeletes();
    const int begin = table.beginAllocatedRows();
    const int end = table.endAllocatedRows();
    const auto before = widgetsOf(0);
    table.forget();

    // Sorting reports a changed layout and neither inserts nor removes rows. Widgets belong to row
    // positions and not to items, so each stays where it is and is only told to show its new item.
    model.sort(1, Qt::DescendingOrder);
    std::vector<std::pair<int, int>> everyRow;
    for (int column : {0, 2})
        for (int r = begin; r < end; ++r)
            everyRow.emplace_back(r, column);
    EXPECT_EQ(table.updates, everyRow);
    EXPECT_EQ(table.created, 0);
    // Without this a widget released through deleteLater would still look alive, and the count of
    // zero would prove nothing.
    runDeferredDeletes();
    EXPECT_EQ(table.destroyed, 0);
    EXPECT_EQ(widgetsOf(0), before);
}

// Return in an open item editor belongs to the editor: it commits the text
// and does not set off the window's Return shortcut (a dialog's default
// command, say).
TEST(ItemsAndWidgetsTableViewEditTest, ReturnInAnOpenEditorIsTheEditors)
{
    QStandardItemModel model(3, 1);
    for (int r = 0; r < 3; ++r)
        model.setItem(r, 0, new QStandardItem(QStringLiteral("slot %1").arg(r + 1)));
    QWidget window;
    ButtonsTable table;
    // The table is declared after the window, so it is destroyed first and leaves the window's
    // children before the window would delete them.
    table.setParent(&window);
    table.setModel(&model);
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 0, 0);
    table.resize(300, 100);
    QAction defaultCommand(&window);
    defaultCommand.setShortcut(Qt::Key_Return);
    window.addAction(&defaultCommand);
    int triggered = 0;
    QObject::connect(&defaultCommand, &QAction::triggered, [&] { ++triggered; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The shortcut works where no editor is open.
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Return);
    // This shows that the shortcut really works in this window. Otherwise the unchanged count
    // further down could simply mean that it was never active.
    ASSERT_EQ(triggered, 1);

    table.edit(model.index(1, 0));
    // The default editor for a text item is a line edit, and opening it gives it the focus. A null
    // result would mean that no editor opened.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "renamed");
    // Qt offers a key to the shortcuts before it delivers it, unless the focused widget claims it
    // through a ShortcutOverride event. The count can stay at 1 only if Return is claimed for the
    // editor.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(triggered, 1) << "the window's shortcut took the editor's Return";
    // The editor commits once it has seen the key itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.item(1, 0)->text() == "renamed"; }, 2000));
}

TEST_F(ItemsAndWidgetsTableViewTest, RowHeightFollowsTheFontAboveSixteenPixels)
{
    for (const int pixelSize : {8, 12, 20, 30}) {
        SCOPED_TRACE(pixelSize);
        QFont font = table.font();
        font.setPixelSize(pixelSize);
        table.setFont(font);
        const int fontHeight = QFontMetrics(font).height();
        // The two branches meet without a jump: a font height of 16 gives 20 and one of 17 gives
        // 21.
        EXPECT_EQ(table.rowHeight(), fontHeight <= 16 ? 20 : fontHeight + 4);
    }
    // After the 30 pixel font the height has to come down again, so the view must not keep the
    // largest height it has seen.
    QFont font = table.font();
    font.setPixelSize(8);
    table.setFont(font);
    EXPECT_EQ(table.rowHeight(), 20);
}

TEST_F(ItemsAndWidgetsTableViewTest, RemovingRowsFreesTheirWidgets)
{
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 2, 0);
    table.setColumnDisplayMode(1, VLItemsAndWidgetsTableView::CellWidget, 1, 0);
    showWithRows(8);
    // At the bottom the allocated rows have the highest indices, so removing the rows takes away
    // the range the widgets stand in and not just rows out of view.
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
    runDeferredDeletes();
    const int allocated = visible();
    table.forget();

    model.removeRows(0, model.rowCount());
    runDeferredDeletes();
    // Three widgets per row, two from column 0 and one from column 1, so eight allocated rows
    // would give 24.
    EXPECT_EQ(table.destroyed, 3 * allocated);
    EXPECT_EQ(table.created, 0);
    EXPECT_EQ(visible(), 0);
    EXPECT_TRUE(table.columnInfo(0).widgets_.empty());
    EXPECT_TRUE(table.columnInfo(1).widgets_.empty());
    // Looks for widgets the table's own lists no longer mention: a tagged child still on the
    // viewport would be a row widget that was dropped but not freed.
    for (const QWidget* child : table.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(child->property("column").isValid());
}

// A model that takes file lists, so that the base drag handling accepts them.
class FileListModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }
    // Takes anything with URLs, whatever the row or action, so a refusal in these tests comes from
    // the view's own check of the files and not from the model.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override
    {
        return data->hasUrls();
    }
};

TEST(ItemsAndWidgetsTableViewDropTest, ExternalFilesNeedAnAllowedExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The extension is in capitals while the list below has it in small letters, so the match has
    // to ignore case.
    const QString take = dir.filePath(QStringLiteral("take.WAV"));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    // A folder with an allowed extension: the name alone must not be enough.
    const QString folder = dir.filePath(QStringLiteral("loops.wav"));
    for (const QString& name : {take, notes}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString missing = dir.filePath(QStringLiteral("gone.wav"));

    FileListModel model(10, 1);
    CountingTable table;
    table.setModel(&model);
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 0,
                               VLItemsAndWidgetsTableView::EnableDragAndDrop);
    table.resize(300, 200);
    table.show();

    // Sends an enter event built by hand straight to the viewport. Delivery happens within the
    // call, so the event and its data can live on the stack. No drag is running, so the files
    // count as coming from outside.
    const auto dragEnter = [&](const QStringList& files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls.append(QUrl::fromLocalFile(f));
        mime.setUrls(urls);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // Starts out refused, so that an accepted event is the view's decision and not a state it
        // came with.
        event.ignore();
        QCoreApplication::sendEvent(table.viewport(), &event);
        return event.isAccepted();
    };

    const struct
    {
        const char* name;
        QStringList files;
        bool withList;
        bool accepted;
    } cases[] = {
        {"one allowed file among others, any case", {notes, take}, true, true},
        {"other extensions only", {notes}, true, false},
        {"a folder named like a sound file", {folder}, true, false},
        {"a file that does not exist", {missing}, true, false},
        {"no list: the base handling takes any file", {notes}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view reads the allowed extensions from this dynamic property of the model. Setting
        // an invalid variant removes the property again, which gives the case with no list.
        model.setProperty("allowableDropFileExtensions",
                          c.withList ? QVariant(QStringList{QStringLiteral("wav"), QStringLiteral("aiff")})
                                     : QVariant());
        EXPECT_EQ(dragEnter(c.files), c.accepted);
    }
    // An empty list restricts nothing, just like a missing one: the text file is taken.
    model.setProperty("allowableDropFileExtensions", QStringList());
    EXPECT_TRUE(dragEnter({notes}));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(take), QUrl::fromLocalFile(folder),
                  QUrl(QStringLiteral("http://example.invalid/x.wav"))});
    // Only one of the four URLs remains: the text file has the wrong extension, loops.wav is a
    // folder and the last is not a local file. Capitals in the list itself do not matter either.
    EXPECT_EQ(VLItemsAndWidgetsTableView::acceptedDropFileNames(&mime, {QStringLiteral("WAV")}),
              QList<QByteArray>{QFile::encodeName(take)});
}


// Where a drag comes from is only known while a real drag runs (QDrag's
// exec), which the offscreen platform does not do: these checks run on an X
// server of their own. The events are sent to the view while the drag's
// event loop runs, with the drag's source as theirs.
bool runsOnX()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Runs the current test again in this program under xvfb-run with the
// toolkit's X platform; its output goes to the failure message.
void runDragTestsOnX()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("drag.log"));
    // With -a, xvfb-run looks for a free server number from the given one upwards, so runs side by
    // side do not collide. The filter limits the child to the current test, and both its output
    // streams go to the log.
    const std::string command = "env QT_QPA_PLATFORM=xcb xvfb-run -a -n " + testsupport::xvfbServerNumber() +
                                " -s '-nolisten tcp' '" +
                                QCoreApplication::applicationFilePath().toStdString() + "' --gtest_filter='" +
                                name + "' > '" + log.toStdString() + "' 2>&1";
    // Waits until the child has finished, so the log is complete when it is read.
    const int status = std::system(command.c_str());
    QFile output(log);
    (void)output.open(QIODevice::ReadOnly);
    const QByteArray text = output.readAll();
    EXPECT_EQ(status, 0) << text.toStdString();
    // The exit status alone is not enough, because a filter that matches no test can also end with
    // status 0.
    EXPECT_TRUE(text.contains("[  PASSED  ] 1 test")) << text.toStdString();
}

// Runs during drag's exec: what the view makes of an enter and a move at
// position, each with the modifiers; the drag is cancelled afterwards.
struct DragOutcome
{
    bool enterAccepted = false;
    bool moveAccepted = false;
    // Means something only when moveAccepted is true, so callers check that first.
    Qt::DropAction moveAction = Qt::IgnoreAction;
};

DragOutcome dragOver(QDrag& drag, QWidget* viewport, QPoint position, Qt::KeyboardModifiers modifiers)
{
    DragOutcome outcome;
    // Queued before exec starts, so it fires inside the drag's own event loop, while the drag's
    // source is known. Capturing locals by reference works because exec does not return before the
    // drag has ended.
    QTimer::singleShot(0, viewport, [&] {
        const QMimeData* mime = drag.mimeData();
        QDragEnterEvent enter(position, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, modifiers);
        // Move is proposed both times, so a copy in the outcome is the view's own choice.
        enter.setDropAction(Qt::MoveAction);
        enter.ignore();
        QCoreApplication::sendEvent(viewport, &enter);
        outcome.enterAccepted = enter.isAccepted();
        QDragMoveEvent move(position, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, modifiers);
        move.setDropAction(Qt::MoveAction);
        move.ignore();
        QCoreApplication::sendEvent(viewport, &move);
        outcome.moveAccepted = move.isAccepted();
        outcome.moveAction = move.dropAction();
        // Lets the view end its drag state before the next case sends a new enter.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        // No mouse button is really held, so no release would end the drag. Without the cancel,
        // exec would go on waiting.
        QDrag::cancel();
    });
    drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    return outcome;
}

// A drag that another widget of the program started is refused, even with
// files the view would take from outside.
TEST(ItemsAndWidgetsTableViewDragTest, ADragFromAnotherWidgetIsRefused)
{
    // In the ordinary run the test ends here with the child's result. The body below runs only in
    // the child.
    if (!runsOnX())
        return runDragTestsOnX();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString take = dir.filePath(QStringLiteral("take.wav"));
    QFile file(take);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    FileListModel model(10, 1);
    // The file is of an allowed kind and the model takes any URL, so the drag's source is the only
    // reason left to refuse it.
    model.setProperty("allowableDropFileExtensions", QStringList{QStringLiteral("wav")});
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* other = new QLabel(QStringLiteral("take.wav"), &window);
    // Created on the heap because the window becomes its parent through the layout and deletes it.
    auto* table = new CountingTable;
    layout->addWidget(other);
    layout->addWidget(table);
    table->setModel(&model);
    table->setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 0,
                                VLItemsAndWidgetsTableView::EnableDragAndDrop);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The first source is a neighbour of the table, the second the window that contains it. Being
    // the table's parent does not make a source the table itself.
    for (QObject* source : {static_cast<QObject*>(other), static_cast<QObject*>(&window)}) {
        SCOPED_TRACE(source->metaObject()->className());
        QDrag drag(source);
        // The drag takes ownership of the data, so it must come from the heap.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(take)});
        drag.setMimeData(mime);
        const DragOutcome outcome = dragOver(drag, table->viewport(), QPoint(10, 10), Qt::NoModifier);
        EXPECT_FALSE(outcome.enterAccepted);
        EXPECT_FALSE(outcome.moveAccepted);
    }
}

// A drag of the view's own item moves it, or copies it while Ctrl is held,
// whatever action the drag proposed.
TEST(ItemsAndWidgetsTableViewDragTest, AnInternalDragCopiesWithCtrlAndMovesWithout)
{
    if (!runsOnX())
        return runDragTestsOnX();
    QStandardItemModel model(10, 1);
    for (int r = 0; r < 10; ++r)
        model.setItem(r, 0, new QStandardItem(QStringLiteral("slot %1").arg(r + 1)));
    CountingTable table;
    table.setModel(&model);
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 0,
                               VLItemsAndWidgetsTableView::EnableDragAndDrop);
    table.resize(300, 240);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // The middle of row 4, away from row 1, which is the item being dragged.
    const QPoint target = table.visualRect(model.index(4, 0)).center();

    // Ctrl together with Shift still copies, so the check has to be for Ctrl being among the
    // modifiers and not for Ctrl alone. Shift by itself changes nothing.
    const struct
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction expected;
    } cases[] = {
        {"plain", Qt::NoModifier, Qt::MoveAction},
        {"Ctrl", Qt::ControlModifier, Qt::CopyAction},
        {"Ctrl and Shift", Qt::ControlModifier | Qt::ShiftModifier, Qt::CopyAction},
        {"Shift", Qt::ShiftModifier, Qt::MoveAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table as its own source is what makes this an internal drag.
        QDrag drag(&table);
        drag.setMimeData(model.mimeData({model.index(1, 0)}));
        const DragOutcome outcome = dragOver(drag, table.viewport(), target, c.modifiers);
        EXPECT_TRUE(outcome.enterAccepted);
        // The action of a refused move says nothing, so the case stops here if the move was not
        // accepted.
        ASSERT_TRUE(outcome.moveAccepted);
        EXPECT_EQ(outcome.moveAction, c.expected);
    }
}

// A name that looks like markup shows in its tool tip as it is.
TEST(ItemsAndWidgetsTableViewToolTipTest, OnlyShortenedTextsShowTheirFullText)
{
    QStandardItemModel model(3, 1);
    const QString longText = QStringLiteral("a rather long name that cannot fit beside the buttons of this row");
    const QString markup =
        QStringLiteral("<b>bold</b> & \"quoted\" &amp; <i>a name that cannot fit beside them</i>");
    model.setItem(0, 0, new QStandardItem(QStringLiteral("short")));
    // The short text fits, and the model's own tip must not appear in its place: the hover over
    // row 0 expects no tip at all.
    model.item(0, 0)->setToolTip(QStringLiteral("the model's own tip"));
    model.setItem(1, 0, new QStandardItem(longText));
    model.setItem(2, 0, new QStandardItem(markup));
    ButtonsTable table;
    table.setModel(&model);
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 2, 0);
    table.setColumnWidth(0, 200);
    table.resize(260, 120);
    table.show();

    // Points five pixels into the cell, at the start of the text and away from the widgets at its
    // right end. Sending the event directly avoids the wait before a real tip shows.
    const auto hover = [&](int row) {
        const QPoint at = table.cellRect(row, 0).topLeft() + QPoint(5, 5);
        QHelpEvent event(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table.viewport(), &event);
    };
    // Row 0 comes first, while no tip from another row can still be on screen.
    hover(0);
    EXPECT_FALSE(QToolTip::isVisible());
    hover(1);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(shownToolTipText(QToolTip::text()), longText);
    hover(2);
    EXPECT_TRUE(QToolTip::isVisible());
    // Passed to Qt unescaped, this text would be taken for rich text: the tags would vanish and
    // the entity would turn into a bare ampersand.
    EXPECT_EQ(shownToolTipText(QToolTip::text()), markup);
}

// Records the texts the view's delegate hands to the painting.
class RecordingDelegate : public VLItemsAndWidgetsTableViewItemDelegate
{
public:
    using VLItemsAndWidgetsTableViewItemDelegate::VLItemsAndWidgetsTableViewItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        const QString text = VLItemsAndWidgetsTableViewItemDelegate::displayText(value, locale);
        // The key is the item's full text and the value what is shown for it. insert keeps an
        // existing entry, so a repeated painting does not replace the first result.
        shown.insert({value.toString(), text});
        return text;
    }
    // initStyleOption is protected. This opens it to the tests, which can then look at the option
    // without painting. The option's rectangle is not set here.
    QStyleOptionViewItem optionFor(const QModelIndex& index) const
    {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option;
    }
    // Mutable because displayText, which fills it, is const.
    mutable std::map<QString, QString> shown;
};

TEST(ItemsAndWidgetsTableViewPaintTest, TextsAreShortenedToLeaveRoomForTheWidgets)
{
    const QString shortPath = QStringLiteral("/tmp/a.vls");
    const QString name = QStringLiteral("the last long slot name.vls");
    const QString longPath = QStringLiteral("/home/user/Music/Sets/Evening/Second half/") + name;
    const QString longText = QStringLiteral("a plain text that is far too long for a narrow cell beside buttons");
    constexpr int path = VLItemsAndWidgetsTableView::FilePathText;
    constexpr int nameOnly = VLItemsAndWidgetsTableView::FilePathText | VLItemsAndWidgetsTableView::FileNameOnly;
    // Each case judges the text by a predicate. Where exactly a text is cut depends on the font's
    // widths, so the shortened ones are checked by their beginning and end only.
    const struct
    {
        const char* name;
        int flags;
        QString text;
        int columnWidth;
        std::function<bool(const QString&)> looksRight;
    } cases[] = {
        {"a path that fits", path, shortPath, 330, [&](const QString& s) { return s == shortPath; }},
        {"a long path loses middle folders", path, longPath, 330,
         [&](const QString& s) {
             // The leading slash and the whole file name stay, and the dots stand for folders
             // between them.
             return s.startsWith(u'/') && s.contains(QStringLiteral("/.../")) && s.endsWith(name);
         }},
        {"file name only", nameOnly, longPath, 330, [&](const QString& s) { return s == name; }},
        {"file name only, shortened at its start", nameOnly, longPath, 150,
         [&](const QString& s) {
             // Cut at the front, so the extension remains readable. No slash may appear, since the
             // folders are left out before the name is shortened.
             return s.startsWith(QStringLiteral("...")) && s.endsWith(QStringLiteral(".vls")) && !s.contains(u'/');
         }},
        {"plain text", 0, longText, 220,
         [&](const QString& s) {
             return s.startsWith(QStringLiteral("a plain")) && s.endsWith(QStringLiteral("..."));
         }},
        // An item view draws its text as it is: an ampersand shows once.
        {"a name with an ampersand", 0, QStringLiteral("Rock & Roll"), 330,
         [&](const QString& s) { return s == QStringLiteral("Rock & Roll"); }},
        {"two ampersands together", 0, QStringLiteral("R&&B"), 330,
         [&](const QString& s) { return s == QStringLiteral("R&&B"); }},
        {"a path with an ampersand", path, QStringLiteral("/tmp/Rock & Roll.vlh"), 330,
         [&](const QString& s) { return s == QStringLiteral("/tmp/Rock & Roll.vlh"); }},
        {"a file name with an ampersand", nameOnly, QStringLiteral("/tmp/sets/Rock & Roll.vls"), 330,
         [&](const QString& s) { return s == QStringLiteral("Rock & Roll.vls"); }},
        {"a shortened text with an ampersand", 0, QStringLiteral("Rock & ") + longText, 220,
         [&](const QString& s) {
             return s.startsWith(QStringLiteral("Rock & a plain")) && s.endsWith(QStringLiteral("..."));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model(1, 1);
        model.setItem(0, 0, new QStandardItem(c.text));
        ButtonsTable table;
        QFont font = table.font();
        font.setPixelSize(12);
        table.setFont(font);
        table.setModel(&model);
        table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 2, c.flags);
        auto* delegate = new RecordingDelegate(&table, 0);
        // Comes after setColumnDisplayMode, so a delegate which that call may have put on the
        // column is replaced by the recording one.
        table.setItemDelegateForColumn(0, delegate);
        table.setColumnWidth(0, c.columnWidth);
        table.resize(c.columnWidth + 60, 80);
        table.show();
        (void)table.grab();
        // The grab above has painted the cell within the call, so the text must be recorded by
        // now. Without the assertion a missing entry would make at() throw.
        ASSERT_EQ(delegate->shown.count(c.text), 1u);
        const QString shown = delegate->shown.at(c.text);
        EXPECT_TRUE(c.looksRight(shown)) << shown.toStdString();
        QStyleOptionViewItem option = delegate->optionFor(model.index(0, 0));
        // optionFor leaves the rectangle empty, and the available width depends on it, so the
        // cell's own rectangle is filled in first.
        option.rect = table.visualRect(model.index(0, 0));
        // Measures the text on its own with the option's font: it must fit into the room the
        // delegate reports, whatever the predicate made of its wording.
        EXPECT_LE(QFontMetrics(option.font).horizontalAdvance(shown), delegate->availableTextWidth(option, false));
    }
}

TEST(ItemsAndWidgetsTableViewPaintTest, ItemsThatCannotBeDraggedArePaintedGreyed)
{
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("kept")));
    model.setItem(1, 0, new QStandardItem(QString()));
    // Takes the drag flag from the item, which is the only difference that matters here besides
    // its empty text.
    model.item(1, 0)->setDragEnabled(false);
    CountingTable table;
    table.setModel(&model);
    table.setColumnDisplayMode(0, VLItemsAndWidgetsTableView::ItemList, 0, 0);
    // Used directly and not installed in the table: the option it prepares already holds the
    // colours, so nothing has to be shown or painted.
    RecordingDelegate delegate(&table, 0);
    const QBrush greyed = table.palette().brush(QPalette::Disabled, QPalette::WindowText);
    // The item that can be dragged must differ from the greyed brush, otherwise the comparison for
    // the other item would prove nothing.
    EXPECT_NE(delegate.optionFor(model.index(0, 0)).palette.brush(QPalette::Active, QPalette::Text), greyed);
    // All three groups are checked, so the item stays grey whether its window is active, inactive
    // or disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(delegate.optionFor(model.index(1, 0)).palette.brush(group, QPalette::Text), greyed);
}

} // namespace
