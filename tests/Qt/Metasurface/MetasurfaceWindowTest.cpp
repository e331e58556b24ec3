// The Metasurface window on the real application, its document and the main
// window's View action: the "metasurface-view" element as the document saves
// it (xmllint, and Python for the attribute order), pane toggles, full
// screen, snapshots dropped on the plane, and the parameters tree's
// selection actions.
#include "Qt/MainWindow/MainWindowFixture.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/PlacedDocumentSnapshotReference.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/Metasurface/DocumentSnapshotsListModel.h"
#include "Qt/Metasurface/MetasurfaceSnapshotList.h"
#include "Qt/Metasurface/MetasurfaceWindow.h"
#include "Qt/ToolWindows/WidgetVisibilityManager.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ChildProcess.h"
#include "Support/ScratchFolder.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <fstream>
#include <set>
#include <memory>

namespace {

// Runs xmllint through the shell and returns what it prints, less one final newline. Standard
// error is merged in, so a broken file or expression shows up in the failing comparison instead of
// as an unexplained blank. Both arguments are put between single quotes, so neither may contain
// one.
std::string xpath(const std::string& file, const std::string& expression)
{
    std::string out = testsupport::commandOutput("xmllint --xpath '" + expression + "' '" + file + "' 2>&1");
    // xmllint ends its answer with a newline that the expected values lack. The check for empty
    // comes first because back() on an empty string is undefined.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The fixture keeps no pointer to the Metasurface window. Closing it through the action makes
// metasurfaceWindow() null and opening it again may give another object, so the helpers look it up
// afresh on every call.
class MetasurfaceWindowTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        registerMetasurfaceWindow();
        // The main window is not made here but in open(), which lets a test fill the document
        // first, as the test with the four tones does.
        startApplication();
    }

    VLDocument& document() { return *VLDocument::singleton(); }

    // Searches the adapters under the main window and recognises the right one by the dynamic type
    // of its manager, since adapters of other tool windows can hang under the same parent. Gives
    // null when none matches. It reads window_, so open() has to come first.
    MetasurfaceWindowVisibilityManager* manager()
    {
        for (auto* adapter : window_->findChildren<ActionToggledWidgetVisibilityAdapter*>())
            if (auto* m = dynamic_cast<MetasurfaceWindowVisibilityManager*>(adapter->manager()))
                return m;
        return nullptr;
    }
    // Null both when there is no manager and when the manager has no window at the moment. The
    // tests use the second case to tell that the window is closed.
    MetasurfaceWindow* metasurfaceWindow() { return manager() ? manager()->window() : nullptr; }

    // Opens the window the way a user does, through the View action of a main window that is
    // already shown. The reference returned is good only until that action is unchecked; after
    // that a test has to ask metasurfaceWindow() or manager().
    MetasurfaceWindow& open()
    {
        VLMainWindow& window = makeWindow();
        window.show();
        window.actions().viewMetasurface->setChecked(true);
        // Lets pending show and layout events run, so that splitter sizes read next are those of a
        // window that has been laid out.
        QCoreApplication::processEvents();
        EXPECT_NE(metasurfaceWindow(), nullptr);
        return *metasurfaceWindow();
    }

    // Gives the document the path first, because save() takes none and writes to the document's
    // own. The document keeps that path afterwards. A failed ASSERT here ends the helper, not the
    // test that called it.
    void saveTo(const std::string& path)
    {
        document().setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        ASSERT_TRUE(document().save());
    }

    // Loads over the document in place, so the main window and its manager live on and have to
    // follow the change. The discarded flag is demanded by the call but not examined. Events are
    // run afterwards so that work left in the queue is done before a test looks at the window.
    void load(const std::string& path)
    {
        bool discarded = false;
        ASSERT_TRUE(document().load(PortableFilePath(path, PortableFilePath::NATIVE_PATH), discarded));
        QCoreApplication::processEvents();
    }

    // GoogleTest makes a new fixture object for each test, so each test has its own folder object
    // and writes its file below that path.
    testsupport::ScratchFolder files_{"metasurface"};
};

TEST_F(MetasurfaceWindowTest, TheDocumentKeepsPanesWidthsAndModeInItsAttributeOrder)
{
    MetasurfaceWindow& window = open();
    // Taken while the panes are all shown. The order in the splitter is plane at 0, snapshots at
    // 1, parameters at 2; a hidden pane reports a size of 0, so the parameters width could not be
    // read after the next line.
    const QList<int> sizes = window.splitter()->sizes();
    window.parametersListAction()->setChecked(false);
    window.interpolateAction()->setChecked(true);
    // Read after the parameters pane has gone, unlike the sizes above, because hiding one pane may
    // resize the others and the file is to hold the width this pane has when it is saved.
    const int snapshotsWidth = window.splitter()->sizes().value(1);
    const std::string path = files_.path() + "/view.vlh";
    saveTo(path);

    const std::string view = "/velmora-document/application-view/metasurface-view";
    // string() of a missing attribute is empty in XPath, so an attribute that was not written
    // fails the comparison with "" as the value found.
    EXPECT_EQ(xpath(path, "string(" + view + "/@visible)"), "1");
    EXPECT_EQ(xpath(path, "string(" + view + "/@parameters-visible)"), "0");
    EXPECT_EQ(xpath(path, "string(" + view + "/@snapshots-visible)"), "1");
    // The width the pane had when it was hidden.
    EXPECT_EQ(xpath(path, "string(" + view + "/@parameters-width)"), std::to_string(sizes.value(2)));
    // This pane is visible, so its live splitter width is expected, whereas the hidden parameters
    // pane above is expected to have its remembered one.
    EXPECT_EQ(xpath(path, "string(" + view + "/@snapshots-width)"), std::to_string(snapshotsWidth));
    EXPECT_EQ(xpath(path, "string(" + view + "/@interpolate-mode)"), "1");
    // XPath gives attributes no order, so Python reads them: ElementTree fills the attribute
    // dictionary in document order and joining the keys shows it. The script stands in double
    // quotes for the shell and uses single quotes inside; the path goes in as an argument rather
    // than into the script's text.
    const std::string order = testsupport::commandOutput(
        "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
        "print(','.join(E.parse(sys.argv[1]).getroot().find('application-view/metasurface-view').attrib))\" '" +
        path + "'");
    // The newline at the end comes from Python's print. It is still there because this output does
    // not pass through xpath(), which would strip it.
    EXPECT_EQ(order, "visible,left,top,width,height,parameters-visible,snapshots-visible,parameters-width,"
                     "snapshots-width,interpolate-mode\n");

    // Closed, then opened again by loading: the state comes back.
    window_->actions().viewMetasurface->setChecked(false);
    // From here on the reference named window must not be used, as the window it stood for is
    // closed.
    EXPECT_EQ(metasurfaceWindow(), nullptr);
    // The saved element has visible set to 1, so loading has to open the window by itself; the
    // test does not touch the action again.
    load(path);
    ASSERT_NE(metasurfaceWindow(), nullptr);
    EXPECT_FALSE(metasurfaceWindow()->parametersListAction()->isChecked());
    // isHidden() asks about the pane's own state. isVisible() would also be false if merely the
    // window around it were not shown.
    EXPECT_TRUE(metasurfaceWindow()->parametersTreeView()->isHidden());
    EXPECT_TRUE(metasurfaceWindow()->interpolateAction()->isChecked());
    // The mode is checked on the plane as well as on the action, because a checked action alone
    // would not show that the plane was told.
    EXPECT_TRUE(metasurfaceWindow()->interpolatorWidget()->interpolateMode());
}

TEST_F(MetasurfaceWindowTest, ADocumentWithoutTheElementLeavesPanesAndMode)
{
    // The snapshots pane starts shown, as the saved "1" in the test before shows. Hiding it first
    // means that a load which fell back to starting values would be noticed.
    MetasurfaceWindow& window = open();
    window.snapshotsListAction()->setChecked(false);
    window.interpolateAction()->setChecked(true);
    // With the window closed, the manager is what still holds the pane states, the mode and the
    // widths. The checks that follow go through it for that reason.
    window_->actions().viewMetasurface->setChecked(false);
    ASSERT_FALSE(manager()->snapshotsVisible());
    ASSERT_TRUE(manager()->interpolateMode());
    // Read after closing, so it is the value the manager remembers and not one that closing could
    // still change.
    const int snapshotsWidth = manager()->snapshotsWidth();

    const std::string path = files_.path() + "/plain.vlh";
    // A real save supplies the rest of the document, so that the file loaded below differs from a
    // normal one by the missing element.
    saveTo(path);
    // The same document without the element.
    testsupport::commandOutput("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; t = E.parse(sys.argv[1]); "
                               "v = t.getroot().find('application-view'); "
                               "[v.remove(e) for e in v.findall('metasurface-view')]; t.write(sys.argv[1])\" '" +
                               path + "'");
    // The script's output is not looked at, so this is the proof that the element is gone. Without
    // it a failed script would leave the element in place and the checks below would pass on the
    // saved values.
    ASSERT_EQ(xpath(path, "count(//metasurface-view)"), "0");
    load(path);
    EXPECT_FALSE(manager()->snapshotsVisible());
    EXPECT_TRUE(manager()->interpolateMode());
    EXPECT_EQ(manager()->snapshotsWidth(), snapshotsWidth);
}

TEST_F(MetasurfaceWindowTest, PaneWidthsNoPaneCouldHaveAreNotRead)
{
    // open() is needed because the manager is found through the main window. The Metasurface
    // window is closed again so that the load in each round is what opens it.
    open();
    window_->actions().viewMetasurface->setChecked(false);
    const std::string path = files_.path() + "/widths.vlh";
    saveTo(path);

    // Written by hand: a width no pane can have would hide a pane for good
    // (nothing positive to capture when it is hidden again) or overflow the
    // window's width when the pane is shown.
    for (const char* width : {"0", "-400", "2147483000"}) {
        // The same checks run for three widths; the trace adds the one in use to each failure
        // message.
        SCOPED_TRACE(width);
        // Besides the two widths the script sets visible to 1, so that loading opens the window,
        // and parameters-visible to 0, so that the pane can be shown by hand further down. Each
        // round rewrites the same file, replacing the width of the round before.
        testsupport::commandOutput(
            "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; t = E.parse(sys.argv[1]); "
            "v = t.getroot().find('application-view/metasurface-view'); v.set('visible', '1'); "
            "v.set('parameters-visible', '0'); v.set('parameters-width', sys.argv[2]); "
            "v.set('snapshots-width', sys.argv[2]); t.write(sys.argv[1])\" '" +
            path + "' '" + width + "'");
        // Shows that the bad width really reached the file. Otherwise the load would be given good
        // values and prove nothing.
        ASSERT_EQ(xpath(path, "string(//metasurface-view/@parameters-width)"), width);
        // Taken before the load, since these are the values a refused width must leave standing.
        const int parametersWidth = manager()->parametersWidth();
        const int snapshotsWidth = manager()->snapshotsWidth();
        load(path);
        EXPECT_EQ(manager()->parametersWidth(), parametersWidth);
        EXPECT_EQ(manager()->snapshotsWidth(), snapshotsWidth);
        MetasurfaceWindow* window = metasurfaceWindow();
        // A window has to open even though its widths were refused: the other attributes of the
        // element still count.
        ASSERT_NE(window, nullptr);
        // The splitter's own rounding may take a pixel or two.
        EXPECT_NEAR(window->splitter()->sizes().value(1), snapshotsWidth, 4);

        // Measured with the parameters pane hidden, as the file asked. Showing the pane should
        // widen the window and leave the plane as it was.
        const int before = window->width();
        const int plane = window->splitter()->sizes().value(0);
        window->parametersListAction()->setChecked(true);
        // The growth must come from the remembered width. Had 2147483000 been taken, the sum would
        // pass the largest int, 2147483647, as soon as the window and handle together were wider
        // than 647 pixels.
        EXPECT_NEAR(window->width(), before + parametersWidth + window->splitter()->handleWidth(), 4);
        EXPECT_NEAR(window->splitter()->sizes().value(0), plane, 4);
        // Closes the window so that the next round again starts with none and its load has to open
        // one. The pointer is fetched anew there.
        window_->actions().viewMetasurface->setChecked(false);
    }
}

TEST_F(MetasurfaceWindowTest, APaneToggleChangesTheWidthByPaneAndHandle)
{
    MetasurfaceWindow& window = open();
    // Once round, so that the widths are the ones the panes took.
    window.parametersListAction()->setChecked(false);
    window.parametersListAction()->setChecked(true);
    // The handle counts too, because a splitter shows no handle for a hidden pane, so the room it
    // took goes together with the pane.
    const int handle = window.splitter()->handleWidth();
    const int before = window.width();
    const int plane = window.splitter()->sizes().value(0);
    window.parametersListAction()->setChecked(false);
    // With a pane of 200 and a handle of 5, for example, a window 900 wide must come down to 695.
    EXPECT_EQ(window.width(), before - manager()->parametersWidth() - handle);
    // The plane neither takes the freed room nor gives any up; the whole change falls on the
    // window's outer width.
    EXPECT_EQ(window.splitter()->sizes().value(0), plane);
    window.parametersListAction()->setChecked(true);
    // Exactly the old width: what hiding took off, showing puts back, so repeated toggling does
    // not make the window creep.
    EXPECT_EQ(window.width(), before);
    EXPECT_FALSE(window.parametersTreeView()->isHidden());
}

TEST_F(MetasurfaceWindowTest, FullScreenHidesOtherWindowsAndEscapeBringsThemBack)
{
    MetasurfaceWindow& window = open();
    // Two parentless tool windows stand in for the program's others. One lives through full screen
    // and must return, the other is deleted in the middle of it.
    auto* other = new QWidget(nullptr, Qt::Tool);
    other->show();
    auto* doomed = new QWidget(nullptr, Qt::Tool);
    doomed->show();
    window.fullScreenAction()->trigger();
    // Full screen shows the plane in a widget of its own, which the window hands out only while
    // the mode lasts. The pointer must not be used after Escape.
    MetasurfaceInterpolatorWidget* plane = window.fullscreenInterpolatorWidget();
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(plane->isVisible());
    EXPECT_FALSE(other->isVisible());
    EXPECT_FALSE(window.isVisible());
    // The main window is the exception: tool windows are hidden, the Metasurface window included,
    // but it stays.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window.fullScreenAction()->text(), "Exit full screen");

    // Deleted while full screen has it hidden. Bringing the windows back must pass over one that
    // no longer exists.
    delete doomed;
    QTest::keyClick(plane, Qt::Key_Escape);
    // Null again means that the mode has ended. The action has to follow, although it was the key
    // and not the action that ended it.
    EXPECT_EQ(window.fullscreenInterpolatorWidget(), nullptr);
    EXPECT_FALSE(window.fullScreenAction()->isChecked());
    EXPECT_TRUE(other->isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.fullScreenAction()->text(), "View full screen");
    // It has no parent to delete it, so the test does.
    delete other;
}

TEST_F(MetasurfaceWindowTest, OneSnapshotDroppedTwiceFarApartGivesTwoPoints)
{
    MetasurfaceWindow& window = open();
    DocumentSnapshotCollection& collection = document().snapshotCollection();
    // Slot 3 and not 0, so that the dragged row must be understood as a slot number. A count of
    // the stored snapshots would lead to another slot.
    collection.storeSnapshotAt("dropped", 3);
    DocumentSnapshotsListModel* model = window.snapshotListAdapter()->model();
    MetasurfaceInterpolatorWidget* plane = window.interpolatorWidget();
    // Straight to the window's filter on the plane: without a platform drag
    // Qt delivers no drop to a widget.
    const auto drop = [&](QPointF at, const QMimeData* data) {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
        // Called through QObject, where eventFilter() is public whatever access the window gives
        // its override. True means that the filter dealt with the event itself, which holds for a
        // refusal too; whether the data is wanted is told by isAccepted().
        EXPECT_TRUE(static_cast<QObject&>(window).eventFilter(plane, &enter));
        // A refused enter ends the attempt, as Qt sends no drop to a widget that refused the drag.
        if (!enter.isAccepted())
            return false;
        // Copy, move and link are all offered, and the filter has to choose link: the point placed
        // refers to the snapshot, which stays in the list.
        EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
        QDropEvent event(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(static_cast<QObject&>(window).eventFilter(plane, &event));
        return event.isAccepted();
    };
    // mimeData() gives the caller a new object to own, hence the unique_ptr. The same object
    // serves several drops, so dropping must not use it up.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(3, 0)}));
    EXPECT_TRUE(drop(QPointF(12, 12), data.get()));
    EXPECT_TRUE(drop(QPointF(plane->width() - 12, plane->height() - 12), data.get()));
    // On top of an existing point: nothing more.
    EXPECT_TRUE(drop(QPointF(12, 12), data.get()));
    DocumentSnapshotInterpolationMesh& mesh = document().interpolationMesh();
    // The third drop was accepted like the first two, so it is this count that shows it added no
    // point.
    ASSERT_EQ(mesh.points().size(), 2u);
    for (const auto& point : mesh.points())
        EXPECT_EQ(point->snapshot().name(), "dropped");

    // Foreign data and an empty row are refused.
    QMimeData foreign;
    // The same type and the same bytes, but in a plain QMimeData that the list model did not make.
    // The content alone must therefore not be enough for the drop to be taken.
    foreign.setData(documentSnapshotIndexMimeType, data->data(documentSnapshotIndexMimeType));
    EXPECT_FALSE(drop(QPointF(60, 30), &foreign));
    // Slot 7 was never filled. The model still makes data for the row, and the refusal has to come
    // from the window. The position is away from both points, so that they cannot be the cause.
    std::unique_ptr<QMimeData> empty(model->mimeData({model->index(7, 0)}));
    EXPECT_FALSE(drop(QPointF(60, 30), empty.get()));
    EXPECT_EQ(mesh.points().size(), 2u);
}

TEST_F(MetasurfaceWindowTest, CtrlClickStoresSelectsAndPlacesANamedSnapshot)
{
    MetasurfaceWindow& window = open();
    window.newSnapshotNameLineEdit()->setText("Swell");
    MetasurfaceInterpolatorWidget* plane = window.interpolatorWidget();
    // The middle of the plane is on free ground, as the mesh has no points yet. The click has to
    // store, select and place in one go.
    QTest::mouseClick(plane, Qt::LeftButton, Qt::ControlModifier, QPoint(plane->width() / 2, plane->height() / 2));
    DocumentSnapshotCollection& collection = document().snapshotCollection();
    // Nothing was stored before, so the first free slot is 0. This is asserted because the lines
    // below use the snapshot there.
    ASSERT_TRUE(collection.indexHasSnapshot(0));
    EXPECT_EQ(collection.snapshotAt(0)->name(), "Swell");
    // The list and the plane must both point to the very object in the collection, not merely to
    // one with the same name.
    EXPECT_EQ(window.snapshotListAdapter()->currentSnapshot(), collection.snapshotAt(0));
    EXPECT_EQ(document().interpolationMesh().points().size(), 1u);
    EXPECT_EQ(plane->highlightedSnapshot(), collection.snapshotAt(0));
}

// The Help button shows the themed help picture, which must read as a
// picture beside the one-letter buttons: more of its square is inked than a
// bare question mark (about a fifth) would ink.
TEST_F(MetasurfaceWindowTest, TheHelpButtonShowsThePictureNotALetter)
{
    MetasurfaceWindow& window = open();
    // Looked up by object name, so the test depends on the name given to the button.
    auto* help = window.findChild<QToolButton*>(QStringLiteral("helpToolButton"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->toolButtonStyle(), Qt::ToolButtonIconOnly);
    ASSERT_FALSE(help->icon().isNull());
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        // Converted to a format with alpha, since the count below goes by opacity and not by
        // colour, which differs between the schemes.
        const QImage picture = help->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon may give a smaller pixmap than was asked for. The loops run to 16 in both
        // directions and would read outside such an image.
        ASSERT_EQ(picture.size(), QSize(16, 16));
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                inked += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
        // The square has 256 pixels, so more than half must be opaque. A bare question mark at
        // about a fifth would give some 51 and fail clearly.
        EXPECT_GT(inked, 128) << schemeName(scheme);
    }
    EXPECT_EQ(help->toolTip(), "Metasurface Help");
}

// Counts the collection's changes: each one makes the pseudo-contraption
// compile every snapshot afresh for the audio side.
struct CollectionChanges
{
    // Listens from construction to destruction, so count covers exactly the scope the object
    // stands in. It registers its own address, so it must not be copied, and the collection has to
    // outlive it.
    explicit CollectionChanges(DocumentSnapshotCollection& c) : collection(c)
    {
        collection.changedNotifier().addListener(this, &CollectionChanges::hear);
    }
    // Takes back the same pair of object and method that was added; otherwise the notifier would
    // go on calling an object that is gone.
    ~CollectionChanges() { collection.changedNotifier().removeListener(this, &CollectionChanges::hear); }
    void hear(const Notification<DocumentSnapshotCollection>&) { ++count; }

    DocumentSnapshotCollection& collection;
    int count = 0;
};

TEST_F(MetasurfaceWindowTest, SelectedParametersChangeInOneGo)
{
    // Four tones, each with its parameters, and snapshots to compile.
    VLPatch& patch = document().patch();
    // Made before the window is opened, so the parameters tree has to pick up contraptions that
    // are there already.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(
            dynamic_cast<TestGenSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen"))),
            nullptr);
    MetasurfaceWindow& window = open();
    DocumentSnapshotCollection& collection = document().snapshotCollection();
    // The target counts contraptions, not parameters: four tones give 4.
    ASSERT_EQ(collection.target().count(), 4);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(collection.storeNewSnapshot("s"), nullptr);

    QTreeView* tree = window.parametersTreeView();
    QAbstractItemModel* model = tree->model();
    // Expanding comes before selecting, because a tree view's selectAll() reaches only rows laid
    // out under expanded parents. With the tones collapsed no parameter row would be selected.
    tree->expandAll();
    tree->selectAll();
    int parameterRows = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        parameterRows += model->rowCount(model->index(row, 0));
    // More than four means that at least one tone has several parameters, so one change for the
    // whole selection differs from one for every row.
    ASSERT_GT(parameterRows, 4);
    // One index for each row, tones and parameters alike, which confirms that the expanded
    // children were selected too.
    ASSERT_EQ(tree->selectionModel()->selectedIndexes().size(), 4 + parameterRows);

    // True if every tone and every parameter below it has the given state. A tone that is partly
    // checked matches neither state used here, so half a change fails as well.
    const auto everyBox = [&](Qt::CheckState state) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex contraption = model->index(row, 0);
            if (contraption.data(Qt::CheckStateRole).toInt() != state)
                return false;
            for (int entry = 0; entry < model->rowCount(contraption); ++entry)
                if (model->index(entry, 0, contraption).data(Qt::CheckStateRole).toInt() != state)
                    return false;
        }
        return true;
    };
    // Finds an action of the tree by its visible text. Null when the text is not there, which the
    // assertions below catch before it is triggered.
    const auto action = [&](const QString& text) -> QAction* {
        for (QAction* a : tree->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    QAction* disable = action("Disable Selected Parameters");
    QAction* enable = action("Enable Selected Parameters");
    ASSERT_NE(disable, nullptr);
    ASSERT_NE(enable, nullptr);

    // One compile for the whole selection, not one a row: with thousands of
    // parameters and hundreds of snapshots a compile a row froze the program
    // for a minute.
    for (auto [what, state] : {std::pair{disable, Qt::Unchecked}, std::pair{enable, Qt::Checked}}) {
        // A new counter for each action, so both start from 0. Disabling goes first, which gives
        // enabling boxes to turn on again.
        CollectionChanges changes(collection);
        what->trigger();
        EXPECT_TRUE(everyBox(state)) << what->text().toStdString();
        EXPECT_EQ(changes.count, 1) << what->text().toStdString();
    }
    EXPECT_TRUE(document().isModified());
}

TEST_F(MetasurfaceWindowTest, Gallery)
{
    MetasurfaceWindow& window = open();
    window.resize(760, 360);
    DocumentSnapshotCollection& collection = document().snapshotCollection();
    DocumentSnapshotInterpolationMesh& mesh = document().interpolationMesh();
    // The positions are in the mesh's own coordinates, not in pixels, and spread the three
    // snapshots over the plane so that their colours blend between them.
    const struct
    {
        const char* name;
        Colour colour;
        double x, y;
    } snapshots[] = {{"Pads", {0.95f, 0.55f, 0.45f}, 0.15, 0.25},
                     {"Strings swell", {0.45f, 0.7f, 0.95f}, 0.8, 0.7},
                     {"Dry", {0.55f, 0.9f, 0.5f}, 0.45, 0.9}};
    for (const auto& s : snapshots) {
        DocumentSnapshot* snapshot = collection.storeNewSnapshot(s.name);
        snapshot->setColour(s.colour);
        mesh.placeSnapshotAt(*snapshot, s.x, s.y);
    }
    // Slot 1 is "Strings swell": the collection was empty, so the three went into slots 0 to 2 in
    // the order of the table.
    window.snapshotListAdapter()->setCurrentSnapshot(collection.snapshotAt(1));
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/metasurface");
    QDir().mkpath(folder);
    // Looks at every second pixel in both directions, a quarter of the picture, which is plenty
    // for a lower bound. RGB32 has no transparency, so differing alpha cannot pass for differing
    // colours.
    const auto colourCount = [](const QImage& picture) {
        const QImage image = picture.convertToFormat(QImage::Format_RGB32);
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        return colours.size();
    };
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        // Lets the window take in the new scheme before it is grabbed.
        QCoreApplication::processEvents();
        const QImage picture = window.grab().toImage();
        EXPECT_EQ(picture.size(), window.size());
        // The blended field alone brings many colours.
        EXPECT_GT(colourCount(picture), 200u);
        // The scheme's name is part of the file name, so the second round does not overwrite the
        // first one's pictures.
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/window-") + QLatin1String(schemeName(scheme)) +
                                 QStringLiteral(".png")));

        window.fullScreenAction()->trigger();
        // Fetched in each round, because leaving full screen at the end of the round before ended
        // that plane.
        MetasurfaceInterpolatorWidget* plane = window.fullscreenInterpolatorWidget();
        ASSERT_NE(plane, nullptr);
        QCoreApplication::processEvents();
        const QImage full = plane->grab().toImage();
        EXPECT_GT(colourCount(full), 200u);
        EXPECT_TRUE(full.save(folder + QStringLiteral("/fullscreen-") + QLatin1String(schemeName(scheme)) +
                              QStringLiteral(".png")));
        // The next round grabs the window, which full screen hides, so the mode has to be left
        // first.
        QTest::keyClick(plane, Qt::Key_Escape);
        EXPECT_EQ(window.fullscreenInterpolatorWidget(), nullptr);
    }
}

} // namespace
