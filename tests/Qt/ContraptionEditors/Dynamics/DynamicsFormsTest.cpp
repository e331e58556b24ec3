// The dynamics editors on real contraptions of the program's document with
// audio off: their bindings, the compressor's transfer curve against a numpy
// model of the curve, which parameter changes repaint which panel, and the
// level records' refresh from the contraptions' level properties.

#include "Qt/ContraptionEditors/Mixers/MixerEditorTestSupport.h"

#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/ContraptionEditors/Dynamics/CompressorForm.h"
#include "Qt/ContraptionEditors/Dynamics/LimiterForm.h"
#include "Qt/ContraptionEditors/Dynamics/NoiseGateForm.h"
#include "Support/PaintCounter.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <cmath>

namespace mixertest {
namespace {

// Drives editor forms and their meter state through the contraptions' properties and compares what
// comes back. Tests make a contraption, open its form, write properties, then refresh or repaint
// before reading bindings, curve points or paint counts. Paints are queued by the event loop, so a
// count only means something after settle has run. The last test opens no form and calls the level
// records' refresh directly.
class DynamicsFormsTest : public MixerEditorFixture
{
protected:
    // Looks the property up by name on the contraption and writes it as a double. Level properties
    // hold a Range and are written another way, by the lambda in the last test.
    void set(SignalProcessor& contraption, const char* name, double value)
    {
        PropertyRef<double>(&property(contraption, name)).set(value);
    }
    // Runs the frame's pending paints.
    static void settle()
    {
        // Handling one batch of events can post the next, such as a layout that asks for a paint,
        // so a single pass could leave a paint pending and a count read too early.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
};

TEST_F(DynamicsFormsTest, EachFormBindsItsParameters)
{
    struct Row
    {
        const char* type;
        // Pairs of a widget's object name and the name of the property it must be bound to.
        std::vector<std::pair<const char*, const char*>> bindings;
    };
    const std::vector<std::pair<const char*, const char*>> compressor = {
        {"p_Bypass", "Bypass"},         {"p_InputGain", "InputGain"},
        {"p_MakeupGain", "MakeupGain"}, {"p_AutoMakeupGain", "AutoMakeupGain"},
        {"p_AttackTime", "AttackTime"}, {"p_HoldTime", "HoldTime"},
        {"p_ReleaseTime", "ReleaseTime"}, {"p_CompressionRatio", "CompressionRatio"},
        {"p_Threshold", "Threshold"},   {"p_KneeWidth", "KneeWidth"}};
    const std::vector<std::pair<const char*, const char*>> limiter = {
        {"p_Bypass", "Bypass"},     {"p_InputGain", "InputGain"}, {"p_Threshold", "Threshold"},
        {"p_Ceiling", "Ceiling"},   {"p_HoldTime", "HoldTime"},   {"p_ReleaseTime", "ReleaseTime"}};
    // Two widgets, p0_Mode and p1_Mode, share the one Mode property, so the pairs are not one to
    // one.
    const std::vector<std::pair<const char*, const char*>> gate = {
        {"p_Bypass", "Bypass"},       {"p0_Mode", "Mode"},          {"p1_Mode", "Mode"},
        {"p_InputGain", "InputGain"}, {"p_Threshold", "Threshold"}, {"p_Range", "Range"},
        {"p_AttackTime", "AttackTime"}, {"p_HoldTime", "HoldTime"}, {"p_ReleaseTime", "ReleaseTime"}};
    const Row rows[] = {{"MCompressor", compressor}, {"SCompressor", compressor}, {"MLimiter", limiter},
                        {"SLimiter", limiter},       {"MNoiseGate", gate},        {"SNoiseGate", gate}};
    for (const Row& row : rows) {
        SignalProcessor& contraption = make(row.type);
        VLContraptionEditorContentWidget* form = open(contraption, row.type);
        ASSERT_NE(form, nullptr) << row.type;
        for (const auto& [widget, name] : row.bindings) {
            QWidget* bound = form->findChild<QWidget*>(QString::fromLatin1(widget));
            // Fatal, because a missing widget would be passed on as null; a wrong binding below is
            // not, so the remaining rows are still checked.
            ASSERT_NE(bound, nullptr) << row.type << " " << widget;
            EXPECT_EQ(boundName(bound, contraption), name) << row.type << " " << widget;
        }
    }
}

TEST_F(DynamicsFormsTest, TheCurvePointsFollowTheTransferCurveOfTheNumpyModel)
{
    struct Case
    {
        double ratio;
        double threshold;
        double knee;
    };
    // Thresholds are gains, knees are decibels. A threshold of 0.1 is -20 dB, so a 12 dB knee runs
    // from -26 to -14. The second case has no knee, and the third's reaches above 0 dB: about
    // -10.5 + 15 = 4.5.
    const Case cases[] = {{4.0, 0.1, 12.0}, {2.0, 0.05, 0.0}, {20.0, 0.3, 30.0}, {1.5, 0.01, 3.0}};
    SignalProcessor& compressor = make("SCompressor");
    auto* form = open<CompressorForm>(compressor, "SCompressor");
    ASSERT_NE(form, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.threshold << " " << c.knee);
        set(compressor, "CompressionRatio", c.ratio);
        set(compressor, "Threshold", c.threshold);
        set(compressor, "KneeWidth", c.knee);
        // repaint() paints before it returns, so the points read below need no pass through the
        // event loop.
        form->compressionCurveFrame->repaint();
        const DynamicsMeterGeometry g = DynamicsMeterGeometry::of(form->compressionCurveFrame, true);
        ASSERT_GT(g.q, 10) << "a plot big enough to show a curve";
        // A plot of plotSize pixels has a point at both ends, hence one more. The form may hold
        // more points than that; only the first n are compared.
        const int n = g.plotSize + 1;
        ASSERT_GE(form->curvePoints().size(), static_cast<size_t>(n));
        const double db = 20.0 * std::log10(c.threshold);
        // The model gets the ratio, the knee's lower and upper ends in decibels, the point count
        // and the plot's origin. std::to_string keeps six decimals, so the knee's ends arrive
        // slightly rounded and an exact comparison of y could fail.
        const std::vector<double> model = testsupport::numberLines(testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Qt/ContraptionEditors/Dynamics", "compressor_curve.py") + "' " +
                std::to_string(c.ratio) + " " + std::to_string(db - c.knee / 2) + " " +
                std::to_string(db + c.knee / 2) + " " + std::to_string(n) + " " + std::to_string(g.plotX) + " " +
                std::to_string(g.top),
            {"numpy"}));
        // The model's output is x and y for each point in turn, then one closing number, the slope
        // mismatch at the knee. Point k is therefore at 2k and 2k + 1.
        ASSERT_EQ(model.size(), static_cast<size_t>(2 * n + 1));
        EXPECT_LT(model.back(), 1e-9) << "the knee meets both lines with matching slopes";
        for (int k = 0; k < n; ++k) {
            EXPECT_DOUBLE_EQ(form->curvePoints()[static_cast<size_t>(k)].x(), model[static_cast<size_t>(2 * k)]);
            EXPECT_NEAR(form->curvePoints()[static_cast<size_t>(k)].y(), model[static_cast<size_t>(2 * k + 1)], 1e-6)
                << k;
        }
    }
}

TEST_F(DynamicsFormsTest, RatioOneIsTheDiagonalAndZeroDecibelsWithoutKneeHasSlopeOneThroughout)
{
    SignalProcessor& compressor = make("MCompressor");
    auto* form = open<CompressorForm>(compressor, "MCompressor");
    ASSERT_NE(form, nullptr);
    // Ratio 1 compresses nothing wherever the threshold lies. A threshold of 1.0 is 0 dB, the
    // plot's right edge, so without a knee the whole curve lies below it and the ratios 2 and 8
    // must give the same line.
    for (const auto& [ratio, threshold, knee] :
         {std::tuple{1.0, 0.1, 6.0}, std::tuple{2.0, 1.0, 0.0}, std::tuple{8.0, 1.0, 0.0}}) {
        set(compressor, "CompressionRatio", ratio);
        set(compressor, "Threshold", threshold);
        set(compressor, "KneeWidth", knee);
        form->compressionCurveFrame->repaint();
        const DynamicsMeterGeometry g = DynamicsMeterGeometry::of(form->compressionCurveFrame, true);
        const int p = g.plotSize;
        const auto& points = form->curvePoints();
        EXPECT_NEAR(points[0].x(), g.plotX, 1e-9);
        EXPECT_NEAR(points[0].y(), g.top + p + 1, 1e-9) << ratio;
        EXPECT_NEAR(points[static_cast<size_t>(p)].x(), g.plotX + p, 1e-9);
        EXPECT_NEAR(points[static_cast<size_t>(p)].y(), g.top + 1, 1e-9) << ratio;
        // Rows count downwards, so y falls by one for each step of k: with p = 100 it goes from
        // top + 101 to top + 1. Fatal, so that a wrong curve is reported once and not for every
        // point.
        for (int k = 0; k <= p; ++k)
            ASSERT_NEAR(points[static_cast<size_t>(k)].y(), g.top + p + 1 - k, 1e-9) << ratio << " at " << k;
    }
}

TEST_F(DynamicsFormsTest, AThresholdChangeWithAudioOffRepaintsTheCompressorNotTheLimiter)
{
    SignalProcessor& compressor = make("MCompressor");
    auto* compressorForm = open<CompressorForm>(compressor, "MCompressor");
    ASSERT_NE(compressorForm, nullptr);
    // frame_ owns the form just opened. Taking it over keeps the compressor's form alive when the
    // limiter's frame takes its place in frame_.
    std::unique_ptr<QWidget> compressorFrame = std::move(frame_);
    SignalProcessor& limiter = make("SLimiter");
    auto* limiterForm = open<LimiterForm>(limiter, "SLimiter");
    ASSERT_NE(limiterForm, nullptr);
    PaintCounter compressorPaints(compressorForm->compressionCurveFrame);
    PaintCounter limiterPaints(limiterForm->metersFrame);
    // Lets the paints of showing and of the meters' one reset without audio go by before the
    // counters are zeroed.
    for (int i = 0; i < 3; ++i) {
        compressorForm->updateUi();
        limiterForm->updateUi();
        settle();
    }
    compressorPaints.paints = 0;
    limiterPaints.paints = 0;
    // Refreshes without audio and without changes paint nothing.
    for (int i = 0; i < 3; ++i) {
        compressorForm->updateUi();
        limiterForm->updateUi();
        settle();
    }
    // Shows that a refresh alone causes no paint, so a count above zero further down must come
    // from the changed parameter.
    EXPECT_EQ(compressorPaints.paints, 0);
    EXPECT_EQ(limiterPaints.paints, 0);

    set(compressor, "Threshold", 0.2);
    set(limiter, "Threshold", 0.2);
    compressorForm->updateUi();
    limiterForm->updateUi();
    settle();
    EXPECT_GT(compressorPaints.paints, 0) << "the plot follows the threshold at once";
    EXPECT_EQ(limiterPaints.paints, 0) << "the limiter's markers wait for its next repaint";
    for (const char* name : {"CompressionRatio", "KneeWidth"}) {
        // Zeroed for each parameter, so that the paint from one change cannot pass for the next.
        compressorPaints.paints = 0;
        set(compressor, name, 7.0);
        compressorForm->updateUi();
        settle();
        EXPECT_GT(compressorPaints.paints, 0) << name;
    }
}

TEST_F(DynamicsFormsTest, WithoutAudioAnOpenedEditorResetsItsMetersOnceAndPaintsThem)
{
    SignalProcessor& gate = make("SNoiseGate");
    // Built by hand instead of with open, so that the meters can be read and the counter attached
    // before the form is first shown. frame_ is the form's parent and deletes it.
    frame_ = std::make_unique<QWidget>();
    auto* form = dynamic_cast<NoiseGateForm*>(
        Factory<VLContraptionEditorContentWidget>::builderNamed("SNoiseGate")->constructor->create(
            frame_.get(), document_->contraptionViews().viewOf(&gate)));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->meters().active()) << "live until the first refresh";
    PaintCounter paints(form->metersFrame);
    // Polishing applies the style, which the size hint can depend on.
    form->ensurePolished();
    frame_->resize(form->sizeHint());
    // Showing runs the first refresh.
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
    settle();
    EXPECT_FALSE(form->meters().active());
    // A gain of 1 means no reduction, so the reset value here is 1 and not the 0 of the other
    // levels.
    EXPECT_EQ(form->meters().gainReduction().level, 1.0f);
    EXPECT_EQ(form->meters().gainReductionGain(), 1.0f);
    EXPECT_EQ(paints.paints, 1);
    for (int i = 0; i < 5; ++i) {
        form->updateUi();
        settle();
    }
    EXPECT_EQ(paints.paints, 1) << "nothing more to show until audio runs";
}

// The records as a refresh with audio takes them from the level properties.
TEST_F(DynamicsFormsTest, TheLevelRecordsFollowTheLevelPropertiesWhileAudioRuns)
{
    for (const char* type : {"MCompressor", "SCompressor"}) {
        SignalProcessor& compressor = make(type);
        // The prefix is completed by the channel number, giving KeyLevel_0 and, for the stereo
        // type, KeyLevel_1.
        DynamicsMeterState state(compressor, "KeyLevel_", true);
        const int channels = std::string(type)[0] == 'S' ? 2 : 1;
        EXPECT_EQ(state.channels(), channels);
        auto level = [&](const char* name, float low, float high) {
            auto* range = dynamic_cast<RangeProperty*>(&property(compressor, name));
            // A fatal failure inside the lambda leaves only the lambda; the test itself goes on.
            ASSERT_NE(range, nullptr) << name;
            range->setValue(Range{low, high});
        };
        // The range's low end becomes the level and its high end the peak. For 0.25 the bar's
        // position is 0.25^0.6, about 0.44, while the overlay's logarithmic one is 1 - 12.04 / 60,
        // about 0.80.
        level("KeyLevel_0", 0.25f, 0.5f);
        level("OutputLevel_0", 0.5f, 1.0f);
        level("GainReductionLevel", 0.5f, 0.7f);
        if (channels == 2) {
            level("KeyLevel_1", 0.01f, 0.1f);
            level("OutputLevel_1", 0.1f, 0.99f);
        }
        ASSERT_TRUE(state.refresh(true));
        EXPECT_FLOAT_EQ(state.detector()[0].level, dynamicsMeterPosition(0.25));
        EXPECT_FLOAT_EQ(state.detector()[0].peak, dynamicsMeterPosition(0.5));
        EXPECT_FLOAT_EQ(state.overlay()[0].level, dynamicsMeterLogPosition(0.25));
        EXPECT_TRUE(state.output()[0].overload) << "the peak reached full scale";
        EXPECT_FLOAT_EQ(state.gainReduction().level, dynamicsMeterPosition(0.5));
        // The gain kept for the reduction is the range's high end, while its bar's level above
        // comes from the low end, 0.5.
        EXPECT_FLOAT_EQ(state.gainReductionGain(), 0.7f);
        if (channels == 2) {
            EXPECT_FLOAT_EQ(state.detector()[1].level, dynamicsMeterPosition(0.01));
            EXPECT_FALSE(state.output()[1].overload);
        } else {
            EXPECT_EQ(state.detector()[1].level, 0.0f) << "the mono types use one record";
        }
        EXPECT_TRUE(state.refresh(true)) << "every refresh with audio repaints";
        // The first refresh without audio reports a change because it clears the records; the next
        // finds them already cleared and returns false.
        EXPECT_TRUE(state.refresh(false)) << "audio stopped: reset once";
        EXPECT_EQ(state.detector()[0].level, 0.0f);
        EXPECT_FALSE(state.output()[0].overload);
        EXPECT_EQ(state.gainReduction().level, 1.0f);
        EXPECT_FALSE(state.refresh(false));
    }
}

} // namespace
} // namespace mixertest
