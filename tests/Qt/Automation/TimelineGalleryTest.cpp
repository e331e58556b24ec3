// The picture people look at: an edit widget with the grid of a 4/4 that
// turns 7/8, a selection across a value line with a hovered segment, the
// window-title watermark and the playback cursor, in both colour schemes.

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Support/AppearanceSchemes.h"
#include "ValueLineLane.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

TEST(TimelineGallery, EditWidgetWithGridAndSelectionInBothSchemes)
{
    const QFont previousFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/timeline");
    ASSERT_TRUE(QDir().mkpath(folder));

    TimeSignaturePool pool;
    pool.addStandardEntries();
    TimeSignatureTimepoints signatures;
    signatures.insertPoint({0.0, pool.timeSignature(4, 4)});
    signatures.insertPoint({192.0, pool.timeSignature(7, 8)});

    for (int scheme : {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        ValueLineLane lane;
        lane.resize(640, 140);
        lane.setWindowTitle(QStringLiteral("Cutoff"));
        lane.setVisibleRange(0.0, 384.0);
        lane.setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
        lane.setTimeSignatureSequence(&signatures);
        lane.setGridShown(true);
        lane.showSelection(120.0, 250.0);
        lane.setPlaybackTime(300.0);
        lane.setPlaybackCursorShown(true);
        lane.updatePlaybackCursorX();
        for (double t = 0.0; t <= 384.0; t += 24.0)
            lane.vertices.emplace_back(lane.timeToX(t), 70.5 + 45.0 * std::sin(t / 40.0));
        lane.hoverFirst = 3;
        lane.hoverLast = 4;

        const QImage image = lane.image();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/edit-widget-%1.png").arg(schemeName(scheme))));

        const AppearanceColours* colours = appearanceColoursForWidget(&lane);
        ASSERT_FALSE(isFallbackAppearanceColours(colours));
        // The 7/8 bar line at 192 clocks is drawn where the change is, in the
        // grid colour, over the selection fill.
        const int changeX = static_cast<int>(lane.timeToX(192.0));
        EXPECT_LE(colourDistance(image.pixelColor(changeX, 2), colours->colour("SchematicGrid")), 40);
        EXPECT_LE(colourDistance(image.pixelColor(changeX + 6, 2), lane.palette().color(QPalette::Highlight)), 2);
        EXPECT_LE(colourDistance(image.pixelColor(lane.playbackCursorX(), 135), lane.palette().color(QPalette::Text)),
                  2);
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                seen.insert(image.pixel(x, y));
        EXPECT_GT(seen.size(), 8u);
    }
    QApplication::setFont(previousFont);
}

} // namespace
