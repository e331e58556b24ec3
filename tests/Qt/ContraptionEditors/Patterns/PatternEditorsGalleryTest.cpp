// The four pattern editors as people see them, each with a filled pattern
// and the transport stopped, in both colour schemes, written to
// gallery/pattern-editors/ in the build folder.

#include "PatternEditorTestSupport.h"

#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>

namespace patterntest {
namespace {

// Fills one pattern per editor type and saves a picture of the open editor in each colour scheme.
// Every type gets its own fixture, set up and torn down by hand inside the loop, and its pattern
// is filled before the editor opens. Both schemes are then taken from that same editor, so
// palette, refresh and event processing must come before each grab. The checks ask only that the
// picture was saved, is wide enough and is not nearly blank.
TEST(PatternEditorGallery, EachEditorWithAFilledPatternInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/pattern-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* type : {"Bassline", "Drums", "Arpeggiator", "VudevIzav"}) {
        SCOPED_TRACE(type);
        PatternEditorFixture f;
        f.SetUp();
        SignalProcessor* contraption = f.make(type);
        PatternEditorFixture::editPattern(contraption, [type](Pattern& p) {
            const std::string t = type;
            if (t == "Bassline") {
                *p.matrixText(1) = "x  24x!-30.  24x  2Bx! 24x -30x  18. -24x  1Fx! 24.  24x -2Bx  30.! 24x  24x -18";
            } else if (t == "Drums") {
                // Spacing and offset depend on the drum number, so the lanes look different: drum
                // 1 hits every 12 clocks from 3 (3, 15, 27), drum 3 every 24 from 3, drum 4 every
                // 6 from 0.
                for (int n = 1; n <= 8; ++n)
                    for (double at = 0.0; at < p.duration(); at += 6.0 * (n % 4 + 1))
                        p.triggerTimepoints(n)->insertTimepointUnnotified(TriggerTimepoint{at + 3.0 * (n % 2), Trigger{}});
            } else {
                // VudevIzav has one matrix text for each of its three envelopes; the arpeggiator
                // reads channel 1 alone.
                const int channels = t == "VudevIzav" ? 3 : 1;
                for (int c = 1; c <= channels; ++c)
                    *p.matrixText(c) = "x x-x x x-. x x x-x . x x x-x . x-x x . x x ";
            }
        });
        VLContraptionEditorContentWidget* editor = f.open(contraption, type);
        for (int scheme :
             {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
            useColourScheme(scheme);
            editor->setPalette(QApplication::palette());
            editor->updateUi();
            QApplication::processEvents();
            const QImage image = editor->grab().toImage();
            EXPECT_TRUE(image.save(folder + QLatin1Char('/') + QString::fromLatin1(type) + QLatin1Char('-') +
                                   QString::fromLatin1(schemeName(scheme)) + QStringLiteral(".png")));
            EXPECT_GT(colourCount(image, 1), 4);
            EXPECT_GE(image.width(), 550);
        }
        EXPECT_TRUE(f.boxes_.empty());
        f.TearDown();
    }
}

} // namespace
} // namespace patterntest
