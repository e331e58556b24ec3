// The visibility managers and the notes window on the real application, its
// document and the main window's View actions; documents written by the
// document itself and checked with xmllint; the settings read back by Python.
#include "Qt/MainWindow/MainWindowFixture.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/XmlParser.h"
#include "Portable/XML/XmlReading.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/ToolWindows/NotesWindow.h"
#include "Qt/ToolWindows/ToolWindowBindings.h"
#include "Qt/ToolWindows/WidgetVisibilityManager.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ChildProcess.h"
#include "Support/ScratchFolder.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include <fstream>
#include <set>
#include <sstream>

namespace {

PortableFilePath nativePath(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

InstancePtr<DOM::Document> parseXmlText(const std::string& text)
{
    const InstancePtr<DOM::Document> document = BasicDOMImplementation::instance()->createDocument("", "", "");
    XmlParser::parseText(document, text);
    return document;
}

// Has xmllint read a saved file, so the document's output is judged by a parser other than the one
// that loads it. Expression and file name stand in single quotes for the shell and must hold none
// themselves. Error output is merged in, so a failed lookup shows its message in the comparison.
std::string xpath(const std::string& file, const std::string& expression)
{
    std::string out = testsupport::commandOutput("xmllint --xpath '" + expression + "' '" + file + "' 2>&1");
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class ToolWindowsTest : public MainWindowFixture
{
protected:
    // Registration comes before the application starts, and both before a test calls makeWindow(),
    // whose window then carries the adapters that notesManager() looks for.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        registerToolWindows();
        startApplication();
    }

    VLDocument& document() { return *VLDocument::singleton(); }

    // Walks the adapters among the main window's children and picks the one whose manager is of
    // the notes type. It goes through window_, so a test calls makeWindow() first; null means no
    // such adapter was found.
    NotesWindowVisibilityManager* notesManager()
    {
        for (auto* adapter : window_->findChildren<ActionToggledWidgetVisibilityAdapter*>())
            if (auto* notes = dynamic_cast<NotesWindowVisibilityManager*>(adapter->manager()))
                return notes;
        return nullptr;
    }

    // Null while the window is hidden. A later show can create another object, so tests fetch it
    // again after hiding or loading.
    QWidget* notesWindow() { return notesManager() != nullptr ? notesManager()->widget() : nullptr; }

    // A failed ASSERT leaves just this helper, not the test that called it, so the checks after
    // the call still run.
    void saveTo(const std::string& path)
    {
        document().setFilePath(nativePath(path));
        ASSERT_TRUE(document().save());
    }

    void load(const std::string& path)
    {
        bool discarded = false;
        ASSERT_TRUE(document().load(nativePath(path), discarded));
        QCoreApplication::processEvents();
    }

    testsupport::ScratchFolder files_{"toolwindows"};
};

TEST_F(ToolWindowsTest, AnOpenNotesWindowIsSavedWithItsRectangleAndComesBackThere)
{
    VLMainWindow& window = makeWindow();
    QAction* view = window.actions().viewNotes;
    ASSERT_TRUE(view->isEnabled());
    view->setChecked(true);
    ASSERT_NE(notesWindow(), nullptr);
    EXPECT_TRUE(notesWindow()->isVisible());
    notesWindow()->setGeometry(40, 50, 260, 140);
    QCoreApplication::processEvents();
    // Taken from the frame, since setGeometry() places the inner area: under a title bar 20 pixels
    // high the frame would start at top 30, not 50. The events run first so that the window
    // system's decoration is counted.
    const QRect frame = notesWindow()->frameGeometry();

    const std::string path = files_.path() + "/notes.vlh";
    saveTo(path);
    const std::string notes = "/velmora-document/application-view/notes";
    EXPECT_EQ(xpath(path, "string(" + notes + "/@visible)"), "1");
    EXPECT_EQ(xpath(path, "string(" + notes + "/@left)"), std::to_string(frame.left()));
    EXPECT_EQ(xpath(path, "string(" + notes + "/@top)"), std::to_string(frame.top()));
    EXPECT_EQ(xpath(path, "string(" + notes + "/@width)"), std::to_string(frame.width()));
    EXPECT_EQ(xpath(path, "string(" + notes + "/@height)"), std::to_string(frame.height()));

    // Closed before the load, so the window found afterwards can only have been opened by it, from
    // the stored visibility.
    view->setChecked(false);
    EXPECT_EQ(notesWindow(), nullptr);
    load(path);
    ASSERT_NE(notesWindow(), nullptr);
    EXPECT_TRUE(view->isChecked());
    EXPECT_EQ(notesWindow()->frameGeometry(), frame);
}

TEST_F(ToolWindowsTest, ClosingTheNotesWindowByItsTitleBarUnchecksAndMarksModified)
{
    VLMainWindow& window = makeWindow();
    QAction* view = window.actions().viewNotes;
    view->setChecked(true);
    ASSERT_NE(notesWindow(), nullptr);
    document().clearModified();
    QPointer<QWidget> notes = notesWindow();
    notes->close();
    // The deletion is deferred, and no event loop runs here to carry it out, so pending events of
    // that type are sent by hand before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->isChecked());
    EXPECT_EQ(notesWindow(), nullptr);
    EXPECT_TRUE(notes.isNull());
    EXPECT_TRUE(document().isModified());
}

// What reading the document's element does to a shown and a hidden window.
TEST_F(ToolWindowsTest, ReadingTheElementShowsHidesOrLeavesTheWindow)
{
    struct Case
    {
        const char* name;
        bool shownBefore;
        const char* element; // inside "application-view"; empty: none
        bool shownAfter;
        QRect rectAfter;     // null: the rectangle from before
    };
    // QRect(1, 1, 1, 1) is a marker for the default placement, which depends on where the main
    // window stands and so cannot be a constant. A width of 0, a height of 40000 or a left of
    // -40000 spoils the whole rectangle: the three good numbers beside it are dropped as well.
    const Case cases[] = {
        {"no element, shown", true, "", true, QRect()},
        {"no element, hidden", false, "", false, QRect()},
        {"visible 0 hides", true, "<notes visible=\"0\" left=\"30\" top=\"40\" width=\"200\" height=\"100\"/>",
         false, QRect(30, 40, 200, 100)},
        {"visible 1 shows", false, "<notes visible=\"1\" left=\"30\" top=\"40\" width=\"200\" height=\"100\"/>",
         true, QRect(30, 40, 200, 100)},
        {"no visible keeps shown", true, "<notes left=\"30\" top=\"40\" width=\"200\" height=\"100\"/>", true,
         QRect(30, 40, 200, 100)},
        {"zero width gives the default", false, "<notes visible=\"0\" left=\"30\" top=\"40\" width=\"0\" height=\"100\"/>",
         false, QRect(1, 1, 1, 1)},
        {"huge height gives the default", false,
         "<notes visible=\"0\" left=\"30\" top=\"40\" width=\"200\" height=\"40000\"/>", false, QRect(1, 1, 1, 1)},
        {"far position gives the default", false,
         "<notes visible=\"0\" left=\"-40000\" top=\"40\" width=\"200\" height=\"100\"/>", false, QRect(1, 1, 1, 1)},
    };
    VLMainWindow& window = makeWindow();
    QAction* view = window.actions().viewNotes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setChecked(c.shownBefore);
        ASSERT_EQ(notesManager()->isWidgetShown(), c.shownBefore);
        // A shown window is where the user left it; a hidden one where the
        // manager remembers it.
        const auto placement = [this] {
            return notesManager()->isWidgetShown() ? notesWindow()->frameGeometry() : notesManager()->rect();
        };
        // One manager serves the whole table, so a hidden window still has the rectangle left by
        // the case before. It is therefore measured here and not assumed.
        const QRect before = placement();
        const std::string text = std::string("<velmora-document><application-view>") + c.element +
                                 "</application-view></velmora-document>";
        const InstancePtr<DOM::Document> dom = parseXmlText(text);
        ASSERT_TRUE(dom);
        // In the first two cases the document has no such element, and readXml() is called all the
        // same: it must then leave visibility and rectangle alone.
        const InstancePtr<DOM::Element> element = findDescendantElement(dom->getDocumentElement(), "notes");
        notesManager()->readXml(element);
        EXPECT_EQ(notesManager()->isWidgetShown(), c.shownAfter);
        // The change came from the manager's side this time, and the check mark must have followed
        // it.
        EXPECT_EQ(view->isChecked(), c.shownAfter);
        if (c.rectAfter.isNull())
            EXPECT_EQ(placement(), before);
        else if (c.rectAfter == QRect(1, 1, 1, 1))
            EXPECT_EQ(notesManager()->rect(), notesManager()->defaultPlacement());
        else
            EXPECT_EQ(notesManager()->rect(), c.rectAfter);
        view->setChecked(false);
    }
}

// A manager over a plain tool window, to see the default placements of the
// alignments the notes window does not use.
class PlainToolWindowManager : public DocumentPersistentWidgetVisibilityManager
{
public:
    // The base takes the width before the reference widget and the height after it: the window is
    // 120 by 80.
    PlainToolWindowManager(int alignment, QWidget* reference)
        : DocumentPersistentWidgetVisibilityManager(alignment, 120, reference, 80)
    {
    }
    QWidget* createWidget(QWidget* parent) override
    {
        auto* widget = new QWidget(parent, Qt::Tool);
        widget->setAttribute(Qt::WA_DeleteOnClose);
        return widget;
    }
    const char* elementName() const override { return "plain"; }
};

TEST_F(ToolWindowsTest, DefaultPlacementsFollowTheAlignment)
{
    QWidget reference;
    reference.setGeometry(100, 200, 1000, 600);
    reference.show();
    QCoreApplication::processEvents();
    const QRect frame = reference.frameGeometry();
    // The offsets count from the corner of the inner area, although the sizes come from the frame.
    const QPoint origin = reference.mapToGlobal(QPoint(0, 0));
    // QRect::right() is left + width - 1. If the frame adds nothing to the 1000 by 600 area, this
    // is 1099 - 120 - 100 - 4 = 875: the window covers 875 to 994 and leaves 5 pixels free, as on
    // the left. The bottom is likewise 799 - 200 - 80 - 4 = 515.
    const int right = frame.right() - 120 - frame.left() - 4;
    const int bottom = frame.bottom() - frame.top() - 80 - 4;
    const int centreX = frame.width() / 2 - 60;
    const int centreY = frame.height() / 2 - 40;
    struct Case
    {
        int alignment;
        int x;
        int y;
    };
    // The mixed cases fix the precedence: right wins over horizontal centre, and bottom over
    // vertical centre. A direction for which no flag is given falls back to 5, so AlignRight with
    // AlignHCenter sits at the top.
    const Case cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, 5, 5},
        {Qt::AlignRight | Qt::AlignTop, right, 5},
        {Qt::AlignHCenter | Qt::AlignTop, centreX, 5},
        {Qt::AlignRight | Qt::AlignHCenter, right, 5},
        {Qt::AlignLeft | Qt::AlignBottom, 5, bottom},
        {Qt::AlignLeft | Qt::AlignVCenter, 5, centreY},
        {Qt::AlignBottom | Qt::AlignVCenter, 5, bottom},
        {Qt::AlignCenter, centreX, centreY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        const PlainToolWindowManager manager(c.alignment, &reference);
        EXPECT_EQ(manager.defaultPlacement(), QRect(origin + QPoint(c.x, c.y), QSize(120, 80)));
        // With nothing remembered yet, rect() answers with the default placement.
        EXPECT_EQ(manager.rect(), manager.defaultPlacement());
    }
}

// A persistent manager over a plain window, the way the document switcher's
// keeps its placement.
class PlainPersistentManager : public PersistentWidgetVisibilityManager
{
public:
    PlainPersistentManager() : PersistentWidgetVisibilityManager("PlainToolWindow") {}
    QWidget* createWidget(QWidget* parent) override
    {
        auto* widget = new QWidget(parent, Qt::Tool);
        widget->setAttribute(Qt::WA_DeleteOnClose);
        // This size shows up again when no stored placement is applied to the window.
        widget->resize(220, 130);
        return widget;
    }
};

TEST_F(ToolWindowsTest, APersistentManagerWritesOnlyOnceItKnowsARectangle)
{
    // The order counts: checks below take index 0 as the left edge and index 4 as the visibility.
    const std::vector<std::string> names = {"Left", "Top", "Width", "Height", "Visible"};
    const std::vector<std::string> absent(5, "<absent>");
    QAction action;
    action.setCheckable(true);
    auto* manager = new PlainPersistentManager;
    auto* adapter = new ActionToggledWidgetVisibilityAdapter(manager, nullptr, &action);

    action.setChecked(true);
    ASSERT_NE(manager->widget(), nullptr);
    // On the very first show no rectangle is known, so not even the visibility is stored.
    EXPECT_EQ(stored("PlainToolWindow", names), absent);
    manager->widget()->move(60, 70);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored("PlainToolWindow", names), absent);

    action.setChecked(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(manager->widget(), nullptr);
    const QRect hidden = manager->rect();
    EXPECT_EQ(stored("PlainToolWindow", names),
              (std::vector<std::string>{std::to_string(hidden.left()), std::to_string(hidden.top()),
                                        std::to_string(hidden.width()), std::to_string(hidden.height()), "0"}));

    action.setChecked(true);
    ASSERT_NE(manager->widget(), nullptr);
    manager->widget()->move(90, 95);
    QCoreApplication::processEvents();
    // The rectangle is known since the hide, so showing the window again stores visibility 1 at
    // once. The left edge is still the one from the hide, although the window has since moved to
    // 90.
    const std::vector<std::string> shown = stored("PlainToolWindow", names);
    EXPECT_EQ(shown.at(4), "1");
    EXPECT_EQ(shown.at(0), std::to_string(hidden.left())) << "a move writes nothing";

    // Read while the window still exists. Destroying the adapter stores this last place and keeps
    // the visibility at 1, because a shutdown is not a hide.
    const QRect last = manager->widget()->frameGeometry();
    delete adapter; // the shutdown
    EXPECT_EQ(stored("PlainToolWindow", names),
              (std::vector<std::string>{std::to_string(last.left()), std::to_string(last.top()),
                                        std::to_string(last.width()), std::to_string(last.height()), "1"}));

    // The next run shows it again from the settings alone.
    QAction next;
    next.setCheckable(true);
    auto* again = new PlainPersistentManager;
    // Constructing the adapter is enough: it reads the section, checks the action and opens the
    // window.
    ActionToggledWidgetVisibilityAdapter nextAdapter(again, nullptr, &next);
    EXPECT_TRUE(next.isChecked());
    ASSERT_NE(again->widget(), nullptr);
    EXPECT_EQ(again->rect(), last);
}

// The settings file can be edited by hand: a placement the window system
// cannot take is no placement, and the window opens where it would without.
TEST_F(ToolWindowsTest, APersistentManagerTakesNoImplausiblePlacementFromTheSettings)
{
    struct Case
    {
        int32_t left;
        int32_t top;
        int32_t width;
        int32_t height;
    };
    // One value in each case is out of range: the width, the height, the left edge, then the top.
    const Case cases[] = {
        {30, 40, 40000, 100}, {30, 40, 200, -5}, {-40000, 40, 200, 100}, {30, 2147483647, 200, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.top) + " " + std::to_string(c.width) + " " +
                     std::to_string(c.height));
        // Written before the adapter is constructed, since that is when the section is read.
        // Setting the five keys anew also replaces what the adapter of the case before may have
        // stored when it went away with its window shown.
        writeSection("PlainToolWindow", [&](PersistentSettingsStore& store) {
            store.writeInt("Left", c.left);
            store.writeInt("Top", c.top);
            store.writeInt("Width", c.width);
            store.writeInt("Height", c.height);
            store.writeBool("Visible", true);
        });
        QAction action;
        action.setCheckable(true);
        auto* manager = new PlainPersistentManager;
        ActionToggledWidgetVisibilityAdapter adapter(manager, nullptr, &action);
        EXPECT_TRUE(action.isChecked());
        // A null rectangle means that nothing is remembered; this kind of manager offers no
        // default placement in its stead. The stored visibility still counts, so the window opens,
        // at the size createWidget() gave it.
        EXPECT_TRUE(manager->rect().isNull());
        ASSERT_NE(manager->widget(), nullptr);
        EXPECT_EQ(manager->widget()->size(), QSize(220, 130));
    }
}

TEST_F(ToolWindowsTest, NotesOfThreeLinesWithAnEmptyMiddleReadBackEqual)
{
    VLMainWindow& window = makeWindow();
    QAction* view = window.actions().viewNotes;
    view->setChecked(true);
    auto* notes = qobject_cast<NotesWindow*>(notesWindow());
    ASSERT_NE(notes, nullptr);
    const QString text = QStringLiteral("first line \u00e9\n\nthird <&> line");
    notes->textEdit()->setPlainText(text);
    const std::string path = files_.path() + "/three.vlh";
    saveTo(path);
    EXPECT_EQ(xpath(path, "count(//notes/para)"), "3");
    // string() is empty for a missing node too; it is the count above that proves the empty
    // paragraph was written.
    EXPECT_EQ(xpath(path, "string(//notes/para[2])"), "");
    EXPECT_EQ(xpath(path, "string(//notes/@encoding)"), "UTF-8");

    view->setChecked(false);
    document().clear();
    EXPECT_TRUE(notesManager()->text().isEmpty());
    load(path);
    EXPECT_EQ(notesManager()->text(), text);
    // The file was saved with the window open, so the load has opened a new one; the earlier
    // pointer must not be used any more.
    notes = qobject_cast<NotesWindow*>(notesWindow());
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->textEdit()->toPlainText(), text);
}

// Non-breaking spaces keep a number with its unit ("10 kHz") and French
// punctuation with its word; they are the user's text, whether the window
// was open when the document was saved or not.
TEST_F(ToolWindowsTest, NotesKeepTheirNonBreakingSpacesThroughTheOpenWindow)
{
    VLMainWindow& window = makeWindow();
    QAction* view = window.actions().viewNotes;
    // The last line is nothing but a non-breaking space, so trimming or treating it as blank would
    // show in the comparison.
    const QString text = QStringLiteral("cutoff 10\u00a0kHz\n\u00abmerci\u00a0!\u00bb\n\u00a0");
    const std::string path = files_.path() + "/nbsp.vlh";
    view->setChecked(true);
    auto* notes = qobject_cast<NotesWindow*>(notesWindow());
    ASSERT_NE(notes, nullptr);
    notes->textEdit()->setPlainText(text);
    saveTo(path);
    EXPECT_EQ(xpath(path, "count(//notes/para)"), "3");
    EXPECT_EQ(xpath(path, "string(//notes/para[1])"), "cutoff 10\u00a0kHz");

    view->setChecked(false);
    document().clear();
    load(path);
    // Compared with the manager's text and not with toPlainText(), which turns U+00A0 into an
    // ordinary space.
    EXPECT_EQ(notesManager()->text(), text);
    // Shown again and saved without a keystroke, the text stays as it was.
    view->setChecked(true);
    saveTo(path);
    view->setChecked(false);
    document().clear();
    load(path);
    EXPECT_EQ(notesManager()->text(), text);

    // A line break typed with Shift+Return is still a line of its own.
    view->setChecked(true);
    notes = qobject_cast<NotesWindow*>(notesWindow());
    ASSERT_NE(notes, nullptr);
    // U+2028 is the character QTextEdit inserts for such a break. It starts no new block in the
    // editor, yet it must split the text into two para elements in the file.
    notes->textEdit()->setPlainText(QStringLiteral("one\u2028two"));
    saveTo(path);
    EXPECT_EQ(xpath(path, "count(//notes/para)"), "2");
    EXPECT_EQ(xpath(path, "string(//notes/para[2])"), "two");
}

TEST_F(ToolWindowsTest, NotesWithoutAnEncodingAreLatin1)
{
    // The window is not used directly, but notesManager() searches in it.
    makeWindow();
    const InstancePtr<DOM::Document> dom = parseXmlText("<notes visible=\"0\"><para>x</para><para>y</para></notes>");
    ASSERT_TRUE(dom);
    // The byte a document of an older version holds for "é"; the parser
    // alone refuses it, so it is put into the tree directly.
    InstancePtr<DOM::Element> root = dom->getDocumentElement();
    const InstancePtr<DOM::Element> first = findDescendantElement(root, "para");
    // Without the encoding attribute each byte is one character, so E9 becomes U+00E9. In UTF-8
    // this byte alone would be malformed.
    first->getFirstChild()->setNodeValue(std::string("caf\xE9"));
    notesManager()->readXml(root);
    EXPECT_EQ(notesManager()->text(), QStringLiteral("caf\u00e9\ny"));
    // Now the two bytes C3 A9 are one character. Read as Latin-1 they would give two, so the same
    // expected text proves that the attribute is heeded.
    root->setAttribute("encoding", "UTF-8");
    first->getFirstChild()->setNodeValue(std::string("caf\xC3\xA9"));
    notesManager()->readXml(root);
    EXPECT_EQ(notesManager()->text(), QStringLiteral("caf\u00e9\ny"));
}

TEST_F(ToolWindowsTest, TypingMarksModifiedAndClearingEmptiesAndCloses)
{
    VLMainWindow& window = makeWindow();
    QAction* view = window.actions().viewNotes;
    view->setChecked(true);
    auto* notes = qobject_cast<NotesWindow*>(notesWindow());
    ASSERT_NE(notes, nullptr);
    document().clearModified();
    QTest::keyClicks(notes->textEdit(), QStringLiteral("hi"));
    EXPECT_TRUE(document().isModified());

    // Clearing takes back the whole state of the notes: window, check mark, text and remembered
    // rectangle.
    document().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(notesWindow(), nullptr);
    EXPECT_FALSE(view->isChecked());
    EXPECT_TRUE(notesManager()->text().isEmpty());
    EXPECT_EQ(notesManager()->rect(), notesManager()->defaultPlacement());
}

TEST_F(ToolWindowsTest, NotesGallery)
{
    VLMainWindow& window = makeWindow();
    window.actions().viewNotes->setChecked(true);
    auto* notes = qobject_cast<NotesWindow*>(notesWindow());
    ASSERT_NE(notes, nullptr);
    notes->textEdit()->setPlainText(QStringLiteral("Intro: pads only\n\nBar 17: open the filter\nEnd on the low E"));
    // VELMORA_GALLERY_DIR has to be a string literal, because it is joined with its neighbour at
    // compile time.
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/tool-windows");
    QDir().mkpath(folder);
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        QCoreApplication::processEvents();
        const QImage picture = notes->grab().toImage();
        // This holds at a device pixel ratio of 1, since grab() enlarges its pixmap by that ratio.
        EXPECT_EQ(picture.size(), notes->size());
        // The text is drawn: the first lines hold more than the background
        // and one frame colour.
        const QImage top = picture.copy(0, 0, picture.width(), 40).convertToFormat(QImage::Format_RGB32);
        std::set<QRgb> colours;
        for (int y = 0; y < top.height(); ++y)
            for (int x = 0; x < top.width(); ++x)
                colours.insert(top.pixel(x, y));
        EXPECT_GT(colours.size(), 4u);
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/notes-") + QLatin1String(schemeName(scheme)) +
                                 QStringLiteral(".png")));
    }
}

} // namespace
