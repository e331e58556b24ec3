// The five combs, Risset filters and tones, ten harmonics, Rodazovad and
// bubble blower editors as people see them, in both colour schemes (the
// bubble blower with a sample, the ten-harmonics preview with one harmonic
// and with several), written to gallery/filter-generator-editors/ in the
// build folder.

#include "GeneratorEditorTestSupport.h"

#include <QtCore/QDir>

namespace generatortest {
namespace {

class CombsHarmonicsGranularGallery : public FileEditorFixture
{
};

TEST_F(CombsHarmonicsGranularGallery, EachEditorInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/filter-generator-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string grains = sox("grains.wav", "-r 44100 -c 1 -b 16", "synth 1 sine 200-2000");
    struct Row
    {
        const char* type;
        const char* stateName;
        // Amplitudes of harmonics 1 to 10 for the ten-harmonics editor.
        std::array<double, 10> amplitudes;
        int minimumWidth;
    };
    const Row rows[] = {
        {"5Combs", "", {}, 500},
        {"RissetFilters", "", {}, 180},
        {"RissetTones", "", {}, 180},
        {"10Harmonics", "one-harmonic", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 400},
        {"10Harmonics", "several-harmonics", {1, 0, 0.33, 0, 0.2, 0, 0.14, 0, 0.11, 0}, 400},
        {"Rodazovad", "", {}, 500},
        {"BubbleBlower", "sample", {}, 350},
    };
    const Soundfile sample = identified(grains);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.stateName);
        SignalProcessor* contraption = make(row.type);
        const std::string type = row.type;
        if (type == "BubbleBlower")
            hold(contraption, "File", sample);
        if (type == "10Harmonics")
            for (int k = 1; k <= 10; ++k)
                dynamic_cast<DoubleProperty&>(property(contraption, ("Amp_" + std::to_string(k)).c_str()))
                    .setValue(row.amplitudes[std::size_t(k - 1)]);
        if (type == "5Combs") {
            const double tunings[5] = {110.0, 233.0, 440.0, 1000.0, 3520.0};
            for (int k = 1; k <= 5; ++k)
                dynamic_cast<DoubleProperty&>(
                    property(contraption, ("Frequency_" + std::to_string(k)).c_str()))
                    .setValue(tunings[k - 1]);
        }
        VLContraptionEditorContentWidget* editor = open(contraption, row.type);
        pictureInBothSchemes(editor, folder, row.type, row.stateName, row.minimumWidth);
        frames_.clear();
        document_->patch().destroyContraption(contraption);
    }
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
}

} // namespace
} // namespace generatortest
