// The loop player's editor on a real loop player with the disk engine
// running: every widget bound, the file row's fixed height and its
// buttons' width however the editor is resized, and a sample opened by a
// drop onto the row.

#include "GeneratorEditorTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/LoopPlayerSP.h"
#include "Qt/ContraptionEditors/SoundfilePropertyBindings.h"

#include <QtGui/QDropEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

namespace generatortest {
namespace {

// Builds one loop player and opens its editor before each test, then checks the two against each
// other. SetUp leaves the contraption in player_ and its form in editor_; the tests find widgets
// by object name and read properties straight from player_. Clicks and drops must reach the
// property at once, while the path label is read after updateUi has carried the property back to
// the form. The resize test looks at geometry alone.
class LoopPlayerEditor : public FileEditorFixture
{
protected:
    void SetUp() override
    {
        FileEditorFixture::SetUp();
        player_ = dynamic_cast<LoopPlayerSP*>(make("LoopPlayer"));
        // A fatal failure in SetUp keeps the test body from running, so the tests use player_
        // without checking it again.
        ASSERT_NE(player_, nullptr);
        editor_ = open(player_, "LoopPlayer");
    }
    LoopPlayerSP* player_ = nullptr;
    VLContraptionEditorContentWidget* editor_ = nullptr;
};

TEST_F(LoopPlayerEditor, EveryWidgetIsBoundWithoutAWarning)
{
    // The message is streamed only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    EXPECT_EQ(editor_->objectName(), QStringLiteral("LoopPlayerForm"));
    // The five widgets of the file row must each hold their own class of binding. A widget with no
    // binding fails too, because casting a null pointer gives null.
    EXPECT_NE(dynamic_cast<SampleOrSoundflePropertyDropQWidgetBinding*>(
                  bindingOfWidget(childOf<QWidget>(editor_, "pr_File"))),
              nullptr);
    EXPECT_NE(dynamic_cast<SampleOrSoundflePropertyStatusQLabelBinding*>(
                  bindingOfWidget(childOf<QWidget>(editor_, "ps_File"))),
              nullptr);
    EXPECT_NE(dynamic_cast<SampleOrSoundflePropertyPathQLabelBinding*>(
                  bindingOfWidget(childOf<QWidget>(editor_, "pn_File"))),
              nullptr);
    EXPECT_NE(dynamic_cast<SampleOrSoundflePropertyOpenButtonBinding*>(
                  bindingOfWidget(childOf<QWidget>(editor_, "po_File"))),
              nullptr);
    EXPECT_NE(dynamic_cast<SampleOrSoundflePropertyCloseButtonBinding*>(
                  bindingOfWidget(childOf<QWidget>(editor_, "pc_File"))),
              nullptr);
    for (const char* name : {"p_Mute", "p_Stretch", "p_BarCount", "p_TimeSignature", "p_Phase", "p_PhaseUnit"})
        EXPECT_NE(bindingOfWidget(childOf<QWidget>(editor_, name)), nullptr) << name;
    EXPECT_EQ(childOf<QLabel>(editor_, "label_2")->text(), QStringLiteral("Length:"));
    EXPECT_EQ(childOf<QLabel>(editor_, "label_4")->text(), QStringLiteral("bars of"));
    // The bindings fill the combo boxes from the patch's pools.
    EXPECT_GT(childOf<QComboBox>(editor_, "p_TimeSignature")->count(), 1);
    EXPECT_GT(childOf<QComboBox>(editor_, "p_PhaseUnit")->count(), 1);

    // The switches write their properties.
    QCheckBox* mute = childOf<QCheckBox>(editor_, "p_Mute");
    const bool muted = player_->mute_.value();
    // A check box reacts to clicks on its indicator and text, not across its whole width, so the
    // click lands 6 pixels from the left edge.
    QTest::mouseClick(mute, Qt::LeftButton, Qt::NoModifier, QPoint(6, mute->height() / 2));
    EXPECT_NE(player_->mute_.value(), muted);
}

TEST_F(LoopPlayerEditor, TheFileRowKeepsItsHeightAndOnlyGrowsWide)
{
    auto* row = childOf<QFrame>(editor_, "pr_File");
    QWidget* frame = frames_.back().get();
    // The 200 x 40 case is narrower than the row's 315 pixel minimum, so it shows that the row
    // refuses to shrink with its editor.
    for (QSize size : {QSize(445, 83), QSize(900, 300), QSize(200, 40), QSize(600, 83)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        frame->resize(size);
        editor_->resize(size);
        // Pending layout work has to run before the sizes are read.
        QApplication::processEvents();
        EXPECT_EQ(row->height(), 21);
        EXPECT_GE(row->width(), 315);
        EXPECT_EQ(childOf<QWidget>(editor_, "po_File")->width(), 21);
        EXPECT_EQ(childOf<QWidget>(editor_, "pc_File")->width(), 21);
        if (size.width() >= 600) {
            EXPECT_GT(row->width(), 400);
        }
    }
}

TEST_F(LoopPlayerEditor, ASampleDroppedOnTheRowOpens)
{
    const std::string path = sox("loop.wav", "-r 44100 -c 2 -b 16", "synth 2 sine 220");
    // The events keep a bare pointer to the mime data, so it must outlive both of them.
    const std::unique_ptr<QMimeData> data = urls(path);
    QWidget* row = childOf<QWidget>(editor_, "pr_File");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    ASSERT_FALSE(player_->file_.soundfile().isNull());
    EXPECT_EQ(player_->file_.soundfile().path().toNativePath(), path);
    editor_->updateUi();
    EXPECT_TRUE(childOf<QLabel>(editor_, "pn_File")->text().endsWith(QStringLiteral("loop.wav")));
}

} // namespace
} // namespace generatortest
