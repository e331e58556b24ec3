// The multi-file recorder and player driven from their editors while the
// program's engine runs on a private JACK server (dummy backend): eight test
// tones feed an 8FileRecorder that records two stereo and four mono files,
// overwrites them, then appends to them; soxi and Python's wave module read
// each file's channels and length, numpy its tones. An 8FilePlayer then
// plays the files back to the program's outputs, heard through jack_rec.

#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/MultiFilePlayerSP.h"
#include "Portable/Contraptions/InputOutput/MultiFileRecorderSP.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfilePool.h"
#include "Qt/ContraptionEditors/LiveEditorFixture.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileRecorderForm.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Support/LiveSoundChecks.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr double kRate = 48000.0;

double toneOfInlet(int inlet)
{
    return 300.0 + 150.0 * inlet;
}

// The rows of the recording: two stereo files, then four mono ones.
struct FileRow
{
    int row;
    int channels;
};
const FileRow kFiles[] = {{0, 2}, {2, 2}, {4, 1}, {5, 1}, {6, 1}, {7, 1}};

class MultiFileOnJack : public editortest::LiveEditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveEditorFixture::SetUp());
        files_ = folder_ + "/takes";
        std::filesystem::create_directories(files_);
        VLPatch& patch = document_->patch();
        recorder_ = dynamic_cast<MultiFileRecorderSP*>(
            patch.createContraption(Factory<SignalProcessor>::indexOf("8FileRecorder")));
        ASSERT_NE(recorder_, nullptr);
        // The stream needs a use of the device from the start.
        out_ = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        ASSERT_NE(out_, nullptr);
        for (int inlet = 0; inlet < 8; ++inlet) {
            auto* tone =
                dynamic_cast<TestGenSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen")));
            ASSERT_NE(tone, nullptr);
            tone->waveform_.setValue(1);
            tone->frequency_.setValue(toneOfInlet(inlet));
            tone->amplitude_.setValue(0.5);
            patch.connectAudio(tone, 0, recorder_, inlet);
        }
    }

    std::string path(const FileRow& f) const { return files_ + "/take" + std::to_string(f.row + 1) + ".wav"; }

    static std::vector<double> peer(const std::string& file, int skip = 0)
    {
        return testsupport::numpyPeerNumbers("Qt/ContraptionEditors/SignalGenerators", "tone_check.py",
                                             {file, std::to_string(skip)});
    }

    // One take from the editor's record button; the frames each file got.
    uint32_t take(MultiFileRecorderForm* form, int ms)
    {
        EXPECT_TRUE(form->m_RecordActive->isEnabled());
        form->m_RecordActive->click();
        EXPECT_TRUE(pump(3000, [&] { return recorder_->state_.value() == 1; }));
        pump(ms);
        EXPECT_TRUE(form->m_RecordActive->isEnabled());
        form->m_RecordActive->click();
        EXPECT_TRUE(pump(5000, [&] { return recorder_->state_.value() == 0; }));
        return recorder_->framesRecorded();
    }

    // Every file: its channels and frames through soxi and Python, all of
    // equal length, each channel the tone of its inlet.
    void checkFiles(uint32_t expectedFrames)
    {
        for (const FileRow& f : kFiles) {
            SCOPED_TRACE(path(f));
            EXPECT_EQ(std::stoi(testsupport::soxi("-c", path(f))), f.channels);
            EXPECT_EQ(std::stoul(testsupport::soxi("-s", path(f))), expectedFrames);
            const std::vector<double> measured = peer(path(f));
            ASSERT_EQ(measured.size(), 2u + 2u * static_cast<size_t>(f.channels));
            EXPECT_EQ(measured[0], f.channels);
            EXPECT_EQ(measured[1], expectedFrames);
            for (int c = 0; c < f.channels; ++c) {
                EXPECT_NEAR(measured[2 + 2 * c], toneOfInlet(f.row + c), 5.0) << "channel " << c;
                EXPECT_GT(measured[3 + 2 * c], 0.2) << "channel " << c;
            }
        }
    }

    std::string files_;
    MultiFileRecorderSP* recorder_ = nullptr;
    SignalProcessor* out_ = nullptr;
};

TEST_F(MultiFileOnJack, RecordsOverwritesAndAppendsThenPlaysBack)
{
    // The files for recording, as the table's Open button makes them.
    for (const FileRow& f : kFiles) {
        const Soundfile created = SoundfileEngine::soundfilePool().createSoundfile(
            PortableFilePath(path(f), PortableFilePath::NATIVE_PATH), kRate, f.channels, 2,
            SoundfileFormat::formatForType(0));
        ASSERT_FALSE(created.isNull());
        storeSoundfileProperty(*recorder_, recorder_->fileProperty(f.row), created);
    }
    recorder_->fileMode_.setValue(1);
    auto* form = open<MultiFileRecorderForm>(recorder_, "8FileRecorder");
    ASSERT_NE(form, nullptr);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    pump(100);
    ASSERT_TRUE(form->canRecord());

    const uint32_t first = take(form, 1000);
    ASSERT_GT(first, kRate * 0.5);
    checkFiles(first);

    // Overwriting starts each file again.
    const uint32_t second = take(form, 400);
    ASSERT_GT(second, 0u);
    ASSERT_LT(second, first);
    checkFiles(second);

    // Appending continues each file where it ends.
    recorder_->fileMode_.setValue(0);
    pump(100);
    const uint32_t third = take(form, 400);
    ASSERT_GT(third, 0u);
    checkFiles(second + third);

    // A player plays the files back: its outlet 1 is the first stereo
    // file's left channel, its outlet 5 the first mono file.
    VLPatch& patch = document_->patch();
    auto* player = dynamic_cast<MultiFilePlayerSP*>(
        patch.createContraption(Factory<SignalProcessor>::indexOf("8FilePlayer")));
    ASSERT_NE(player, nullptr);
    patch.connectAudio(player, 0, out_, 0);
    patch.connectAudio(player, 4, out_, 1);
    for (const FileRow& f : kFiles)
        storeSoundfileProperty(*player, player->fileProperty(f.row),
                               SoundfileEngine::soundfilePool().soundfile(
                                   PortableFilePath(path(f), PortableFilePath::NATIVE_PATH)));
    player->loop_.setValue(true);
    auto* playerForm = open<MultiFilePlayerForm>(player, "8FilePlayer");
    ASSERT_TRUE(pump(5000, [&] { return playerForm->p_Active->isEnabled(); }));
    EXPECT_NEAR(playerForm->longestFileDuration(), (second + third) / kRate, 1e-6);
    playerForm->p_Active->click();
    ASSERT_TRUE(pump(3000, [&] { return player->state_.value() == MultiFilePlayerSP::playing; }));
    pump(200);
    const std::string heard = folder_ + "/heard.wav";
    ASSERT_EQ(testsupport::recordProgramOutputs(heard, 1, 16), 0);
    const std::vector<double> measured = peer(heard);
    ASSERT_EQ(measured.size(), 6u);
    EXPECT_NEAR(measured[2], toneOfInlet(0), 5.0);
    EXPECT_GT(measured[3], 0.1);
    EXPECT_NEAR(measured[4], toneOfInlet(4), 5.0);
    EXPECT_GT(measured[5], 0.1);
    engine_->stopAudio();
}

// With audio running, files dropped on a player's table are placed as the
// disk engine identifies them, the drop itself never waiting.
TEST_F(MultiFileOnJack, DroppedFilesArePlacedAsIdentifiedWhileAudioRuns)
{
    VLPatch& patch = document_->patch();
    auto* player = dynamic_cast<MultiFilePlayerSP*>(
        patch.createContraption(Factory<SignalProcessor>::indexOf("4FilePlayer")));
    ASSERT_NE(player, nullptr);
    patch.connectAudio(player, 0, out_, 0);
    auto* form = open<MultiFilePlayerForm>(player, "4FilePlayer");
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    pump(100);

    const std::string stereo = files_ + "/dropped-stereo.wav";
    const std::string mono = files_ + "/dropped-mono.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + stereo + "' synth 0.5 sine 500 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + mono + "' synth 0.5 sine 700 2>&1").c_str()), 0);
    MultiFilePlayerRecorderTableModel* model = form->filesTable->tableModel();
    // The first file is held in identification until the test lets it go,
    // whatever the disk's speed; the second is the engine's own.
    const Soundfile held = Soundfile::createForReading(PortableFilePath(stereo, PortableFilePath::NATIVE_PATH), nullptr);
    model->soundfileForPath_ = [&](const PortableFilePath& path) {
        if (path.toNativePath() == stereo)
            return held;
        return SoundfileEngine::soundfilePool().soundfile(path);
    };
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(stereo)), QUrl::fromLocalFile(QString::fromStdString(mono))});
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_EQ(model->pendingDropCount(), 2);
    pump(200);
    EXPECT_EQ(model->pendingDropCount(), 2) << "the second file waits for the first";
    EXPECT_TRUE(player->fileProperty(0).value().isNull());

    const Soundfile real = SoundfileEngine::soundfilePool().soundfile(PortableFilePath(stereo, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(waitForSoundfileIdentification(real));
    Soundfile(held).setFormatInfo(real.format(), real.header(), real.sampleRate(), real.significantBits(),
                                  real.byteOrder(), real.frameCount(), real.dataStart(), real.channelCount(),
                                  real.sampleFormat());
    Soundfile(held).setReady();
    ASSERT_TRUE(pump(10000, [&] { return model->pendingDropCount() == 0; }));
    EXPECT_EQ(player->fileProperty(0).value().representation(), held.representation());
    EXPECT_TRUE(player->fileProperty(1).value().isNull());
    EXPECT_EQ(QString::fromStdString(player->fileProperty(2).value().path().toNativePath()),
              QString::fromStdString(mono));
    EXPECT_EQ(player->fileProperty(2).value().sampleRate(), 44100.0);
    EXPECT_TRUE(engine_->audioIsActive());
    engine_->stopAudio();
}

} // namespace
