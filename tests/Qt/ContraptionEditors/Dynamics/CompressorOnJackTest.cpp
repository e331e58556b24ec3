// The compressor's editor while the program's engine plays on a private JACK
// server (dummy backend): a tone above the threshold shows gain reduction,
// printed as the decibels of "GainReductionLevel"'s high value; stopping
// audio resets the meters once, and after that nothing repaints.

#include "Portable/Application/VLPatch.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/Dynamics/CompressorForm.h"
#include "Qt/ContraptionEditors/LiveEditorFixture.h"
#include "Support/AppearanceSchemes.h"
#include "Support/PaintCounter.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

class CompressorOnJack : public editortest::LiveEditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveEditorFixture::SetUp());
        VLPatch& patch = document_->patch();
        compressor_ = patch.createContraption(Factory<SignalProcessor>::indexOf("SCompressor"));
        SignalProcessor* tone = patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen"));
        out_ = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        SignalProcessor* out = out_;
        ASSERT_TRUE(compressor_ != nullptr && tone != nullptr && out != nullptr);
        PropertyRef<double>(property(tone, "Amplitude")).set(0.8);
        PropertyRef<double>(property(tone, "Frequency")).set(500.0);
        // The tone on the signal and the key inlets.
        for (int32_t inlet = 0; inlet < compressor_->audioInletCount(); ++inlet)
            patch.connectAudio(tone, 0, compressor_, inlet);
        patch.connectAudio(compressor_, 0, out, 0);
        patch.connectAudio(compressor_, 1, out, 1);
        // -20 dB, 4:1: the tone at about -2 dB is reduced by some 13 dB.
        PropertyRef<double>(property(compressor_, "Threshold")).set(0.1);
        PropertyRef<double>(property(compressor_, "CompressionRatio")).set(4.0);
    }
    static Property* property(SignalProcessor* contraption, const char* name)
    {
        return contraption->propertyTable().rep().findProperty(name);
    }
    Range reductionLevel() const
    {
        return PropertyRef<Range>(property(compressor_, "GainReductionLevel")).value();
    }

    SignalProcessor* compressor_ = nullptr;
    SignalProcessor* out_ = nullptr;
};

TEST_F(CompressorOnJack, ATonePastTheThresholdShowsGainReductionAndStoppingResetsOnce)
{
    auto* form = open<CompressorForm>(compressor_, "SCompressor");
    ASSERT_NE(form, nullptr);
    PaintCounter paints(form->compressionCurveFrame);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    ASSERT_TRUE(pump(20000, [&] {
        return form->meters().active() && form->meters().gainReduction().level < dynamicsMeterPosition(0.5);
    })) << "no gain reduction shown";
    // Settled: the reduction is steady, so the value printed at the last
    // refresh is the property's high value now.
    pump(300);
    const DynamicsMeterState& meters = form->meters();
    const double printed = 20.0 * std::log10(meters.gainReductionGain());
    EXPECT_NEAR(printed, 20.0 * std::log10(reductionLevel().high), 0.2);
    EXPECT_LT(printed, -6.0);
    EXPECT_GT(printed, -20.0);
    EXPECT_EQ(dynamicsGainReductionText(meters.gainReductionGain()),
              QString::number(20.0 * std::log10(meters.gainReductionGain()), 'f', 1));
    // Both key and output bars of the stereo type move; the key trace lights
    // the curve.
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(meters.detector()[i].level, 0.5f) << i;
        EXPECT_GT(meters.output()[i].level, 0.1f) << i;
        EXPECT_GT(meters.overlay()[i].level, 0.5f) << i;
    }
    EXPECT_GT(paints.paints, 5) << "the panel repaints while audio runs";

    engine_->stopAudio();
    ASSERT_FALSE(engine_->audioIsActive());
    const int beforeStop = paints.paints;
    pump(200);
    EXPECT_FALSE(meters.active());
    EXPECT_EQ(meters.gainReduction().level, 1.0f);
    EXPECT_EQ(meters.gainReductionGain(), 1.0f);
    EXPECT_EQ(meters.detector()[0].level, 0.0f);
    EXPECT_EQ(paints.paints, beforeStop + 1) << "reset once";
    pump(500);
    EXPECT_EQ(paints.paints, beforeStop + 1) << "nothing repaints after the reset";
}

// The six dynamics editors with live meters, in both colour schemes,
// written to gallery/contraption-editors/ in the build folder: a tone feeds
// every inlet of each, and the compressor's plot shows its key trace.
TEST_F(CompressorOnJack, Gallery)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    VLPatch& patch = document_->patch();
    SignalProcessor* tone = patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen"));
    ASSERT_NE(tone, nullptr);
    PropertyRef<double>(property(tone, "Amplitude")).set(0.5);
    PropertyRef<double>(property(tone, "Frequency")).set(300.0);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    for (const char* type : {"MCompressor", "SCompressor", "MLimiter", "SLimiter", "MNoiseGate", "SNoiseGate"}) {
        SignalProcessor* contraption = patch.createContraption(Factory<SignalProcessor>::indexOf(type));
        ASSERT_NE(contraption, nullptr) << type;
        for (int32_t inlet = 0; inlet < contraption->audioInletCount(); ++inlet)
            patch.connectAudio(tone, 0, contraption, inlet);
        patch.connectAudio(contraption, 0, out_, 0);
        if (std::string(type).find("Limiter") != std::string::npos)
            PropertyRef<double>(property(contraption, "Threshold")).set(0.3);
        std::map<int, QImage> shots;
        for (int scheme :
             {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
            useColourScheme(scheme);
            VLContraptionEditorContentWidget* form = open<VLContraptionEditorContentWidget>(contraption, type);
            ASSERT_NE(form, nullptr) << type;
            // Live: some reduction or level shown, then a little more time.
            ASSERT_TRUE(pump(20000, [&] {
                const Range output = PropertyRef<Range>(property(contraption, "OutputLevel_0")).value();
                return output.high > 0.05f;
            })) << type;
            pump(400);
            const QImage picture = form->grab().toImage();
            const QString name = QString::fromLatin1(type).toLower() + QLatin1Char('-') +
                                 QString::fromLatin1(schemeName(scheme)) + QStringLiteral(".png");
            EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + name)) << name.toStdString();
            EXPECT_GT(colourCount(picture, 1), 8) << name.toStdString();
            shots[scheme] = picture;
        }
        EXPECT_NE(shots[AppearanceSettings::DARK_COLOUR_SCHEME], shots[AppearanceSettings::LIGHT_COLOUR_SCHEME])
            << type;
    }
    engine_->stopAudio();
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

} // namespace
