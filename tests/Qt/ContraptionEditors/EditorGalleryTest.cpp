// The picture people look at: the test form bound to its contraption, in
// both colour schemes, written to gallery/contraption-editors/ in the build
// folder.

#include "EditorTestSupport.h"

#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>

namespace editortest {
namespace {

class EditorGalleryTest : public EditorFixture
{
};

TEST_F(EditorGalleryTest, TestForm)
{
    GadgetSP& gadget = make("Gadget");
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage pictures[2];
    int i = 0;
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        TestForm* form = buildTestForm(gadget);
        form->resize(560, 250);
        showFrameOf(form);
        // The bound state shows: solo on, mode 1, the inverted ADC box checked.
        EXPECT_TRUE(form->pc_Solo_1->isChecked());
        EXPECT_TRUE(form->p1_Mode->isChecked());
        EXPECT_TRUE(form->pi_UseADC->isChecked());
        const QImage picture = form->grab().toImage();
        const QString path =
            folder + QStringLiteral("/test-form-%1.png").arg(QString::fromLatin1(schemeName(scheme)));
        ASSERT_TRUE(picture.save(path)) << path.toStdString();
        EXPECT_GT(colourCount(picture), 20) << path.toStdString();
        pictures[i++] = picture;
    }
    // The schemes differ where the form paints its background.
    EXPECT_NE(pictures[0].pixel(5, 245), pictures[1].pixel(5, 245));
}

} // namespace
} // namespace editortest
