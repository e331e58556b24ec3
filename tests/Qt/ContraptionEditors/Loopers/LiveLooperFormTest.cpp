// The live looper's editor on a real live looper of the program's document.
// The looper does not run here: the test writes its status properties
// itself, as the looper would, and refreshes the form.

#include "LooperEditorTestSupport.h"

#include "Portable/Contraptions/Loopers/LiveLooperSP.h"
#include "Qt/ContraptionEditors/Loopers/LiveLooperForm.h"
#include "Qt/ContraptionEditors/Loopers/LoopLocationIndicatorWidget.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <functional>

namespace loopertest {
// Gives the shared fixture the registered name for this pair of looper and form. It has to stand
// before the fixture class further down, whose base would otherwise be instantiated without it.
template <>
const char* LooperEditorFixture<LiveLooperSP, LiveLooperForm>::typeName()
{
    return "LiveLooper";
}
} // namespace loopertest

namespace {

using loopertest::sameImage;

// Pictures are compared at 16 x 16 in the normal, off state, the size iconImage() also asks for,
// so that a widget's icon and an expected picture can be matched pixel by pixel.
QImage themedImage(const char* name)
{
    initialiseImageResources();
    const QByteArray path = QByteArray(":/images/") + name + ".png";
    return themedIcon(path.constData(), nullptr, true).pixmap(16, 16, QIcon::Normal, QIcon::Off).toImage();
}

// The joined name is a temporary that lives until the end of the full expression, so its pointer
// is good for the whole call to themedImage().
QImage glyph(const char* name)
{
    return themedImage((QByteArray("Looper_TrackStateGlyph_") + name).constData());
}

// ---------------------------------------------------------------- pictures

// Every looper picture is one of our 16 x 16 grey drawings, which the themed
// icons recolour, and no two are alike, so a wrong index shows.
TEST(LooperPictures, AreDistinctGreyDrawings)
{
    // This test reads the resource paths directly and not through themedImage(), so it has to set
    // up the resources itself.
    initialiseImageResources();
    const char* const names[] = {"Looper_SyncOn",
                                 "Looper_SyncOff",
                                 "Looper_TrackStateGlyph_trackempty",
                                 "Looper_TrackStateGlyph_recordnext",
                                 "Looper_TrackStateGlyph_recordingarmed",
                                 "Looper_TrackStateGlyph_recording",
                                 "Looper_TrackStateGlyph_stopnextsync",
                                 "Looper_TrackStateGlyph_playnextsync",
                                 "Looper_TrackStateGlyph_playagainnextsync",
                                 "Looper_TrackStateGlyph_playing",
                                 "Looper_TrackStateGlyph_stopagainnextsync",
                                 "Looper_TrackStateGlyph_stopped",
                                 "Looper_EndingMode_endV1end",
                                 "Looper_EndingMode_endV1endeachend",
                                 "Looper_EndingMode_eachend",
                                 "Looper_EndingMode_endimmediately",
                                 "Looper_Play",
                                 "Looper_Record",
                                 "Looper_Stop"};
    std::vector<QImage> images;
    for (const char* name : names) {
        // Loaded without themedIcon(), so that the drawing is checked as it is stored, before it
        // is recoloured.
        const QImage image(QStringLiteral(":/images/") + QString::fromLatin1(name) + QStringLiteral(".png"));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(16, 16)) << name;
        EXPECT_TRUE(isGreyImage(image)) << name;
        // Each picture is compared with all those before it, which covers every pair once: 19
        // names make 171 comparisons.
        for (std::size_t other = 0; other < images.size(); ++other)
            EXPECT_FALSE(sameImage(image, images[other])) << name << " and " << names[other];
        images.push_back(image);
    }
}

// ---------------------------------------------------------------- lengths

TEST(LiveLooperLengthText, LengthsReadRelativeToTrackOne)
{
    struct Case
    {
        int32_t l1;
        int32_t l;
        bool recording;
        const char* text;
    };
    // The text stands for l / l1. 96010 / 48000 is 2.0002 and still reads "2", so small
    // differences are forgiven, while 100000 / 48000 is 2.083, matches no fraction the form uses
    // and reads "~2.08". A recording track gets no fraction: even an exact 1 reads "~1.00". If
    // either length is zero or negative the text is empty.
    const Case cases[] = {
        {48000, 96010, false, "2"},
        {48000, 24000, false, "1/2"},
        {48000, 72000, false, "3/2"},
        {48000, 48015, false, "1"},
        {48000, 48000, false, "1"},
        {48000, 100000, false, "~2.08"},
        {48000, 60000, true, "~1.25"},
        {48000, 48000, true, "~1.00"},
        {48000, 16000, false, "1/3"},
        {48000, 40000, false, "5/6"},
        {48000, 0, false, ""},
        {0, 48000, false, ""},
        {-5, 48000, false, ""},
        {48000, -1, true, ""},
        // A ratio between 1234 and 1235 that no small fraction matches.
        {48000, 59246400, false, "123~"},
        {48000, 59246400, true, "123+"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LiveLooperForm::trackLengthText(c.l1, c.l, c.recording), QString::fromLatin1(c.text))
            << c.l1 << " " << c.l << " " << c.recording;
    }
}

TEST(LiveLooperLengthText, RatiosAreFormattedWithoutTheLocale)
{
    struct Case
    {
        double x;
        const char* approximate;
        const char* recording;
    };
    // The two formats part where rounding matters: 999.96 becomes "~1000" in the first, which
    // rounds, but "~999." in the second, which cuts the digits off. From 1000 upwards both keep
    // the first three digits and add a mark, so 1234.5 gives "123~" and "123+".
    const Case cases[] = {
        {1.25, "~1.25", "~1.25"},  {2.5, "~2.50", "~2.50"},  {12.5, "~12.5", "~12.5"},
        {12.34, "~12.3", "~12.3"}, {150.0, "~150", "~150."}, {123.4, "~123", "~123."},
        {1234.5, "123~", "123+"},  {1000.0, "100~", "100+"}, {999.96, "~1000", "~999."},
    };
    // A default-constructed QLocale takes the current default, so this keeps it for the end of the
    // test.
    const QLocale before;
    // German writes a comma as its decimal sign, so a formatter that followed the default locale
    // would give "~1,25" on the second pass.
    for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        for (const Case& c : cases) {
            EXPECT_EQ(LiveLooperForm::formatApproximateRatio(c.x), QString::fromLatin1(c.approximate)) << c.x;
            EXPECT_EQ(LiveLooperForm::formatRecordingRatio(c.x), QString::fromLatin1(c.recording)) << c.x;
        }
    }
    // The default locale belongs to the whole process, so leaving German in place would reach the
    // tests that run after this one.
    QLocale::setDefault(before);
}

// ---------------------------------------------------------------- the form

class LiveLooperEditor : public loopertest::LooperEditorFixture<LiveLooperSP, LiveLooperForm>
{
protected:
    // Puts the track's number into a widget name: "track%1StatusLabel" with 5 gives
    // track5StatusLabel. The numbers start at 1.
    QString n(const char* pattern, int track) { return QString::fromLatin1(pattern).arg(track); }
    QLabel* status(int track) { return child<QLabel>(n("track%1StatusLabel", track)); }
    QLabel* length(int track) { return child<QLabel>(n("track%1LengthLabel", track)); }
    QAbstractButton* control(int track) { return child<QAbstractButton>(n("m_TrackEnable_%1", track)); }
    // Only for tracks 2 to 16. Track 1 has no clear button but a placeholder widget, as the first
    // test checks.
    QAbstractButton* clear(int track) { return child<QAbstractButton>(n("m_ClearTrack_%1", track)); }
    QToolButton* enableMode(int track) { return child<QToolButton>(n("m_TrackEnableMode_%1", track)); }
    LoopLocationIndicatorWidget* indicator(int track)
    {
        return child<LoopLocationIndicatorWidget>(n("track%1LocationIndicator", track));
    }
    VLNumberEdit* syncEdit() { return child<VLNumberEdit>("trackSyncMultiplierDivisorNumberEdit"); }
    QAbstractButton* next() { return child<QAbstractButton>("p_AdvanceToNextTrack"); }

    // The looper's arrays start at 0, so track 5 is trackState_[4]. The row on screen changes only
    // at the next refresh.
    void setState(int track, int state) { looper_->trackState_[track - 1].setValue(state); }

    static QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }
    QImage controlImage(int track) { return iconImage(control(track)->icon()); }
};

// Checks what the form makes of a looper that nobody has touched. Track 1 is the next one to be
// recorded, and the other fifteen are empty.
TEST_F(LiveLooperEditor, AFreshLooperShowsItsOpeningState)
{
    EXPECT_TRUE(questions_.empty());
    form_->updateUi();
    EXPECT_TRUE(sameImage(status(1)->pixmap().toImage(), glyph("recordnext")));
    // The track that is already next to record gets no icon on its control, while the other empty
    // tracks offer the record icon.
    EXPECT_TRUE(control(1)->icon().isNull());
    EXPECT_EQ(child<QWidget>("clearTrack1PlaceholderWidget")->minimumSize(), QSize(16, 16));
    // Asked of Qt directly, because finding nothing is the expected result here.
    EXPECT_EQ(editor_->findChild<QWidget*>(QStringLiteral("m_ClearTrack_1")), nullptr);
    for (int track = 1; track <= 16; ++track) {
        SCOPED_TRACE(track);
        if (track > 1) {
            EXPECT_TRUE(sameImage(status(track)->pixmap().toImage(), glyph("trackempty")));
            EXPECT_TRUE(sameImage(controlImage(track), themedImage("Looper_Record")));
            EXPECT_FALSE(clear(track)->isEnabled());
            EXPECT_TRUE(clear(track)->text().isEmpty());
            EXPECT_TRUE(sameImage(iconImage(clear(track)->icon()), themedImage("clear")));
        }
        EXPECT_TRUE(length(track)->text().isEmpty());
        // The letter is that of enable mode 1, "End of Track", in the menu tested further down.
        EXPECT_EQ(enableMode(track)->text(), QStringLiteral("t"));
        EXPECT_TRUE(indicator(track)->empty_);
        // The label's width is fixed by this sample text and not by its current text, which is
        // still empty.
        EXPECT_EQ(length(track)->minimumWidth(),
                  QFontMetrics(length(track)->font()).horizontalAdvance(QStringLiteral("~0/00")));
    }
    EXPECT_EQ(child<QAbstractButton>("m_RecordActive")->text(), QStringLiteral("Start"));
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_TRUE(child<QComboBox>("m_RecordMode")->isEnabled());
    // The chain limit is off because the fresh looper's record mode does not use it. The test of
    // the record mode controls below shows when it comes on.
    EXPECT_FALSE(child<QWidget>("chainedTrackLimitLabel")->isEnabled());
    EXPECT_FALSE(child<QWidget>("p_ChainedTrackLimit")->isEnabled());
    EXPECT_TRUE(child<QLabel>("syncedToClockIndicatorLabel")->text().isEmpty());
    EXPECT_TRUE(sameImage(child<QLabel>("syncedToClockIndicatorLabel")->pixmap().toImage(),
                          themedImage("Looper_SyncOff")));
    EXPECT_TRUE(syncEdit()->integersOnly());
    EXPECT_EQ(syncEdit()->value(), 1.0);
}

TEST_F(LiveLooperEditor, EveryNamedWidgetIsBound)
{
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(questions_.empty()) << questions_.front().text.toStdString();
    const auto bound =
        findChildWidgetsMatching(editor_, VLContraptionEditorContentWidget::propertyBindingPattern());
    const auto controlOnly =
        findChildWidgetsMatching(editor_, VLContraptionEditorContentWidget::controlOnlyBindingPattern());
    EXPECT_EQ(bound.size(), 5u);
    // Four single controls, then the clear buttons, which track 1 lacks and which therefore number
    // 15, and two sets of 16 with one widget for each track.
    EXPECT_EQ(controlOnly.size(), 4u + 15u + 16u + 16u);
    for (QWidget* widget : bound)
        EXPECT_NE(bindingOfWidget(widget), nullptr) << widget->objectName().toStdString();
    for (QWidget* widget : controlOnly)
        EXPECT_NE(bindingOfWidget(widget), nullptr) << widget->objectName().toStdString();
    // The sync edit has no fixed property. It is tied to the multiplier or the divisor according
    // to the sync mode, and that happens at the first refresh.
    EXPECT_EQ(bindingOfWidget(syncEdit()), nullptr);
    form_->updateUi();
    EXPECT_NE(bindingOfWidget(syncEdit()), nullptr);
}

// A row depends on three things: the track's own state, the record state and whether the track is
// the next to record. Each case sets all three for track 5 and checks the whole row after one
// refresh.
TEST_F(LiveLooperEditor, TrackRowsFollowTheTrackState)
{
    struct Case
    {
        int state;
        int recordState;
        bool isNext;
        const char* glyph;
        bool clearEnabled;
        bool empty;
        int colourMode;
        const char* icon; // null: no icon
    };
    // Being next matters only while the track is empty: the row for state 2 is the same with and
    // without it. The record state tells apart "recording" (2) and "playnextsync" (4) for a track
    // in state 1, and arms an empty track only if that track is next. The ring uses colour mode 0
    // for states 2 and 3, unlike the canon looper's, which uses 2.
    const Case cases[] = {
        {0, 0, false, "trackempty", false, true, 2, "Looper_Record"},
        {0, 0, true, "recordnext", false, true, 2, nullptr},
        {0, 1, true, "recordingarmed", false, true, 2, nullptr},
        {0, 1, false, "trackempty", false, true, 2, "Looper_Record"},
        {1, 2, false, "recording", false, false, 1, nullptr},
        {1, 4, false, "playnextsync", false, false, 1, nullptr},
        {2, 0, false, "playing", true, false, 0, "Looper_Stop"},
        {2, 0, true, "playing", true, false, 0, "Looper_Stop"},
        {3, 0, false, "stopagainnextsync", true, false, 0, "Looper_Play"},
        {4, 0, false, "stopped", true, false, 2, "Looper_Play"},
        {4, 0, true, "stopped", true, false, 2, "Looper_Play"},
        {5, 0, false, "playagainnextsync", true, false, 2, "Looper_Stop"},
    };
    form_->updateUi();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << c.state << " record state " << c.recordState << " next " << c.isNext);
        looper_->recordState_.setValue(c.recordState);
        // The property counts from 0, so 4 is track 5, the one under test, and 9 moves the mark to
        // track 10.
        looper_->nextRecordTrack_.setValue(c.isNext ? 4 : 9);
        setState(5, c.state);
        form_->updateUi();
        EXPECT_TRUE(sameImage(status(5)->pixmap().toImage(), glyph(c.glyph)));
        EXPECT_EQ(clear(5)->isEnabled(), c.clearEnabled);
        EXPECT_EQ(indicator(5)->empty_, c.empty);
        EXPECT_EQ(indicator(5)->colourMode_, c.colourMode);
        // Comparing with a picture would not do here, since the control must have no icon at all.
        if (c.icon == nullptr) {
            EXPECT_TRUE(control(5)->icon().isNull());
        } else {
            EXPECT_TRUE(sameImage(controlImage(5), themedImage(c.icon)));
        }
    }
}

// Next needs record state 2 or 3. After that the current mode decides: mode 0 enables it in both
// of its cases here, mode 1 needs a chain of one with no track but the first in use, and mode 2
// needs a chain of exactly one, whatever the other tracks hold.
TEST_F(LiveLooperEditor, NextIsEnabledByTheRecordStateAndTheChain)
{
    struct Case
    {
        int recordState;
        int currentMode;
        bool onlyFirstTrack;
        int chained;
        bool enabledBefore;
        bool enabled;
    };
    // enabledBefore is the opposite of the expected result in each case, so a form that left the
    // button alone would fail all twelve.
    const Case cases[] = {
        {0, 0, true, 1, true, false},  {1, 0, true, 1, true, false}, {4, 0, true, 1, true, false},
        {2, 0, false, 2, false, true}, {3, 0, true, 3, false, true}, {2, 1, true, 1, false, true},
        {2, 1, false, 1, true, false}, {2, 1, true, 2, true, false}, {3, 1, true, 1, false, true},
        {2, 2, false, 1, false, true}, {3, 2, true, 2, true, false}, {2, 2, true, 0, true, false},
    };
    form_->updateUi();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record state " << c.recordState << " mode " << c.currentMode
                                        << " only first " << c.onlyFirstTrack << " chained " << c.chained);
        next()->setEnabled(c.enabledBefore);
        setState(1, 2);
        // State 4 makes track 2 a used track, which is enough for the first track no longer to be
        // the only one.
        setState(2, c.onlyFirstTrack ? 0 : 4);
        looper_->currentRecordMode_.setValue(c.currentMode);
        looper_->currentRecordChainTrackCount_.setValue(c.chained);
        looper_->recordState_.setValue(c.recordState);
        form_->updateUi();
        EXPECT_EQ(next()->isEnabled(), c.enabled);
    }
    // Nothing that Next depends on changed: it stays as it is.
    next()->setEnabled(true);
    // The last case ended with Next disabled. If the refresh worked the button out again it would
    // go back to that, and the check below would fail.
    setState(2, 0);
    form_->updateUi();
    EXPECT_TRUE(next()->isEnabled());
}

// The chain limit follows one of two properties. With record state 0 it goes by the mode chosen
// for the next recording, and otherwise by the mode of the recording under way.
TEST_F(LiveLooperEditor, TheRecordModeControlsFollowTheRecording)
{
    struct Case
    {
        int recordState;
        int recordMode;
        int currentMode;
        bool comboEnabled;
        bool chainEnabled;
        const char* button;
    };
    // The chain limit is on when the mode that counts is not 0. In the fourth case the chosen mode
    // is 2, but the current one is 0 and record state 1 makes that one count, so the limit is off.
    // The combo box is open to changes only in record state 0, where the button reads "Start".
    const Case cases[] = {
        {0, 1, 0, true, true, "Start"},  {0, 0, 2, true, false, "Start"}, {2, 0, 2, false, true, "Stop"},
        {1, 2, 0, false, false, "Stop"}, {4, 0, 1, false, true, "Stop"},  {0, 2, 0, true, true, "Start"},
    };
    form_->updateUi();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record state " << c.recordState << " mode " << c.recordMode
                                        << " current " << c.currentMode);
        looper_->recordMode_.setValue(c.recordMode);
        looper_->currentRecordMode_.setValue(c.currentMode);
        looper_->recordState_.setValue(c.recordState);
        form_->updateUi();
        EXPECT_EQ(child<QComboBox>("m_RecordMode")->currentIndex(), c.recordMode);
        EXPECT_EQ(child<QComboBox>("m_RecordMode")->isEnabled(), c.comboEnabled);
        EXPECT_EQ(child<QWidget>("chainedTrackLimitLabel")->isEnabled(), c.chainEnabled);
        EXPECT_EQ(child<QWidget>("p_ChainedTrackLimit")->isEnabled(), c.chainEnabled);
        EXPECT_EQ(child<QAbstractButton>("m_RecordActive")->text(), QString::fromLatin1(c.button));
    }
}

// One edit serves two properties. Mode 2 ties it to the clock multiplier, which takes fractions
// down to 0.0625, and modes 0 and 1 tie it to the divisor, a whole number from 1. Both end at 128.
TEST_F(LiveLooperEditor, TheSyncEditShowsWhatTheSyncModeMultiplies)
{
    struct Case
    {
        int mode;
        bool integersOnly;
        double minimum;
        double value;
        const char* property;
    };
    // The two properties get different values, 6 and 0.25, so that the number in the edit tells
    // which of them it shows.
    looper_->trackSync1stTrackMultiplierDivisor_.setValue(6);
    looper_->trackSyncClockMultiplier_.setValue(0.25);
    // The order goes back and forth between the two properties, so each step has to change the
    // binding, the limits and the value together.
    const Case cases[] = {{2, false, 0.0625, 0.25, "TrackSyncClockMultiplier"},
                          {1, true, 1.0, 6.0, "TrackSync1stTrackMultiplierDivisor"},
                          {2, false, 0.0625, 0.25, "TrackSyncClockMultiplier"},
                          {0, true, 1.0, 6.0, "TrackSync1stTrackMultiplierDivisor"}};
    form_->updateUi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        looper_->trackSyncMode_.setValue(c.mode);
        form_->updateUi();
        EXPECT_EQ(child<QComboBox>("m_TrackSyncMode")->currentIndex(), c.mode);
        EXPECT_EQ(syncEdit()->integersOnly(), c.integersOnly);
        EXPECT_EQ(syncEdit()->minimum(), c.minimum);
        EXPECT_EQ(syncEdit()->maximum(), 128.0);
        EXPECT_EQ(syncEdit()->value(), c.value);
        // Asks the form which property the edit stands for. The answer must change with the mode,
        // or whatever uses it would act on the property that is not shown.
        const ParameterAtPosition target = form_->parameterForWidget(syncEdit(), nullptr);
        ASSERT_TRUE(target.found);
        EXPECT_EQ(target.identity.index(), looper_->propertyTable().rep().findProperty(c.property)->index());
    }
    // In clock mode the divisor's changes are not shown; the multiplier's are.
    looper_->trackSyncMode_.setValue(2);
    form_->updateUi();
    // The 9 written here stays hidden while clock mode lasts, and appears once the mode returns to
    // 0 further down.
    looper_->trackSync1stTrackMultiplierDivisor_.setValue(9);
    form_->updateUi();
    EXPECT_EQ(syncEdit()->value(), 0.25);
    looper_->trackSyncClockMultiplier_.setValue(3.5);
    form_->updateUi();
    EXPECT_EQ(syncEdit()->value(), 3.5);
    // An edit writes the multiplier in clock mode, the truncated divisor
    // otherwise.
    QMetaObject::invokeMethod(form_, "trackSyncMultiplierDivisorNumberEditValueEdited", Q_ARG(double, 2.75));
    EXPECT_EQ(looper_->trackSyncClockMultiplier_.value(), 2.75);
    EXPECT_EQ(looper_->trackSync1stTrackMultiplierDivisor_.value(), 9);
    looper_->trackSyncMode_.setValue(0);
    form_->updateUi();
    EXPECT_EQ(syncEdit()->value(), 9.0);
    // The slot is called by name and, being in the same thread, has finished when the call
    // returns, so the properties can be read at once. 3.7 becomes 3 and not 4, because the divisor
    // is cut and not rounded, and the multiplier keeps its 2.75.
    QMetaObject::invokeMethod(form_, "trackSyncMultiplierDivisorNumberEditValueEdited", Q_ARG(double, 3.7));
    EXPECT_EQ(looper_->trackSync1stTrackMultiplierDivisor_.value(), 3);
    EXPECT_EQ(looper_->trackSyncClockMultiplier_.value(), 2.75);
}

// The buttons share one menu, so the form has to know which button opened it. The test picks
// entries for several tracks and checks that only the pressed one is written.
TEST_F(LiveLooperEditor, TheEnableModeMenuWritesThePressedTrack)
{
    show();
    form_->updateUi();
    const char* const texts[5] = {"Immediate (i)", "End of Track (t)", "End of Sync Cycle (s)",
                                  "End of Track 1 (1)", "End of Composite Cycle (c)"};
    const char* const letters[5] = {"i", "t", "s", "1", "c"};
    QMenu* menu = form_->enableModeMenu();
    ASSERT_EQ(menu->actions().size(), 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(menu->actions()[k]->text(), QString::fromLatin1(texts[k]));
        // The entry carries its mode number as data, and the expected number is its position in
        // the menu. The key presses below depend on that.
        EXPECT_EQ(menu->actions()[k]->data().toInt(), k);
        EXPECT_TRUE(menu->actions()[k]->shortcut().isEmpty());
    }
    struct Pick
    {
        int track;
        int mode;
    };
    // Track 5 is picked twice, with track 12 in between, so a form that remembered an earlier
    // button would write to the wrong track.
    for (const Pick& pick : {Pick{5, 3}, Pick{12, 0}, Pick{5, 4}, Pick{1, 2}}) {
        SCOPED_TRACE(testing::Message() << "track " << pick.track << " mode " << pick.mode);
        QToolButton* button = enableMode(pick.track);
        EXPECT_EQ(button->menu(), menu);
        const int32_t before = looper_->trackEnableMode_[pick.track - 1].changeCounter();
        // Index 6 is track 7, which none of the picks uses. Its counter and its letter must stay
        // as they were.
        const int32_t otherBefore = looper_->trackEnableMode_[6].changeCounter();
        bool picked = false;
        // Queued before the press, because the press may not return until the menu closes. The
        // timer then fires in the event loop that runs while the menu is open.
        QTimer::singleShot(0, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            if (popup == nullptr)
                return;
            // The menu opens with no entry selected, so the first Down goes to entry 0 and mode 3
            // takes four presses.
            for (int step = 0; step <= pick.mode; ++step)
                QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
            picked = true;
        });
        // A failing pick must not leave the menu open.
        QTimer::singleShot(2000, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        QTest::mousePress(button, Qt::LeftButton);
        // The wait is longer than the two seconds after which the timer above closes a menu that
        // is still open, so a failing pick is reported with the menu gone.
        QTRY_VERIFY_WITH_TIMEOUT(picked, 3000);
        EXPECT_EQ(looper_->trackEnableMode_[pick.track - 1].value(), pick.mode);
        // One pick is one write. A second write of the same value would leave the value right but
        // move the counter twice.
        EXPECT_EQ(looper_->trackEnableMode_[pick.track - 1].changeCounter(), before + 1);
        EXPECT_EQ(button->text(), QString::fromLatin1(letters[pick.mode]));
        EXPECT_EQ(looper_->trackEnableMode_[6].changeCounter(), otherBefore);
        EXPECT_EQ(enableMode(7)->text(), QStringLiteral("t"));
        // The form's own write is not shown back.
        button->setText(QStringLiteral("?"));
        form_->updateUi();
        EXPECT_EQ(button->text(), QStringLiteral("?"));
        // Puts the right letter back in place of the "?", since the refresh has just been shown to
        // leave it alone.
        button->setText(QString::fromLatin1(letters[pick.mode]));
    }
    // A change from elsewhere is shown.
    looper_->trackEnableMode_[8].setValue(0);
    form_->updateUi();
    // Index 8 is track 9. None of the picks touched it, so it changes here from its opening "t" to
    // "i".
    EXPECT_EQ(enableMode(9)->text(), QStringLiteral("i"));
}

TEST_F(LiveLooperEditor, AControlClickOnAnEmptyTrackRedrawsEveryRowAtOnce)
{
    show();
    form_->updateUi();
    const int32_t before = looper_->nextRecordTrack_.changeCounter();
    // Track 7 is empty, so its control chooses it as the next track to record, written as index 6.
    QTest::mouseClick(control(7), Qt::LeftButton);
    EXPECT_EQ(looper_->nextRecordTrack_.value(), 6);
    EXPECT_EQ(looper_->nextRecordTrack_.changeCounter(), before + 1);
    // Without a refresh in between.
    EXPECT_TRUE(sameImage(status(7)->pixmap().toImage(), glyph("recordnext")));
    EXPECT_TRUE(control(7)->icon().isNull());
    // Track 1 was next until now. Its row has to change as well, which is why the click redraws
    // all the rows and not only its own.
    EXPECT_TRUE(sameImage(status(1)->pixmap().toImage(), glyph("trackempty")));
    EXPECT_TRUE(sameImage(controlImage(1), themedImage("Looper_Record")));
}

// The click does what the control's icon shows: states 2 and 5 have the stop icon and write false,
// states 3 and 4 have the play icon and write true, and state 1 has no icon and writes nothing.
TEST_F(LiveLooperEditor, AControlClickStartsOrStopsATrackByItsState)
{
    show();
    struct Case
    {
        int state;
        bool writes;
        bool enable;
    };
    const Case cases[] = {
        {2, true, false}, {5, true, false}, {3, true, true}, {4, true, true}, {1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Starts from the opposite of the expected value, so that the write shows in the value as
        // well as in the counter. The counter is read afterwards and so leaves this write out.
        looper_->trackEnable_[2].setValue(!c.enable);
        setState(3, c.state);
        form_->updateUi();
        const int32_t before = looper_->trackEnable_[2].changeCounter();
        const int32_t nextBefore = looper_->nextRecordTrack_.changeCounter();
        QTest::mouseClick(control(3), Qt::LeftButton);
        EXPECT_EQ(looper_->trackEnable_[2].changeCounter(), before + (c.writes ? 1 : 0));
        if (c.writes) {
            EXPECT_EQ(looper_->trackEnable_[2].value(), c.enable);
        }
        // Only an empty track's control moves the next record track, and none of the states here
        // is 0.
        EXPECT_EQ(looper_->nextRecordTrack_.changeCounter(), nextBefore);
    }
}

// The question can stay open while the looper goes on, so the track's state is looked at again
// after a Yes. The cases change the state during the question to check this.
TEST_F(LiveLooperEditor, ClearingATrackAsksUnlessCtrlIsHeld)
{
    show();
    form_->updateUi();
    setState(4, 2);
    form_->updateUi();
    ASSERT_TRUE(clear(4)->isEnabled());
    TriggerProperty& trigger = looper_->clearTrack_[3];
    struct Case
    {
        QMessageBox::StandardButton answer;
        Qt::KeyboardModifiers modifiers;
        int stateWhileAsking; // -1: unchanged
        int fired;
        size_t questions;
    };
    // A Yes has no effect if the track has become empty (0) or is recording (1) by then, but still
    // clears one that has merely stopped (4). In the last case Ctrl is held: no question is asked,
    // so the prepared No is not used and the trigger fires.
    const Case cases[] = {
        {QMessageBox::No, Qt::NoModifier, -1, 0, 1}, {QMessageBox::Yes, Qt::NoModifier, -1, 1, 1},
        {QMessageBox::Yes, Qt::NoModifier, 0, 0, 1}, {QMessageBox::Yes, Qt::NoModifier, 1, 0, 1},
        {QMessageBox::Yes, Qt::NoModifier, 4, 1, 1}, {QMessageBox::No, Qt::ControlModifier, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " while asking " << c.stateWhileAsking);
        // The case before may have left the track in another state. The refresh is needed as well,
        // since a disabled button ignores the click.
        setState(4, 2);
        form_->updateUi();
        questions_.clear();
        answers_ = {c.answer};
        // Called while the question is open, this stands in for the looper changing the track at
        // that moment. It changes only the property and does not refresh the form.
        whileAsking_ = [&] {
            if (c.stateWhileAsking >= 0)
                setState(4, c.stateWhileAsking);
        };
        const int32_t before = trigger.changeCounter();
        QTest::mouseClick(clear(4), Qt::LeftButton, c.modifiers);
        EXPECT_EQ(trigger.changeCounter(), before + c.fired);
        // The test has to stop here if the number is wrong, because the checks below read the
        // first question.
        ASSERT_EQ(questions_.size(), c.questions);
        if (c.questions == 1) {
            EXPECT_EQ(questions_[0].title, QStringLiteral("Velmora"));
            EXPECT_EQ(questions_[0].text, QStringLiteral("Are you sure you want clear this track?"));
            EXPECT_EQ(questions_[0].buttons, QMessageBox::Yes | QMessageBox::No);
            // No default is named, so the form leaves that choice to the message box.
            EXPECT_EQ(questions_[0].defaultButton, QMessageBox::NoButton);
            EXPECT_EQ(questions_[0].parent, editor_);
        }
    }
    // The function refers to the loop's variable, which is gone after the loop, so it must not be
    // called again.
    whileAsking_ = nullptr;
    // Empty and recording tracks cannot be cleared at all.
    for (int state : {0, 1}) {
        setState(4, state);
        form_->updateUi();
        EXPECT_FALSE(clear(4)->isEnabled()) << state;
    }
}

TEST_F(LiveLooperEditor, ResetAsksAndOnlyYesFires)
{
    show();
    form_->updateUi();
    // Escape stands for closing the question without an answer, and has to count as a No.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Escape, QMessageBox::Yes}) {
        questions_.clear();
        answers_ = {answer};
        const int32_t before = looper_->reset_.changeCounter();
        QTest::mouseClick(child<QAbstractButton>("m_Reset"), Qt::LeftButton);
        EXPECT_EQ(looper_->reset_.changeCounter(), before + (answer == QMessageBox::Yes ? 1 : 0)) << answer;
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(
            questions_[0].text,
            QStringLiteral("Are you sure you want to reset the LiveLooper and discard any recorded loops?"));
        EXPECT_EQ(questions_[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(questions_[0].defaultButton, QMessageBox::NoButton);
    }
}

// Every write of the form moves its property's counter by one, and the
// next refresh does not show it back.
TEST_F(LiveLooperEditor, EachWriteMovesItsCounterOnceAndIsNotShownBack)
{
    show();
    form_->updateUi();
    auto* recordMode = child<QComboBox>("m_RecordMode");
    auto* syncMode = child<QComboBox>("m_TrackSyncMode");
    struct Case
    {
        const char* what;
        // A pointer to the base class lets one table hold properties of different types. The test
        // needs only their change counters.
        Property* property;
        std::function<void()> gesture;
        std::function<void()> disturb; // changes the shown widget behind the form's back
        // Tells whether the disturbed widget still shows what disturb() put there. The cases
        // without such a widget return true and check the counter alone.
        std::function<bool()> undisturbed;
    };
    // With track 2 playing, a click on its control writes trackEnable_. On an empty track the same
    // click would write the next record track instead.
    setState(2, 2);
    form_->updateUi();
    const Case cases[] = {
        {"record active", &looper_->recordActive_,
         [&] { QTest::mouseClick(child<QAbstractButton>("m_RecordActive"), Qt::LeftButton); }, [] {},
         [] { return true; }},
        {"record mode", &looper_->recordMode_,
         [&] {
             // Setting the index from code does not emit activated(), which Qt keeps for the
             // user's own choice, so the test emits it itself.
             recordMode->setCurrentIndex(2);
             emit recordMode->activated(2);
         },
         [&] { recordMode->setCurrentIndex(0); }, [&] { return recordMode->currentIndex() == 0; }},
        {"sync mode", &looper_->trackSyncMode_,
         [&] {
             syncMode->setCurrentIndex(2);
             emit syncMode->activated(2);
         },
         [&] { syncMode->setCurrentIndex(1); }, [&] { return syncMode->currentIndex() == 1; }},
        {"clock multiplier", &looper_->trackSyncClockMultiplier_,
         [&] {
             // The edit writes what the combo box shows, here clock bars.
             syncMode->setCurrentIndex(2);
             // The sync mode case before this one left the combo box at 1 through its disturb
             // step, which is why the index is set to 2 again first. At 1 the edit would write the
             // divisor, and the multiplier's counter would not move.
             QMetaObject::invokeMethod(form_, "trackSyncMultiplierDivisorNumberEditValueEdited",
                                       Q_ARG(double, 4.5));
         },
         [&] { syncEdit()->setValue(7.0); }, [&] { return syncEdit()->value() == 7.0; }},
        {"next record track", &looper_->nextRecordTrack_,
         [&] { QTest::mouseClick(control(9), Qt::LeftButton); }, [] {}, [] { return true; }},
        {"track enable", &looper_->trackEnable_[1], [&] { QTest::mouseClick(control(2), Qt::LeftButton); },
         [] {}, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = c.property->changeCounter();
        c.gesture();
        EXPECT_EQ(c.property->changeCounter(), before + 1);
        // The order matters here. The widget is changed after the form's write and before the
        // refresh, so if the form took its own write for a change from elsewhere, the refresh
        // would overwrite the disturbed value.
        c.disturb();
        form_->updateUi();
        EXPECT_TRUE(c.undisturbed());
    }
}

TEST_F(LiveLooperEditor, APaletteChangeRedrawsGlyphsAndIcons)
{
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    form_->updateUi();
    setState(3, 2);
    looper_->syncedToClock_.setValue(true);
    form_->updateUi();
    // Both are built with the dark colours and kept for comparison, since the same calls after the
    // switch give the light ones.
    const QImage darkPlaying = glyph("playing");
    const QImage darkStop = themedImage("Looper_Stop");

    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    // There is no updateUi() after the switch, so everything checked below must have been redrawn
    // by the palette change itself.
    QApplication::processEvents();
    // Proves that the two schemes give different glyphs. Without that, a row left in the old
    // colours would pass the next checks.
    ASSERT_FALSE(sameImage(glyph("playing"), darkPlaying));
    EXPECT_TRUE(sameImage(status(3)->pixmap().toImage(), glyph("playing")));
    EXPECT_TRUE(sameImage(status(1)->pixmap().toImage(), glyph("recordnext")));
    EXPECT_TRUE(sameImage(controlImage(3), themedImage("Looper_Stop")));
    EXPECT_FALSE(sameImage(controlImage(3), darkStop));
    // Track 2 is empty and was not written by the test, so this covers an icon whose track did not
    // change.
    EXPECT_TRUE(sameImage(controlImage(2), themedImage("Looper_Record")));
    EXPECT_TRUE(sameImage(iconImage(clear(3)->icon()), themedImage("clear")));
    EXPECT_TRUE(sameImage(child<QLabel>("syncedToClockIndicatorLabel")->pixmap().toImage(),
                          themedImage("Looper_SyncOn")));
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

TEST_F(LiveLooperEditor, LengthsAndLocationsFollowTheTracks)
{
    form_->updateUi();
    looper_->trackLength_[0].setValue(48000);
    setState(1, 2);
    looper_->trackLength_[1].setValue(60000);
    setState(2, 1);
    // Track 2 is still recording at 60000 / 48000, which is 1.25, so its length is shown as a
    // decimal.
    form_->updateUi();
    EXPECT_EQ(length(1)->text(), QStringLiteral("1"));
    EXPECT_EQ(length(2)->text(), QStringLiteral("~1.25"));
    // The recording has ended, and 96010 / 48000 is near enough to 2 to read as a whole number.
    looper_->trackLength_[1].setValue(96010);
    setState(2, 2);
    form_->updateUi();
    EXPECT_EQ(length(2)->text(), QStringLiteral("2"));

    looper_->trackLocation_[1].setValue(0.5);
    form_->updateUi();
    EXPECT_FLOAT_EQ(indicator(2)->location_, 0.5f);
    // With nothing running the rings rest at the top.
    setState(1, 4);
    // Both used tracks are now stopped. The property says 0.7, yet the ring must show 0, unlike in
    // the canon looper's editor, where a stopped track keeps its location.
    setState(2, 4);
    looper_->trackLocation_[1].setValue(0.7);
    form_->updateUi();
    EXPECT_FLOAT_EQ(indicator(2)->location_, 0.0f);
}

// The editor as people see it, fresh and busy, in both colour schemes,
// written to gallery/contraption-editors/ in the build folder.
TEST_F(LiveLooperEditor, Gallery)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    show();
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        // Clears what the pass before left behind. The lengths have to go too, or the fresh
        // picture would still show their texts.
        for (int i = 0; i < 16; ++i) {
            looper_->trackState_[i].setValue(0);
            looper_->trackLength_[i].setValue(0);
        }
        looper_->recordState_.setValue(0);
        form_->updateUi();
        QApplication::processEvents();
        const QImage fresh = editor_->grab().toImage();
        EXPECT_TRUE(fresh.save(folder + QStringLiteral("/live-looper-fresh-%1.png").arg(schemeName(scheme))));

        const int states[] = {2, 2, 4, 3, 1};
        // Measured against track 1, these are chosen to show different texts: "1", "2", "1/2" and
        // "3/2". The fifth track is recording at 30000 / 48000, so its 0.625 appears as a rounded
        // decimal.
        const int lengths[] = {48000, 96010, 24000, 72000, 30000};
        for (int i = 0; i < 5; ++i) {
            looper_->trackLength_[i].setValue(lengths[i]);
            looper_->trackState_[i].setValue(states[i]);
            looper_->trackLocation_[i].setValue(0.2 * (i + 1));
        }
        // Goes with track 5, which is in state 1: together they give the recording glyph, and the
        // main button reads "Stop".
        looper_->recordState_.setValue(2);
        form_->updateUi();
        QApplication::processEvents();
        const QImage busy = editor_->grab().toImage();
        EXPECT_TRUE(busy.save(folder + QStringLiteral("/live-looper-active-%1.png").arg(schemeName(scheme))));
        // Fails if the grab came out almost blank. The next check fails if the busy values did not
        // reach the widgets before the grab.
        EXPECT_GT(colourCount(busy, 1), 4);
        EXPECT_NE(busy, fresh);
    }
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

} // namespace
