// The ten-harmonics editor's waveform preview on the real contraption: its
// samples against numpy's sum of sines, and its picture probed pixel by
// pixel: the crest, the normalisation, the flat line, the bands and axes in
// both colour schemes, and when it is (and is not) computed and repainted.

#include "GeneratorEditorTestSupport.h"

#include "Qt/AppearanceColours.h"
#include "Qt/ContraptionEditors/Generators/_10HarmonicsForm.h"
#include "Qt/Widgets/VLSlider.h"
#include "Support/AppearanceSchemes.h"
#include "Support/LiveSoundChecks.h"
#include "Support/PaintCounter.h"

#include <QtCore/QRandomGenerator>

#include <cmath>

namespace generatortest {
namespace {

// Where the plot's parts lie for a contents rectangle.
struct Plot
{
    // Insets the plot by 5 pixels at the left and top and by 3 from the last pixel at the right
    // and bottom. QRect::right() is left() + width() - 1, so a contents rectangle 140 wide
    // starting at 0 gives x0 = 5, x1 = 136, w = 131 and n = 132.
    explicit Plot(const QRect& cr)
        : cr(cr), x0(cr.left() + 5), x1(cr.right() - 3), w(x1 - x0), y0(cr.top() + 5), y1(cr.bottom() - 3),
          h(y1 - y0), ym(y0 + h / 2), n(cr.right() - cr.left() - 7)
    {
    }
    QRect cr;
    // Members are initialised in the order declared here, and w, h and ym are computed from the
    // ones before them, so keep that order. n is the number of steps in the period; the waveform
    // holds n + 1 samples.
    int x0, x1, w, y0, y1, h, ym, n;
};

// Sums the differences of the three channels, from 0 for equal colours to 765 for black against
// white; alpha is ignored.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Holds one form whose preview frame has a known size, so that tests can work out pixel positions
// with Plot. A test sets amplitudes, lets the form refresh and paint, and then reads either the
// samples from waveform() or the pixels from picture().
class TenHarmonicsEditor : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The program's style and palette, whose colour table the preview
        // paints with.
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        contraption_ = make("10Harmonics");
        form_ = dynamic_cast<_10HarmonicsForm*>(open(contraption_, "10Harmonics"));
        ASSERT_NE(form_, nullptr);
        frame_ = childOf<QFrame>(form_, "waveformFrame");
        // An even plot height puts the crest on a pixel row's centre.
        resizePlot(140, 141);
    }

    // The plot height h is the contents height less 9, so an odd frame height with equal borders
    // above and below gives an even h. The fixed size keeps the layout from changing the frame,
    // and the events are processed so that contentsRect() is up to date on return.
    void resizePlot(int width, int height)
    {
        frame_->setFixedSize(width, height);
        form_->adjustSize();
        form_->window()->resize(form_->size());
        QApplication::processEvents();
    }
    // Harmonics count from 1 and the array from 0. The refresh and the processed events come after
    // all ten values are set, so what is read afterwards belongs to the complete set.
    void setAmplitudes(const std::array<double, 10>& amplitudes)
    {
        for (int k = 1; k <= 10; ++k)
            amplitude(k).setValue(amplitudes[std::size_t(k - 1)]);
        form_->updateUi();
        QApplication::processEvents();
    }
    DoubleProperty& amplitude(int k)
    {
        // Casting to a reference throws if the property has another type, so a wrong name or type
        // cannot pass unnoticed as a null pointer.
        return dynamic_cast<DoubleProperty&>(property(contraption_, ("Amp_" + std::to_string(k)).c_str()));
    }
    QImage picture() { return frame_->grab().toImage(); }
    // Looked up afresh on each call, so the answer follows a change of colour scheme within a
    // test.
    QColor colour(const char* name) { return appearanceColoursForWidget(form_)->colour(name); }
    // The colour at a pixel is nearer the line's than the background's.
    bool onLine(const QImage& image, int x, int y)
    {
        // Smoothed edges blend line and background, so an exact colour match would miss pixels
        // that the line partly covers.
        const QColor c = image.pixelColor(x, y);
        return distance(c, colour("SchematicLine")) < distance(c, colour("NonActiveSchematicBase"));
    }

    SignalProcessor* contraption_ = nullptr;
    _10HarmonicsForm* form_ = nullptr;
    QFrame* frame_ = nullptr;
};

TEST_F(TenHarmonicsEditor, ThePreviewIsNumpysSumOfSines)
{
    // The fixed seed gives the same amplitudes on every run, so a failure can be repeated.
    QRandomGenerator random(76);
    for (int round = 0; round < 3; ++round) {
        std::array<double, 10> amplitudes{};
        for (double& a : amplitudes)
            a = random.generateDouble();
        setAmplitudes(amplitudes);
        const std::vector<float>& waveform = form_->waveform();
        const Plot plot(frame_->contentsRect());
        ASSERT_EQ(int(waveform.size()), plot.n + 1);
        std::vector<std::string> arguments{"sum", std::to_string(plot.n)};
        // The peer gets the amplitudes rounded to float, and nine significant digits carry a float
        // through text without loss.
        for (double a : amplitudes)
            arguments.push_back(QString::number(double(float(a)), 'g', 9).toStdString());
        const std::vector<double> expected =
            testsupport::numpyPeerNumbers("Qt/ContraptionEditors/Generators", "harmonics_peer.py", arguments);
        ASSERT_EQ(int(expected.size()), plot.n);
        for (int i = 0; i < plot.n; ++i)
            ASSERT_NEAR(waveform[std::size_t(i)], expected[std::size_t(i)], 1e-5) << i;
        // The peer returns n samples; the extra one at the end closes the period and must repeat
        // the first exactly.
        EXPECT_EQ(waveform.back(), waveform.front());
    }
}

TEST_F(TenHarmonicsEditor, OneHarmonicDrawsOnePeriodWhoseCrestNearlyFillsThePlot)
{
    setAmplitudes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const QImage image = picture();
    const Plot plot(frame_->contentsRect());
    ASSERT_EQ(plot.h % 2, 0);
    // The crest a quarter period in, at yc - (H/2 - 2): its pixel row.
    const int crestColumn = plot.x0 + plot.n / 4;
    // With a contents rectangle 141 high starting at 0, y0 = 5, h = 132 and ym = 71, so the crest
    // is expected at row 71 - 66 + 2 = 7, two below the top of the plot.
    const int crestRow = plot.ym - plot.h / 2 + 2;
    // Scanning down from the top stops at the highest line pixel. If the column has none, top
    // stays -1 and the comparison fails.
    int top = -1;
    for (int y = plot.y0; y < plot.y1 && top < 0; ++y)
        if (onLine(image, crestColumn, y))
            top = y;
    EXPECT_EQ(top, crestRow);
    // The trough three quarters in, mirrored below the axis.
    const int troughColumn = plot.x0 + 3 * plot.n / 4;
    int bottom = -1;
    for (int y = plot.y1 - 1; y > plot.y0 && bottom < 0; --y)
        if (onLine(image, troughColumn, y))
            bottom = y;
    EXPECT_EQ(bottom, plot.ym + plot.h / 2 - 2);
    // It starts and ends on the axis, rising first.
    EXPECT_NEAR(form_->waveform().front(), 0.0f, 1e-6f);
    EXPECT_NEAR(form_->waveform()[std::size_t(plot.n / 2)], 0.0f, 1e-5f);
    EXPECT_EQ(form_->waveform().back(), form_->waveform().front());
    EXPECT_LT(form_->waveform()[std::size_t(plot.n / 8)], form_->waveform()[std::size_t(plot.n / 4)]);
    EXPECT_GT(form_->waveform()[std::size_t(plot.n / 8)], 0.0f);
}

TEST_F(TenHarmonicsEditor, TheSecondHarmonicAtHalfOrFullDrawsTheSamePicture)
{
    setAmplitudes({0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0});
    const QImage half = picture();
    setAmplitudes({0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    const QImage full = picture();
    ASSERT_EQ(half.size(), full.size());
    // The preview scales to its own peak, so doubling the only amplitude must not change the
    // picture. The largest difference at any pixel may be 6, summed over the channels, to allow
    // for rounding.
    int worst = 0;
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x)
            worst = std::max(worst, distance(half.pixelColor(x, y), full.pixelColor(x, y)));
    EXPECT_LE(worst, 6);
    // Two periods: the crest an eighth in.
    const Plot plot(frame_->contentsRect());
    // With n = 132 the crests fall at columns 16 and 82 from x0, half the plot apart.
    EXPECT_TRUE(onLine(full, plot.x0 + plot.n / 8, plot.ym - plot.h / 2 + 2));
    EXPECT_TRUE(onLine(full, plot.x0 + 5 * plot.n / 8, plot.ym - plot.h / 2 + 2));
}

TEST_F(TenHarmonicsEditor, SilenceIsAFlatLineOnTheAxis)
{
    // The sum has no peak to scale by here, and the line must still be drawn.
    setAmplitudes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const QImage image = picture();
    const Plot plot(frame_->contentsRect());
    // The points lie on pixel edges, X0 to X0 + N: the line covers the
    // pixels from X0 to X0 + N - 1.
    for (int x = plot.x0; x < plot.x0 + plot.n; ++x) {
        // The vertical axis runs through this column, so the pixels above and below the line are
        // not plain background there.
        if (x == plot.x0 + plot.w / 2)
            continue;
        ASSERT_TRUE(onLine(image, x, plot.ym)) << x;
        ASSERT_FALSE(onLine(image, x, plot.ym - 1)) << x;
        ASSERT_FALSE(onLine(image, x, plot.ym + 1)) << x;
    }
}

TEST_F(TenHarmonicsEditor, FrequencyAndGainNeverRepaintThePreview)
{
    PaintCounter counter;
    frame_->installEventFilter(&counter);
    QApplication::processEvents();
    // Paints still pending from the set-up were delivered just before, so the count from here on
    // belongs to the two sliders.
    counter.paints = 0;
    auto* frequency = childOf<VLSlider>(form_, "p_Frequency");
    auto* gain = childOf<VLSlider>(form_, "p_Gain");
    ASSERT_TRUE(frequency->setNormalisedValue(0.8));
    ASSERT_TRUE(gain->setNormalisedValue(0.7));
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(form_->isWaveformValid());
    // The counter does count: an amplitude repaints.
    ASSERT_TRUE(childOf<VLSlider>(form_, "p_Amp_3")->setNormalisedValue(0.4));
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    frame_->removeEventFilter(&counter);
}

TEST_F(TenHarmonicsEditor, AResizeKeepsThePeriodUntilAnAmplitudeChanges)
{
    setAmplitudes({1, 0, 0.3, 0, 0, 0, 0, 0, 0, 0});
    const std::size_t before = form_->waveform().size();
    resizePlot(220, 140);
    // The frame grew from 140 to 220, so a period for the new width would have 80 more samples;
    // the next check shows that the old one is still held.
    ASSERT_EQ(frame_->contentsRect().width() - 8 + 1, int(before) + 80);
    EXPECT_EQ(form_->waveform().size(), before);
    amplitude(2).setValue(0.2);
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(int(form_->waveform().size()), Plot(frame_->contentsRect()).n + 1);
}

TEST_F(TenHarmonicsEditor, AFrameTooNarrowForAPeriodShowsOnlyItsBands)
{
    setAmplitudes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::size_t before = form_->waveform().size();
    // No room left once the bands are drawn: no period is computed.
    frame_->setMinimumSize(0, 0);
    // The width is the frame's borders plus 8, which leaves a contents rectangle 8 wide and so n =
    // 8 - 8 = 0.
    frame_->setFixedSize(frame_->width() - frame_->contentsRect().width() + 8, 60);
    QApplication::processEvents();
    // The changed amplitude makes the held period out of date. With no room for a new one the form
    // stays invalid, and the old samples keep their size.
    amplitude(1).setValue(0.5);
    form_->updateUi();
    QApplication::processEvents();
    const QImage image = picture();
    EXPECT_FALSE(form_->isWaveformValid());
    EXPECT_EQ(form_->waveform().size(), before);
    const QRect cr = frame_->contentsRect();
    for (int y = cr.top(); y <= cr.bottom(); ++y)
        for (int x = cr.left(); x <= cr.right(); ++x)
            ASSERT_FALSE(onLine(image, x, y)) << x << " " << y;
}

TEST_F(TenHarmonicsEditor, BandsAndAxesInBothSchemes)
{
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        form_->setPalette(QApplication::palette());
        setAmplitudes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        // The second pass sets amplitudes the form already has, so the repaint in the new colours
        // is requested here explicitly.
        frame_->update();
        QApplication::processEvents();
        const QImage image = picture();
        const Plot plot(frame_->contentsRect());
        const QColor grid = colour("SchematicGrid");
        const QColor base = colour("NonActiveSchematicBase");
        // The probes below allow a difference of 3, which means something only if grid and
        // background are clearly apart.
        ASSERT_GT(distance(grid, base), 20);
        struct Probe
        {
            const char* what;
            int x;
            int y;
            QColor expected;
        };
        // The points are chosen to miss the sine. At 3/8 of the period it is well above the axis,
        // which leaves the axis visible; the background is probed above the trough at 3/4 and
        // below the crest at 1/4.
        const Probe probes[] = {
            {"top band", plot.x0 + 10, plot.y0 - 1, grid},
            {"left band", plot.x0 - 1, plot.ym - 10, grid},
            {"right band", plot.x1, plot.ym - 10, grid},
            {"bottom band", plot.x0 + 10, plot.y1, grid},
            {"corner", plot.cr.left(), plot.cr.top(), grid},
            {"vertical axis", plot.x0 + plot.w / 2, plot.y0 + 1, grid},
            {"horizontal axis", plot.x0 + 3 * plot.n / 8, plot.ym, grid},
            {"background above the axis", plot.x0 + 3 * plot.n / 4, plot.y0 + 1, base},
            {"background below the axis", plot.x0 + plot.n / 4, plot.y1 - 1, base},
        };
        for (const Probe& p : probes)
            EXPECT_LE(distance(image.pixelColor(p.x, p.y), p.expected), 3) << p.what;
    }
}

} // namespace
} // namespace generatortest
