// The test lane pictured in both colour schemes, with the grid, a time
// selection and a hovered handle, written to gallery/timeline/ in the build
// folder; probes check the handles' colours in the picture.

#include "TimelineTestLane.h"

#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/VLClock.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace timelinetest {
namespace {

TEST(TimelineLaneGallery, AHoveredHandleWithGridAndSelectionInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/timeline");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        LaneFixture fixture;
        TestLane& lane = fixture.lane();
        lane.setWindowTitle(QStringLiteral("Level"));
        fixture.setPoints({{0.0, 0.2}, {300.0, 0.8}, {600.0, 0.4}, {900.0, 0.6}});
        lane.setTimeSignatureSequence(&fixture.document().patch().clock().timeSignatures());
        lane.setGridShown(true);
        lane.showSelection(450.0, 750.0);
        const QPoint hovered = fixture.at(300.0, 0.8);
        QMouseEvent move(QEvent::MouseMove, QPointF(hovered), QPointF(lane.mapToGlobal(hovered)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&lane, &move);
        ASSERT_EQ(lane.currentDelegate()->part(), ITEM_HANDLE_PART);
        ASSERT_EQ(lane.currentDelegate()->itemIndex(), 1);

        const QImage image = lane.grab().toImage();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/test-lane-%1.png").arg(schemeName(scheme))));
        std::unique_ptr<AppearanceColours, void (*)(AppearanceColours*)> colours(
            AppearanceColours::fromApplicationPalette(), &AppearanceColours::release);
        const QColor hoveredFill = colours->colour("HoveredSchematicFill");
        const QColor normalFill = colours->colour("SchematicFill");
        ASSERT_NE(hoveredFill.rgb(), normalFill.rgb());
        // Inside each handle, below its outline and the line through it.
        EXPECT_EQ(QColor(image.pixel(hovered + QPoint(-1, -2))).rgb(), hoveredFill.rgb());
        for (const QPoint& other : {fixture.at(600.0, 0.4), fixture.at(900.0, 0.6)})
            EXPECT_EQ(QColor(image.pixel(other + QPoint(-1, -2))).rgb(), normalFill.rgb());
        // The selection is filled with the palette's highlight where nothing
        // else is drawn: between the grid lines, away from the line.
        int highlighted = 0;
        for (int x = fixture.at(450.0, 0.0).x() + 1; x < fixture.at(750.0, 0.0).x(); ++x)
            highlighted += QColor(image.pixel(x, 8)).rgb() == lane.palette().color(QPalette::Highlight).rgb();
        EXPECT_GT(highlighted, 60);
    }
}

} // namespace
} // namespace timelinetest
