// Every lane kind pictured in both colour schemes, normal, hovered, dragged,
// disabled and under a selection, and both step rows, written to
// gallery/lanes/ in the build folder; each picture is checked to change
// with its state.

#include "KindLaneFixture.h"

#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/PatternStepModels.h"
#include "Qt/Automation/MidiNoteMatrixTimelineEditWidget.h"
#include "Qt/Automation/VLBoolBreakpointEdit.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/Automation/VLPresetBreakpointEdit.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Qt/Automation/VLTriggerBreakpointEdit.h"
#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"

#include <QtCore/QBitArray>
#include <QtCore/QDir>
#include <QtGui/QPainter>

#include <functional>

namespace kindlanes {
namespace {

QString galleryFolder()
{
    // The macro must be a string literal, as it is joined to the next one at compile time.
    // mkpath() also succeeds when the folder is already there.
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/lanes");
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}

QImage stack(const std::vector<QImage>& images)
{
    // Each image is followed by a gap of 4 rows, so five lanes of 100 pixels give 5 * 104 = 520
    // rows.
    int height = 0;
    for (const QImage& image : images)
        height += image.height() + 4;
    // Needs at least one image. The first sets the width, and wider ones would be cut off.
    QImage out(images.front().width(), height, QImage::Format_RGB32);
    out.fill(Qt::gray);
    QPainter painter(&out);
    int y = 0;
    for (const QImage& image : images) {
        painter.drawImage(0, y, image);
        y += image.height() + 4;
    }
    return out;
}

// The five states of a lane: normal, hovered at grab, dragged from grab to
// drop, disabled, and under a selection.
template <class Fixture>
std::vector<QImage> states(Fixture& f, const QPoint& grab, const QPoint& drop)
{
    f.lane().setWindowTitle(QStringLiteral("Box.Lane"));
    f.lane().setTimeSignatureSequence(&f.document().patch().clock().timeSignatures());
    // The fixture switches the grid off; the gallery pictures show it.
    f.lane().setGridShown(true);
    std::vector<QImage> out;
    // The plain picture must come first, as the loop at the end compares the others with it.
    out.push_back(f.picture());
    f.hover(grab);
    out.push_back(f.picture());
    // The button stays down while the picture is taken, so it shows the drag under way.
    f.press(grab);
    f.moveTo(drop);
    out.push_back(f.picture());
    // Cancelling before the release keeps the drag from completing as an edit. The pointer then
    // leaves the grabbed point, so that its hover look does not carry over into the next pictures.
    f.lane().cancelManipulation();
    f.release(drop);
    f.hover(QPoint(1, 1));
    f.lane().setEnabled(false);
    out.push_back(f.picture());
    // Enabled again first, so the last picture differs from the plain one by the selection and not
    // by the disabled look.
    f.lane().setEnabled(true);
    f.lane().showSelection(450.0, 750.0);
    out.push_back(f.picture());
    // Each state shows differently from the plain lane.
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_NE(out[i], out[0]) << "state " << i;
    return out;
}

void saveStates(const char* kind, int scheme, const std::vector<QImage>& images)
{
    // A failed ASSERT returns from this function only, so the calling test still goes on to the
    // next scheme.
    ASSERT_TRUE(
        stack(images).save(galleryFolder() + QStringLiteral("/%1-%2.png").arg(kind, schemeName(scheme))));
}

const int kSchemes[] = {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME};

TEST(LaneKindsGallery, IntLane)
{
    for (int scheme : kSchemes) {
        // Built anew for each scheme, so the second set of pictures starts from a fresh lane and
        // document.
        KindLaneFixture<VLIntBreakpointEdit, IntTimepoints> f(COUNT, scheme);
        // Replaces the property's own -10 to 10, over which the values 0 to 4 would fill only a
        // fifth of the height.
        f.lane().setValueRange(0.0, 4.0);
        f.lane().setPositionRange(0.0, 4.0);
        f.setPoints({{0.0, 0}, {300.0, 3}, {600.0, 1}, {900.0, 4}});
        const QPointF p = f.lane().pointPosition(300.0, 3);
        const QPoint grab(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
        // 20 pixels to the right are 50 time units, so the point goes from 300 to 350, well short
        // of its neighbour at 600. 25 pixels down are about one value.
        saveStates("int", scheme, states(f, grab, grab + QPoint(20, 25)));
    }
}

TEST(LaneKindsGallery, RangeLane)
{
    for (int scheme : kSchemes) {
        KindLaneFixture<VLRangeBreakpointEdit, RangeTimepoints> f(WINDOW, scheme);
        // Set before pointPosition() is asked, since the margins shift where a value is drawn.
        f.lane().setMargins(0, 7, 0, 8);
        f.setPoints({{0.0, Range{0.2f, 0.5f}}, {300.0, Range{0.4f, 0.9f}}, {700.0, Range{0.1f, 0.3f}}});
        const QPointF p = f.lane().pointPosition(300.0, 0.9);
        // Takes the range by its high edge, 0.9, from 3 pixels above. The 20 pixels down lower it
        // by roughly 0.2, so it stays above the low edge at 0.4.
        const QPoint grab(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())) - 3);
        saveStates("range", scheme, states(f, grab, grab + QPoint(10, 20)));
    }
}

// Pictures the lanes whose points are placed by time alone, which is why the drag below goes
// sideways only. points needs at least two entries, as the second is the one grabbed; prepare may
// be left empty.
template <class Edit, class List>
void discreteLane(const char* kind, int property, const std::vector<typename List::Point>& points,
                  const std::function<void(Edit&)>& prepare = {})
{
    for (int scheme : kSchemes) {
        KindLaneFixture<Edit, List> f(property, scheme);
        // Runs before the points are set, so a lane's callbacks are connected by the time it
        // learns of its points.
        if (prepare)
            prepare(f.lane());
        f.setPoints(points);
        const QPointF p = f.lane().pointPosition(points[1].time);
        const QPoint grab(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())) - 12);
        // 30 pixels are 75 time units: the point at 300 goes to 375 and does not reach the one at
        // 650.
        saveStates(kind, scheme, states(f, grab, grab + QPoint(30, 0)));
    }
}

TEST(LaneKindsGallery, TriggerLane)
{
    discreteLane<VLTriggerBreakpointEdit, TriggerTimepoints>("trigger", HIT,
                                                             {{100.0, {}}, {300.0, {}}, {650.0, {}}});
}

TEST(LaneKindsGallery, BoolLane)
{
    discreteLane<VLBoolBreakpointEdit, BoolTimepoints>("bool", ON,
                                                       {{0.0, true}, {300.0, false}, {650.0, true}});
}

// A preset lane without its panel: slots 1 and 3 hold presets.
TEST(LaneKindsGallery, PresetLane)
{
    discreteLane<VLPresetBreakpointEdit, PresetTimepoints>(
        "preset", PRESET, {{100.0, 1}, {300.0, 2}, {650.0, 3}}, [](VLPresetBreakpointEdit& lane) {
            // The slots answer by writing through the pointer they are given, so they have to run
            // directly within the emit, as they do with the lane as both sender and receiver.
            QObject::connect(&lane, &VLPresetBreakpointEdit::updatePresetAvailableStates, &lane,
                             [](QBitArray* flags) {
                                 // Bits count from 0 and presets from 1. New bits start cleared,
                                 // so bit 1 stays off and the point at 300, preset 2, shows a slot
                                 // without a preset.
                                 flags->resize(3);
                                 flags->setBit(0);
                                 flags->setBit(2);
                             });
            QObject::connect(&lane, &VLPresetBreakpointEdit::updatePresetItemText, &lane,
                             [](QString* text, int n) { *text = QString::number(n); });
        });
}

} // namespace
} // namespace kindlanes

namespace kindlanes {
namespace {

// A fixed pattern that ignores edits: steps 0, 3, 6, 7, 9, 12 and 15 are on.
class Steps : public XOXPatternModel
{
public:
    int32_t lastStepIndex() const override { return 15; }
    bool isStepOn(int32_t step) const override { return step % 3 == 0 || step == 7; }
    void setStep(int32_t, bool) override {}
};

class Notes : public MidiNotePatternModel
{
public:
    int32_t lastStepIndex() const override { return 15; }
    // Rises by one a step, from 36 at step 0 to 51 at step 15, so each step has a different note.
    int32_t noteAt(int32_t step) const override { return 36 + step; }
    void setNote(int32_t, int32_t) override {}
};

// Both step rows, a hovered step in each, the pattern 12 steps long.
TEST(LaneKindsGallery, StepRows)
{
    for (int scheme : kSchemes) {
        useColourScheme(scheme);
        // The models are declared before the widgets, which keep pointers to them, and so outlive
        // them.
        Steps steps;
        Notes notes;
        XOXMatrixTimelineEditWidget xox;
        MidiNoteMatrixTimelineEditWidget note;
        xox.setModel(&steps);
        note.setModel(&notes);
        std::vector<QImage> images;
        // The casts give both widgets one pointer type, which the braced list needs.
        for (VLStepMatrixTimelineEditWidget* lane : {static_cast<VLStepMatrixTimelineEditWidget*>(&xox),
                                                     static_cast<VLStepMatrixTimelineEditWidget*>(&note)}) {
            lane->resize(600, 24);
            lane->setVisibleRange(0.0, 96.0);
            // 96 units over 16 steps make 6 a step, so an active range of 72 ends after step 12
            // and leaves the last four outside the pattern.
            lane->setActiveRange(0.0, 72.0);
            lane->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(lane));
            QImage before(lane->size(), QImage::Format_RGB32);
            lane->render(&before);
            // A step is 600 / 16 = 37.5 pixels wide, so x = 5 * 37 + 10 = 195 falls in step 5,
            // which spans 187.5 to 225.
            mouse(*lane, QEvent::MouseMove, QPoint(5 * 37 + 10, 12), Qt::NoButton);
            QImage image(lane->size(), QImage::Format_RGB32);
            lane->render(&image);
            // Fails if hovering changed nothing, which would make the saved picture show a plain
            // row.
            EXPECT_NE(image, before);
            images.push_back(image);
        }
        ASSERT_TRUE(stack(images).save(galleryFolder() +
                                       QStringLiteral("/step-rows-%1.png").arg(schemeName(scheme))));
    }
}

} // namespace
} // namespace kindlanes
