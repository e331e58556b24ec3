// The filter, generator and file editors as people see them, with and
// without a file and the recorder recording, in both colour schemes, written
// to gallery/filter-generator-editors/ in the build folder.

#include "GeneratorEditorTestSupport.h"

#include <QtCore/QDir>

namespace generatortest {
namespace {

class FilterAndGeneratorGallery : public FileEditorFixture
{
};

TEST_F(FilterAndGeneratorGallery, EachEditorInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/filter-generator-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string tone = sox("tone.wav", "-r 44100 -c 2 -b 16", "synth 3 sine 440");
    struct Row
    {
        const char* type;
        const char* stateName;
        bool withFile;
        int recordingState;
        int minimumWidth;
    };
    const Row rows[] = {
        {"MParaEQ", "", false, -1, 150},          {"SParaEQ", "", false, -1, 150},
        {"TestGen", "", false, -1, 150},          {"LoopPlayer", "empty", false, -1, 350},
        {"LoopPlayer", "file", true, -1, 350},    {"FilePlayer", "empty", false, -1, 350},
        {"FilePlayer", "file", true, -1, 350},    {"FileRecorder", "empty", false, -1, 350},
        {"FileRecorder", "file", true, -1, 350},  {"FileRecorder", "recording", true, 1, 350},
        {"SoundOut", "recording", true, 1, 350},
    };
    const Soundfile file = identified(tone);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.stateName);
        SignalProcessor* contraption = make(row.type);
        if (row.withFile)
            hold(contraption, "File", file);
        if (row.recordingState >= 0)
            dynamic_cast<EnumProperty&>(property(contraption, "State")).setValue(row.recordingState);
        VLContraptionEditorContentWidget* editor = open(contraption, row.type);
        pictureInBothSchemes(editor, folder, row.type, row.stateName, row.minimumWidth);
        frames_.clear();
        // Only one sound output in a patch.
        document_->patch().destroyContraption(contraption);
    }
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
}

} // namespace
} // namespace generatortest
