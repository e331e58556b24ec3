// The canon looper's editor on a real canon looper of the program's
// document. The looper does not run here, so the test writes its status
// properties itself, as the looper would, and refreshes the form.

#include "LooperEditorTestSupport.h"

#include "Portable/Contraptions/Loopers/CanonLooperSP.h"
#include "Qt/ContraptionEditors/Loopers/CanonLooperForm.h"
#include "Qt/ContraptionEditors/Loopers/LiveLooperForm.h"
#include "Qt/ContraptionEditors/Loopers/LoopLocationIndicatorWidget.h"
#include "Qt/VLQtThemedIcons.h"
#include "Support/AppearanceSchemes.h"
#include "Support/PaintCounter.h"

#include <QtCore/QDir>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>

#include <set>
#include <string>

namespace loopertest {
// The specialisation sits in the fixture template's own namespace and comes before the class below
// derives from the fixture, because a specialisation must be declared before anything uses it. The
// name is one the registry test at the end looks up for both the editor and the contraption.
template <>
const char* LooperEditorFixture<CanonLooperSP, CanonLooperForm>::typeName()
{
    return "CanonLooper";
}
} // namespace loopertest

namespace {

using loopertest::sameImage;

// The index is the value of the looper's phase_ property, so the order is part of the test: phase
// 4 must light loopingPhaseLabel.
const char* const kPhaseLabels[6] = {"idlePhaseLabel",
                                     "initialIntervalPhaseLabel",
                                     "recordingActivatingVoicesPhaseLabel",
                                     "recordingAllVoicesAddedPhaseLabel",
                                     "loopingPhaseLabel",
                                     "endingPhaseLabel"};

// The index is the value of trackState_, and the text is the end of the picture's name. State 3,
// for example, stands for Looper_TrackStateGlyph_stopagainnextsync.
const char* const kGlyphs[6] = {"trackempty",        "recording", "playing",
                                "stopagainnextsync", "stopped",   "playagainnextsync"};

// Builds the expected picture when it is called, so it carries the colours of the scheme then in
// force. An image kept from before a scheme change therefore still shows the old colours, which
// the palette test relies on.
QImage themedImage(const QString& name)
{
    initialiseImageResources();
    // The bytes are kept in a named variable so that the pointer from constData() stays valid for
    // the whole of the call below.
    const QByteArray path = (QStringLiteral(":/images/") + name + QStringLiteral(".png")).toLatin1();
    return themedIcon(path.constData(), nullptr, true).pixmap(16, 16, QIcon::Normal, QIcon::Off).toImage();
}

// The state must be 0 to 5, since it indexes the table unchecked. State 2 gives
// Looper_TrackStateGlyph_playing.
QImage glyphImage(int state)
{
    return themedImage(QStringLiteral("Looper_TrackStateGlyph_") + QString::fromLatin1(kGlyphs[state]));
}

// Tracks are numbered from 1 in the widget names but from 0 in the looper's arrays. The helpers
// take the widget's number and the setters subtract one, so setState(7, 1) writes trackState_[6]
// and shows on track7StatusLabel.
class CanonLooperEditor : public loopertest::LooperEditorFixture<CanonLooperSP, CanonLooperForm>
{
protected:
    QLabel* statusLabel(int track) { return child<QLabel>(QStringLiteral("track%1StatusLabel").arg(track)); }
    LoopLocationIndicatorWidget* indicator(int track)
    {
        return child<LoopLocationIndicatorWidget>(QStringLiteral("track%1LocationIndicator").arg(track));
    }
    QString styleSheetOf(int phase)
    {
        return child<QLabel>(QString::fromLatin1(kPhaseLabels[phase]))->styleSheet();
    }
    // Spells out the style sheet the form is expected to write, from the editor's palette at the
    // moment of the call. The tests compare whole strings, so the spacing and the closing
    // semicolon count too.
    QString highlight() const
    {
        return QStringLiteral("color: ") + editor_->palette().color(QPalette::HighlightedText).name() +
               QStringLiteral("; background-color: ") + editor_->palette().color(QPalette::Highlight).name() +
               QStringLiteral(";");
    }
    // This writes the property only. The widgets follow at the next form_->updateUi(), which is
    // why the tests refresh after a group of writes.
    void setState(int track, int state) { looper_->trackState_[track - 1].setValue(state); }
    void setLocation(int track, double location) { looper_->trackLocation_[track - 1].setValue(location); }
};

// A form that merely compared change counters could skip its first refresh, as the test has
// written nothing yet. The placeholder texts checked before the refresh must be gone after it.
TEST_F(CanonLooperEditor, TheFirstRefreshShowsEverythingAlthoughNothingChanged)
{
    EXPECT_TRUE(questions_.empty());
    // Before the first refresh the label still holds its sample text, the one the minimum width
    // test at the end measures.
    EXPECT_EQ(child<QLabel>("loopingPhaseLabel")->text(), QStringLiteral("Looping (99999999)"));
    EXPECT_TRUE(child<QLabel>("syncedToClockIndicatorLabel")->text().isEmpty());
    form_->updateUi();
    for (int track = 1; track <= 16; ++track) {
        SCOPED_TRACE(track);
        EXPECT_TRUE(sameImage(statusLabel(track)->pixmap().toImage(), glyphImage(0)));
        EXPECT_TRUE(indicator(track)->empty_);
        EXPECT_EQ(indicator(track)->colourMode_, 2);
    }
    EXPECT_TRUE(sameImage(child<QLabel>("syncedToClockIndicatorLabel")->pixmap().toImage(),
                          themedImage(QStringLiteral("Looper_SyncOff"))));
    EXPECT_EQ(child<QLabel>("loopingPhaseLabel")->text(), QStringLiteral("Looping"));
    EXPECT_EQ(child<QAbstractButton>("p_AdvanceToNextPhase")->text(), QStringLiteral("Start recording"));
    EXPECT_EQ(styleSheetOf(0), highlight());
    // The other five labels must have no style sheet at all, not just different colours.
    for (int phase = 1; phase < 6; ++phase)
        EXPECT_TRUE(styleSheetOf(phase).isEmpty()) << phase;
}

// A count of zero drops the brackets. Going from 12 to 0 and on to 3 checks that they disappear
// and come back, and not only that they are right on a fresh label.
TEST_F(CanonLooperEditor, TheLoopingLabelCountsTheRepeats)
{
    struct Case
    {
        int32_t repeats;
        const char* text;
    };
    const Case cases[] = {
        {12, "Looping (12)"}, {0, "Looping"}, {3, "Looping (3)"}, {100000, "Looping (100000)"}};
    form_->updateUi();
    for (const Case& c : cases) {
        looper_->currentRepeatNumber_.setValue(c.repeats);
        form_->updateUi();
        EXPECT_EQ(child<QLabel>("loopingPhaseLabel")->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(CanonLooperEditor, ThePhaseSetsTheCaptionAndHighlightsOneLabel)
{
    // The caption for phase 5 is a single space, not an empty text, and the comparison is exact.
    const char* const captions[6] = {"Start recording",
                                     "Start first canon track",
                                     "Stop adding canon tracks",
                                     "Stop recording",
                                     "End",
                                     " "};
    form_->updateUi();
    // No phase in this order is next to the one before it, so the form cannot pass by clearing
    // just the neighbouring label. The first step, to 3, must also clear the highlight that the
    // opening refresh put on phase 0.
    for (int phase : {3, 1, 5, 0, 4, 2}) {
        SCOPED_TRACE(phase);
        looper_->phase_.setValue(phase);
        form_->updateUi();
        EXPECT_EQ(child<QAbstractButton>("p_AdvanceToNextPhase")->text(),
                  QString::fromLatin1(captions[phase]));
        for (int label = 0; label < 6; ++label)
            EXPECT_EQ(styleSheetOf(label), label == phase ? highlight() : QString()) << kPhaseLabels[label];
    }
}

TEST_F(CanonLooperEditor, TrackStatesSetTheGlyphAndTheRing)
{
    struct Case
    {
        int state;
        bool empty;
        int colourMode;
    };
    // The ring is empty in states 0 and 4, and colour mode 1 belongs to state 1 alone. State 2
    // comes twice, the second time after an empty track, to show that the ring is filled again.
    const Case cases[] = {{1, false, 1}, {2, false, 2}, {3, false, 2}, {4, true, 2},
                          {5, false, 2}, {0, true, 2},  {2, false, 2}};
    form_->updateUi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        setState(7, c.state);
        form_->updateUi();
        EXPECT_TRUE(sameImage(statusLabel(7)->pixmap().toImage(), glyphImage(c.state)));
        EXPECT_EQ(indicator(7)->empty_, c.empty);
        EXPECT_EQ(indicator(7)->colourMode_, c.colourMode);
        // The neighbours are untouched.
        EXPECT_TRUE(sameImage(statusLabel(6)->pixmap().toImage(), glyphImage(0)));
    }
}

// Follows one track through playing, recording and stopped, and checks what reaches the ring when
// the location, the state or both change between two refreshes.
TEST_F(CanonLooperEditor, ARecordingTrackHoldsItsRingAtTheTop)
{
    form_->updateUi();
    setState(2, 2);
    setLocation(2, 0.5);
    form_->updateUi();
    EXPECT_FLOAT_EQ(indicator(2)->location_, 0.5f);

    // A state change alone keeps the location.
    setState(2, 3);
    form_->updateUi();
    EXPECT_FLOAT_EQ(indicator(2)->location_, 0.5f);

    // While recording the location property moves but the ring stays full.
    setState(2, 1);
    setLocation(2, 0.75);
    form_->updateUi();
    EXPECT_FLOAT_EQ(indicator(2)->location_, 0.0f);
    // The state stays the same here and only the location moves, so this shows that the ring is
    // held at 0 during the recording and not just set to 0 when it begins.
    setLocation(2, 0.9);
    form_->updateUi();
    EXPECT_FLOAT_EQ(indicator(2)->location_, 0.0f);

    // Stopped tracks store the location but draw nothing.
    setState(2, 4);
    setLocation(2, 0.3);
    form_->updateUi();
    EXPECT_FLOAT_EQ(indicator(2)->location_, 0.3f);
    EXPECT_TRUE(indicator(2)->empty_);
}

TEST_F(CanonLooperEditor, RepaintsOnlyWhatChanged)
{
    // A hidden widget receives no paint events, so the counts below would stay at zero without
    // this.
    show();
    form_->updateUi();
    setState(4, 2);
    form_->updateUi();
    // Lets the paints from showing the editor and from the first refreshes finish before the
    // counters are attached, so that both start on settled widgets.
    QApplication::processEvents();
    PaintCounter counter(indicator(4));
    PaintCounter quiet(indicator(5));

    form_->updateUi(); // nothing changed
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // The refresh only asks for a paint, and processEvents() delivers it. The counter is never
    // reset, so each expected number is the total so far: 1 here, still 1 after the repeated
    // location, then 2 after the state change.
    setLocation(4, 0.4);
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    // The same location again moves the counter but paints nothing.
    setLocation(4, 0.4);
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    // A state change always repaints, once.
    setState(4, 3);
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);

    // An empty ring's location changes paint nothing.
    setLocation(5, 0.2);
    // Track 5 has been in state 0 all along. Its ring is empty, so the new location of 0.2 must
    // not cost a paint.
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(quiet.paints, 0);
}

TEST_F(CanonLooperEditor, TheSyncImageFollowsTheClock)
{
    form_->updateUi();
    // Starting with true and returning to it makes the image change in both directions.
    for (bool synced : {true, false, true}) {
        looper_->syncedToClock_.setValue(synced);
        form_->updateUi();
        EXPECT_TRUE(sameImage(
            child<QLabel>("syncedToClockIndicatorLabel")->pixmap().toImage(),
            themedImage(synced ? QStringLiteral("Looper_SyncOn") : QStringLiteral("Looper_SyncOff"))))
            << synced;
    }
}

TEST_F(CanonLooperEditor, APaletteChangeRecoloursTheImagesButNotTheHighlight)
{
    // Chosen explicitly, so that the later switch to the light scheme is a real change whatever
    // scheme was in force before.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    show();
    form_->updateUi();
    setState(3, 2);
    looper_->phase_.setValue(2);
    looper_->syncedToClock_.setValue(true);
    form_->updateUi();
    QApplication::processEvents();
    // These three are taken while the dark scheme is still in force. The images and the highlight
    // text are built from current colours, so they could not be had after the switch.
    const QString darkHighlight = styleSheetOf(2);
    const QImage darkPlaying = glyphImage(2);
    const QImage darkEnding = child<QAbstractButton>("p3_EndingType")->icon().pixmap(16, 16).toImage();
    PaintCounter playing(indicator(3));
    PaintCounter empty(indicator(5));

    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    QApplication::processEvents();
    // The rings take the new colours in one paint each; the form leaves
    // their values alone, so the next refresh paints none of them again.
    EXPECT_EQ(playing.paints, 1);
    EXPECT_EQ(empty.paints, 1);
    EXPECT_FALSE(indicator(3)->empty_);
    EXPECT_EQ(indicator(3)->colourMode_, 2);
    EXPECT_TRUE(indicator(5)->empty_);
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(playing.paints, 1);
    EXPECT_EQ(empty.paints, 1);
    // If the glyph looked the same in both schemes, the comparisons that follow would also pass
    // with stale pictures, so the test stops here in that case.
    ASSERT_FALSE(sameImage(glyphImage(2), darkPlaying));
    EXPECT_TRUE(sameImage(statusLabel(3)->pixmap().toImage(), glyphImage(2)));
    // The test never wrote to track 1, so its glyph can only have the new colours if the form
    // redraws rows whose state has not changed.
    EXPECT_TRUE(sameImage(statusLabel(1)->pixmap().toImage(), glyphImage(0)));
    EXPECT_TRUE(sameImage(child<QLabel>("syncedToClockIndicatorLabel")->pixmap().toImage(),
                          themedImage(QStringLiteral("Looper_SyncOn"))));
    const QImage lightEnding = child<QAbstractButton>("p3_EndingType")->icon().pixmap(16, 16).toImage();
    EXPECT_FALSE(sameImage(lightEnding, darkEnding));
    EXPECT_TRUE(sameImage(lightEnding, themedImage(QStringLiteral("Looper_EndingMode_endimmediately"))));
    // The highlight keeps its colours until the phase next changes.
    EXPECT_EQ(styleSheetOf(2), darkHighlight);
    // Moving to phase 3 makes the form write a style sheet again, and this one must be built from
    // the light palette.
    looper_->phase_.setValue(3);
    form_->updateUi();
    EXPECT_EQ(styleSheetOf(3), highlight());
    EXPECT_NE(styleSheetOf(3), darkHighlight);
    // The test ends on the dark scheme, as do the others that switch schemes.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

TEST_F(CanonLooperEditor, TheSettingsBindAndTheEndingButtonsTakeTurns)
{
    EXPECT_TRUE(questions_.empty());
    for (const char* name :
         {"p_AdvanceToNextPhase", "p_TrackLimit", "p_LimitRepeats", "p_RepeatLimit", "p_Reset",
          "p_RecordMonitor", "p0_EndingType", "p1_EndingType", "p2_EndingType", "p3_EndingType",
          "p_SyncToClockBars", "p_ClockSyncBarsMultiplier", "p_TimeSignature"}) {
        // A null binding would mean that the named control is not tied to a property of the
        // looper.
        EXPECT_NE(bindingOfWidget(child<QWidget>(QString::fromLatin1(name))), nullptr) << name;
    }
    const char* const tips[4] = {
        "End when first track finishes its cycle",
        "Once first track finishes its cycle end each track when it finishes its cycle",
        "End each track when it finishes its cycle", "End immediately"};
    const char* const captions[4] = {"||", "X", "|/|", "|\\|"};
    show();
    form_->updateUi();
    // The number in a button's name is the value it writes to endingType_, so each click is
    // checked against the property as well as against the four buttons. Exactly one of them, the
    // one just clicked, may be checked afterwards.
    for (int value : {2, 0, 3, 1}) {
        auto* button = child<QAbstractButton>(QStringLiteral("p%1_EndingType").arg(value));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(tips[value]));
        EXPECT_EQ(button->text(), QString::fromLatin1(captions[value]));
        EXPECT_FALSE(button->icon().isNull());
        const int32_t before = looper_->endingType_.changeCounter();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(looper_->endingType_.value(), value);
        EXPECT_GT(looper_->endingType_.changeCounter(), before);
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ(child<QAbstractButton>(QStringLiteral("p%1_EndingType").arg(other))->isChecked(),
                      other == value);
    }
}

TEST_F(CanonLooperEditor, MinimumWidthsLeaveRoomForTheLongestTexts)
{
    // Rebuilt here to measure the widths the widgets had before the first
    // layout, as the form did.
    Ui_CanonLooperForm plain;
    // The second, plain copy of the widgets is built on this holder and never shown, so its widths
    // are those from before any layout.
    QWidget holder;
    plain.setupUi(&holder);
    const QFontMetrics button(plain.p_AdvanceToNextPhase->font());
    // The expected width keeps the space around the text and swaps the text. If the button were
    // 100 wide with a text of 60, and the longest caption took 90, the minimum would be 100 - 60 +
    // 90 = 130.
    EXPECT_EQ(child<QWidget>("p_AdvanceToNextPhase")->minimumWidth(),
              plain.p_AdvanceToNextPhase->width() -
                  button.horizontalAdvance(plain.p_AdvanceToNextPhase->text()) +
                  button.horizontalAdvance(QStringLiteral("Stop adding canon tracks")));
    const QFontMetrics label(plain.loopingPhaseLabel->font());
    // The text measured for the room is spaced differently from the sample: "Looping( 99999999 )"
    // has two spaces where "Looping (99999999)" has one, so the minimum is a little wider than the
    // label's own longest text needs.
    EXPECT_EQ(child<QWidget>("loopingPhaseLabel")->minimumWidth(),
              plain.loopingPhaseLabel->width() -
                  label.horizontalAdvance(QStringLiteral("Looping (99999999)")) +
                  label.horizontalAdvance(QStringLiteral("Looping( 99999999 )")));
}

// The editor as people see it, fresh and busy, in both colour schemes,
// written to gallery/contraption-editors/ in the build folder.
TEST_F(CanonLooperEditor, Gallery)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    show();
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        // On the second pass the tracks still hold the busy values of the first. The states, the
        // phase and the repeats are put back, while the locations may stay, as an empty ring draws
        // nothing.
        for (int track = 1; track <= 16; ++track)
            setState(track, 0);
        looper_->phase_.setValue(0);
        looper_->currentRepeatNumber_.setValue(0);
        form_->updateUi();
        QApplication::processEvents();
        const QImage fresh = editor_->grab().toImage();
        EXPECT_TRUE(
            fresh.save(folder + QStringLiteral("/canon-looper-fresh-%1.png").arg(schemeName(scheme))));

        // These go to tracks 1 to 6, with locations from 0.15 to 0.9. Track 5 is recording, so its
        // ring stays at the top despite its 0.75, and track 6 is stopped, so its ring is empty.
        const int states[] = {2, 2, 3, 5, 1, 4};
        for (int i = 0; i < 6; ++i) {
            setState(i + 1, states[i]);
            setLocation(i + 1, 0.15 * (i + 1));
        }
        looper_->phase_.setValue(4);
        looper_->currentRepeatNumber_.setValue(3);
        form_->updateUi();
        QApplication::processEvents();
        const QImage busy = editor_->grab().toImage();
        EXPECT_TRUE(
            busy.save(folder + QStringLiteral("/canon-looper-active-%1.png").arg(schemeName(scheme))));
        // A grab that came out blank would have too few colours, and one that missed the refresh
        // would equal the fresh picture.
        EXPECT_GT(colourCount(busy, 1), 4);
        EXPECT_NE(busy, fresh);
    }
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

// Every editor registered in this program (the loopers' two) builds on a
// contraption of its type from the program's document, and binds.
TEST(LooperEditorRegistry, EveryRegisteredNameBuildsOnItsContraption)
{
    // The allocator is started before the document is created and ended after it is deleted, and
    // the two lines at the end of the test keep that order.
    AsyncMemoryAllocator::initialise();
    VLDocument* document = VLDocument::createSingleton();
    std::vector<VLMessageBox::Request> boxes;
    // Records each message box and answers it, so that the test can check at the end that there
    // were none. The lambda refers to the vector, which is therefore declared first.
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    using EditorFactory = Factory<VLContraptionEditorContentWidget>;
    std::set<std::string> names;
    for (int32_t i = 0; i < EditorFactory::instance().builderCount(); ++i) {
        const char* name = EditorFactory::builderAt(i)->constructor->shortName();
        names.insert(name);
        // Editors and contraptions are registered under the same short name, so the editor's name
        // is enough to create the contraption it belongs to.
        SignalProcessor* contraption =
            document->patch().createContraption(Factory<SignalProcessor>::indexOf(name));
        ASSERT_NE(contraption, nullptr) << name;
        QWidget frame;
        VLContraptionEditorContentWidget* editor = EditorFactory::builderNamed(name)->constructor->create(
            &frame, document->contraptionViews().viewOf(contraption));
        ASSERT_NE(editor, nullptr) << name;
        // Sends the polish event that a widget would otherwise get when first shown, so the
        // binding is checked without showing the editor.
        editor->ensurePolished();
        EXPECT_TRUE(editor->isBound()) << name;
        EXPECT_FALSE(editor->bindings().empty()) << name;
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form")) << name;
        // The name is turned into a string because comparing two char pointers would compare
        // addresses. The cast then checks that the name leads to the right form class and not just
        // to some editor.
        if (std::string(name) == "CanonLooper") {
            EXPECT_NE(dynamic_cast<CanonLooperForm*>(editor), nullptr);
        }
        if (std::string(name) == "LiveLooper") {
            EXPECT_NE(dynamic_cast<LiveLooperForm*>(editor), nullptr);
        }
    }
    EXPECT_TRUE(boxes.empty());
    // The loop would pass without checking anything if the registry were empty, so both names must
    // have been met.
    EXPECT_TRUE(names.count("CanonLooper") == 1 && names.count("LiveLooper") == 1);
    VLDocument::deleteSingleton();
    AsyncMemoryAllocator::terminate();
}

} // namespace
