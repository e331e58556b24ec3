// A node's name label as the user edits it: keys, pastes, Return, Escape,
// clicks away and the label's own menu, typed into a real view of a scene
// wired to a real document's patch model. Refusals come as message boxes
// answered through the program's facade.

#include "PatcherTestSupport.h"

#include "Qt/Patcher/PatcherNodeTextItem.h"

#include "Support/ScratchFolder.h"
#include "Support/XvfbServerNumber.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace patchertest {
namespace {

const QString RULES =
    QStringLiteral("Names may only contain letters (a-z, A-Z), numbers (0-9), and underscores (_).");

class PatcherNodeLabelTest : public PatcherDocumentFixture
{
protected:
    PatcherNodeLabelTest() : view_(&scene_)
    {
        previousFont_ = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        view_.resize(600, 400);
        view_.setSceneRect(-50, -50, 550, 350);
        view_.show();
        view_.activateWindow();
    }
    ~PatcherNodeLabelTest() override
    {
        QToolTip::hideText();
        QApplication::setFont(previousFont_);
    }
    void SetUp() override
    {
        ASSERT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view_));
        a_ = make("PtBox11", 0, 0);
        b_ = make("PtBox22", 0, 120);
        ASSERT_NE(node(a_), nullptr);
        label_ = node(a_)->label();
    }

    // Rename mode on a's label, the whole name selected.
    void beginRename()
    {
        node(a_)->beginRename();
        ASSERT_TRUE(label_->isEditable());
        ASSERT_TRUE(label_->hasFocus());
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(&view_, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(&view_, &release);
    }
    // The cursor to the end of the name, nothing selected.
    void toEnd() { key(Qt::Key_End); }
    void clickAway() { QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, view_.mapFromScene(400, 250)); }
    bool rulesTipShown() { return QToolTip::isVisible() && QToolTip::text() == RULES; }
    QPoint labelPoint() { return view_.mapFromScene(label_->mapToScene(label_->boundingRect().center())); }
    void contextMenuOnLabel()
    {
        const QPoint at = labelPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view_.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view_.viewport(), &event);
    }
    // While the label's menu runs: records its entries' states, then picks
    // the entry named choice (none: the menu is closed with Escape).
    void answerMenu(const QString& choice)
    {
        QTimer::singleShot(0, [this, choice] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                ADD_FAILURE() << "no menu";
                return;
            }
            menuOpenEditable_ = label_->isEditable();
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    menuEntries_[action->text()] = {action->isEnabled(), action->shortcut().toString()};
            for (QAction* action : menu->actions())
                if (action->text() == choice) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    return;
                }
            menu->hide();
        });
    }

    struct Entry
    {
        bool enabled = false;
        QString shortcut;
        bool operator==(const Entry&) const = default;
    };

    QFont previousFont_;
    QGraphicsView view_;
    SignalProcessor* a_ = nullptr;
    SignalProcessor* b_ = nullptr;
    PatcherNodeTextItem* label_ = nullptr;
    std::map<QString, Entry> menuEntries_;
    bool menuOpenEditable_ = false;
};

TEST_F(PatcherNodeLabelTest, OnlyNameCharactersAreTypedAndTheRestShowTheRules)
{
    struct Case
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString after;
        bool tip;
    };
    const Case table[] = {
        {"letter", Qt::Key_X, Qt::NoModifier, "x", "PtBox11_1x", false},
        {"digit", Qt::Key_7, Qt::NoModifier, "7", "PtBox11_17", false},
        {"underscore", Qt::Key_Underscore, Qt::ShiftModifier, "_", "PtBox11_1_", false},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "PtBox11_", false},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", "PtBox11_1", true},
        {"punctuation", Qt::Key_NumberSign, Qt::ShiftModifier, "#", "PtBox11_1", true},
        {"undo", Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1a)), "PtBox11_1", true},
        {"accented letter", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xe9)), "PtBox11_1", true},
        {"letter beyond Latin-1", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0416)), "PtBox11_1", true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        QToolTip::hideText();
        beginRename();
        toEnd();
        key(c.key, c.modifiers, c.text);
        EXPECT_EQ(label_->toPlainText(), c.after);
        EXPECT_EQ(rulesTipShown(), c.tip);
        key(Qt::Key_Escape);
        EXPECT_EQ(label_->toPlainText(), "PtBox11_1");
    }
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(history().undoStackSize(), 0u);
}

TEST_F(PatcherNodeLabelTest, APasteKeepsNameCharactersTurnsSpacesIntoUnderscoresAndStopsAtTheFirstOther)
{
    struct Case
    {
        const char* clipboard;
        bool selectAll;
        const char* after;
    };
    const Case table[] = {
        {"my delay #2", true, "my_delay_"},
        {"my delay #2", false, "PtBox11_1my_delay_"},
        {"#2 delay", false, "PtBox11_1"},
        {"", false, "PtBox11_1"},
        {"ab\xe2\x82\xac" "cd", false, "PtBox11_1ab"},
        {"two\nlines", false, "PtBox11_1two"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.clipboard);
        // Through Ctrl+V, then through the label's own operation.
        for (bool byKey : {true, false}) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
            beginRename();
            if (!c.selectAll)
                toEnd();
            if (byKey)
                key(Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
            else
                label_->pasteName();
            EXPECT_EQ(label_->toPlainText().toStdString(), c.after) << (byKey ? "key" : "operation");
            key(Qt::Key_Escape);
        }
    }
}

TEST_F(PatcherNodeLabelTest, ReturnRenamesOrKeepsTheEditorOpenOnARefusedName)
{
    // A name in use: the box, then the editor stays with the text selected.
    beginRename();
    toEnd();
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Backspace, {}, "\b");
    key(Qt::Key_2, {}, "2");
    key(Qt::Key_2, {}, "2");
    key(Qt::Key_Underscore, Qt::ShiftModifier, "_");
    key(Qt::Key_1, {}, "1");
    ASSERT_EQ(label_->toPlainText(), "PtBox22_1");
    key(Qt::Key_Return, {}, "\r");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text.toStdString(), VLPatchModel::kNameExistsText);
    EXPECT_TRUE(label_->isEditable());
    EXPECT_TRUE(label_->hasFocus());
    EXPECT_EQ(label_->textCursor().selectedText(), "PtBox22_1");
    EXPECT_EQ(a_->name(), "PtBox11_1");

    // Clicking elsewhere asks once more, is refused again, and the old name
    // comes back.
    clickAway();
    EXPECT_FALSE(label_->isEditable());
    EXPECT_EQ(label_->toPlainText(), "PtBox11_1");
    EXPECT_EQ(a_->name(), "PtBox11_1");
    EXPECT_EQ(history().undoStackSize(), 0u);

    // A free name: renamed as one undoable edit, the editor closed.
    shown_.clear();
    beginRename();
    key(Qt::Key_L, {}, "L");
    key(Qt::Key_Enter, Qt::KeypadModifier, "\r");
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(a_->name(), "L");
    EXPECT_EQ(label_->toPlainText(), "L");
    EXPECT_FALSE(label_->isEditable());
    EXPECT_EQ(history().undoVerbName(), "Rename");
    EXPECT_EQ(history().undoStackSize(), 1u);
}

// A real box takes the focus while it is shown, and the label gets it back
// only after the refused commit has ended: the name to go back to is still
// the one from before the edit, for a click away as for Escape.
TEST_F(PatcherNodeLabelTest, TheFocusComingBackFromTheBoxKeepsTheNameBeforeTheEdit)
{
    VLMessageBox::ScopedAnswerer boxTakesTheFocus{[this](const VLMessageBox::Request& request) {
        shown_.push_back({request.title, request.text});
        view_.clearFocus();
        return QMessageBox::Ok;
    }};
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "click away");
        shown_.clear();
        view_.setFocus();
        beginRename();
        key(Qt::Key_Delete, {}, "\x7f");
        for (const char c : std::string("PtBox22_1"))
            key(Qt::Key_A, c == '_' ? Qt::ShiftModifier : Qt::NoModifier, QString(QChar::fromLatin1(c)));
        ASSERT_EQ(label_->toPlainText(), "PtBox22_1");
        key(Qt::Key_Return, {}, "\r");
        ASSERT_EQ(shown_.size(), 1u);
        view_.setFocus();
        ASSERT_TRUE(label_->hasFocus());
        if (escape)
            key(Qt::Key_Escape, {}, "\x1b");
        else
            clickAway();
        EXPECT_FALSE(label_->isEditable());
        EXPECT_EQ(label_->toPlainText(), "PtBox11_1");
        EXPECT_EQ(a_->name(), "PtBox11_1");
        EXPECT_EQ(history().undoStackSize(), 0u);
    }
}

TEST_F(PatcherNodeLabelTest, EscapeAndAnEmptyNameBringTheOldNameBackWithoutAnEdit)
{
    beginRename();
    key(Qt::Key_Q, {}, "q");
    ASSERT_EQ(label_->toPlainText(), "q");
    key(Qt::Key_Escape);
    EXPECT_EQ(label_->toPlainText(), "PtBox11_1");
    EXPECT_FALSE(label_->isEditable());
    EXPECT_FALSE(label_->hasFocus());

    // All text deleted, then a click elsewhere: the model is not asked (an
    // empty name would show its box).
    beginRename();
    key(Qt::Key_Delete, {}, QString(QChar(0x7f)));
    ASSERT_EQ(label_->toPlainText(), "");
    clickAway();
    EXPECT_EQ(label_->toPlainText(), "PtBox11_1");
    EXPECT_FALSE(label_->isEditable());

    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_EQ(a_->name(), "PtBox11_1");
}

TEST_F(PatcherNodeLabelTest, TheLabelsMenuCutsLikeCtrlXAndOpeningItCommitsNothing)
{
    beginRename();
    toEnd();
    // "_1" selected.
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_EQ(label_->textCursor().selectedText(), "_1");
    QGuiApplication::clipboard()->setText("kept");

    answerMenu(QString());
    contextMenuOnLabel();
    EXPECT_TRUE(menuOpenEditable_);
    const std::map<QString, Entry> expected = {
        {"Cut", {true, "Ctrl+X"}},
        {"Copy", {true, "Ctrl+C"}},
        {"Paste", {true, "Ctrl+V"}},
        {"Select All", {true, "Ctrl+A"}},
    };
    EXPECT_EQ(menuEntries_, expected);
    // Closed without a choice: still editing, selection and text as before,
    // nothing renamed.
    EXPECT_TRUE(label_->isEditable());
    EXPECT_EQ(label_->toPlainText(), "PtBox11_1");
    EXPECT_EQ(label_->textCursor().selectedText(), "_1");
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_TRUE(panel_.calls.empty());

    answerMenu("Cut");
    contextMenuOnLabel();
    EXPECT_EQ(label_->toPlainText(), "PtBox11");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "_1");
    EXPECT_TRUE(label_->isEditable());
    EXPECT_EQ(history().undoStackSize(), 0u);

    // Nothing selected and an empty clipboard: only Select All is offered.
    QGuiApplication::clipboard()->clear();
    answerMenu("Select All");
    contextMenuOnLabel();
    EXPECT_EQ(menuEntries_["Cut"].enabled, false);
    EXPECT_EQ(menuEntries_["Copy"].enabled, false);
    EXPECT_EQ(menuEntries_["Paste"].enabled, false);
    EXPECT_EQ(label_->textCursor().selectedText(), "PtBox11");

    // The same cut by key.
    key(Qt::Key_X, Qt::ControlModifier, QString(QChar(0x18)));
    EXPECT_EQ(label_->toPlainText(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "PtBox11");
}

TEST_F(PatcherNodeLabelTest, AnIdleLabelLeavesItsMenuToTheNodeAndAPlaceholdersLabelNeverEdits)
{
    contextMenuOnLabel();
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"node-menu"}));
    EXPECT_EQ(panel_.lastNode.viewNode, node(a_));

    PatcherNode* copy = scene_.createNode(200, 0, "PtBox11_1", 1, 1, 0, 0, nullptr);
    copy->show();
    copy->beginRename();
    EXPECT_FALSE(copy->label()->isEditable());
    EXPECT_FALSE(copy->label()->hasFocus());
    key(Qt::Key_X, {}, "x");
    EXPECT_EQ(copy->labelText(), "PtBox11_1");
    copy->setState(PatcherNode::NodePlaceholder);
    copy->beginRename();
    EXPECT_FALSE(copy->label()->isEditable());
    EXPECT_FALSE(copy->isLabelVisible());
}

TEST_F(PatcherNodeLabelTest, TheLabelSpansTheNodesContentAndGrowsWithItsText)
{
    PatcherNode* wide = node(b_);
    scene_.deselectAll();
    const double padding = PatcherNodeTextItem::PADDING;
    // A short name on a node with many ports still spans its content.
    PatcherNode* many = scene_.createNode(0, 300, "x", 6, 0, 0, 0, nullptr);
    many->show();
    EXPECT_NEAR(many->label()->textWidth(), many->contentWidth() - 2 * padding, 1e-9);
    // Typing widens it, and the body with it.
    const double before = wide->bodyRect().width();
    wide->beginRename();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, {});
    QApplication::sendEvent(&view_, &end);
    for (int i = 0; i < 10; ++i)
        key(Qt::Key_W, {}, "W");
    EXPECT_GT(wide->bodyRect().width(), before);
    EXPECT_NEAR(wide->bodyRect().width(),
                2 * PatcherScene::NODE_HORIZONTAL_MARGIN +
                    std::max(wide->label()->boundingRect().width(), wide->contentWidth()),
                1e-9);
    key(Qt::Key_Escape);
    EXPECT_NEAR(wide->bodyRect().width(), before, 1e-9);
}

// Inside an X server of its own (the case below starts it): text that
// another program put on the system clipboard is pasted filtered.
TEST_F(PatcherNodeLabelTest, PastesWhatAnotherProgramPutOnTheSystemClipboard)
{
    const char* out = std::getenv("VELMORA_LABEL_PASTE_OUT");
    if (out == nullptr)
        GTEST_SKIP() << "runs on the X server that SystemClipboardTextFromXclipPastesFiltered starts";
    beginRename();
    key(Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
    std::ofstream(out) << label_->toPlainText().toStdString();
}

TEST(PatcherNodeLabelOnX, SystemClipboardTextFromXclipPastesFiltered)
{
    const std::filesystem::path folder = testsupport::makeScratchFolder("label-paste");
    ASSERT_FALSE(folder.empty());
    const std::string out = (folder / "pasted.txt").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // xclip stays behind to serve the selection; the server's end ends it.
    // No session bus here: without an address, the D-Bus library in the
    // program on X would try to start one for the display (and leak what it
    // read when it cannot); a bus that does not answer is a desktop without one.
    const std::string command =
        "xvfb-run -a -n " + testsupport::xvfbServerNumber() +
        " -s '-nolisten tcp' sh -c \"printf 'my delay #2' | xclip -i -selection clipboard && "
        "env DBUS_SESSION_BUS_ADDRESS='unix:path=" +
        (folder / "no-session-bus").string() + "' QT_QPA_PLATFORM=xcb VELMORA_LABEL_PASTE_OUT='" + out +
        "' '" + self +
        "' --gtest_filter=PatcherNodeLabelTest.PastesWhatAnotherProgramPutOnTheSystemClipboard\" > '" +
        (folder / "run.log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(folder / "run.log");
    const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << logText;
    std::ifstream pasted(out);
    const std::string text((std::istreambuf_iterator<char>(pasted)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "my_delay_") << logText;
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace patchertest
