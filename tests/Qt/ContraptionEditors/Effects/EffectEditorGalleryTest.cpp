// The twelve effect editors as people see them, in both colour schemes,
// written to gallery/editors/ in the build folder; with probes of the
// delay's checked mode icon and the waveshaper's bar colours.

#include "EffectEditorTestSupport.h"

#include "Qt/ContraptionEditors/Effects/SDelayForm.h"
#include "Qt/ContraptionEditors/Effects/ShaperForm.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>

namespace effecttest {
namespace {

class EffectEditorGallery : public EffectFixture
{
};

TEST_F(EffectEditorGallery, EachEditorInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const std::string& type : effectTypes()) {
        SCOPED_TRACE(type);
        SignalProcessor* effect = make(type.c_str());
        if (type == "Shaper")
            for (int k = 1; k <= 6; ++k)
                typed<DoubleProperty>(effect, ("Weight_" + std::to_string(k)).c_str()).setValue(1.0 / k);
        VLContraptionEditorContentWidget* editor = open(effect, type.c_str());
        for (int scheme :
             {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
            useColourScheme(scheme);
            editor->setPalette(QApplication::palette());
            editor->updateUi();
            QApplication::processEvents();
            const QImage image = editor->grab().toImage();
            EXPECT_TRUE(image.save(folder + QLatin1Char('/') + QString::fromStdString(type) +
                                   QLatin1Char('-') + QString::fromLatin1(schemeName(scheme)) +
                                   QStringLiteral(".png")));
            EXPECT_GT(colourCount(image, 1), 4);
            if (auto* shaper = dynamic_cast<ShaperForm*>(editor)) {
                // Weight 1 (column 0) is an odd harmonic in blue, weight 2
                // (column 1) an even one in red, just above the axis.
                const QImage bars = shaper->harmonicWeightingsFrame->grab().toImage();
                EXPECT_EQ(bars.pixel(shaper->columnCentre(0), shaper->axisY() - 3), ShaperForm::kOddBar);
                EXPECT_EQ(bars.pixel(shaper->columnCentre(1), shaper->axisY() - 3), ShaperForm::kEvenBar);
            }
            if (auto* delay = dynamic_cast<SDelayForm*>(editor)) {
                // The checked mode's icon is the inverted image.
                const QIcon icon = delay->p0_FeedbackMode->icon();
                const QImage off = icon.pixmap(16, 16, QIcon::Normal, QIcon::Off).toImage();
                const QImage on = icon.pixmap(16, 16, QIcon::Normal, QIcon::On).toImage();
                ASSERT_FALSE(off.isNull());
                // A pixel of the left bar, drawn opaque.
                const QRgb a = off.pixel(4, 8);
                const QRgb b = on.pixel(4, 8);
                EXPECT_EQ(qRed(b), 255 - qRed(a));
                EXPECT_EQ(qGreen(b), 255 - qGreen(a));
            }
        }
        frames_.clear();
    }
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
} // namespace effecttest
