#pragma once

// A filter, generator or file editor on its contraption in the document's
// patch, rendered offline on the test's thread in blocks of 64 frames as an
// export renders it, with the real disk engine and files made by sox; the
// widgets are played as the user plays them.

#include "GeneratorEditorTestSupport.h"

#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace generatortest {

constexpr int32_t kBlock = 64;

class EditorRender : public EditorFixture
{
public:
    void SetUp() override
    {
        EditorFixture::SetUp();
        settings_ = soundfiledialogtest::makeTemporaryFolder("velmora-render-settings");
        files_ = soundfiledialogtest::makeTemporaryFolder("velmora-render-files");
        Win32Registry::setSettingsFolder(settings_);
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("IoParameters", true));
        store->writeBool("PerformanceModeBlocks", true);
        store.reset();
        SoundfileEngine::initialise();
        SoundfileEngine::audioContext().claim();
    }
    void TearDown() override
    {
        frames_.clear();
        VLDocument::deleteSingleton();
        SoundfileStreamHandOver::waitUntilIdle();
        service();
        SoundfileEngine::terminate();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }
    void TestBody() override {}

    static void service()
    {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
    }

    // The edited contraption between a test tone and the sound output (a
    // generator or player feeds the output alone).
    void build(const char* type, bool hasInlets)
    {
        VLPatch& patch = document_->patch();
        out_ = std::string(type) == "SoundOut" ? make("SoundOut") : nullptr;
        contraption_ = out_ != nullptr ? out_ : make(type);
        if (out_ == nullptr)
            out_ = make("SoundOut");
        if (hasInlets) {
            tone_ = make("TestGen");
            dynamic_cast<DoubleProperty&>(property(tone_, "Amplitude")).setValue(0.5);
            dynamic_cast<DoubleProperty&>(property(tone_, "Frequency")).setValue(1000.0);
            patch.connectAudio(tone_, 0, contraption_, 0);
            if (contraption_->audioInletCount() > 1)
                patch.connectAudio(tone_, 0, contraption_, 1);
        }
        if (contraption_ != out_) {
            patch.connectAudio(contraption_, 0, out_, 0);
            patch.connectAudio(contraption_, contraption_->audioOutletCount() > 1 ? 1 : 0, out_, 1);
        }
        editor_ = open(contraption_, type);
    }

    double rate() const { return contraption_->context()->sampleRate(); }

    // A stereo file at the patch's rate; a sweep, so that every place in it
    // sounds different.
    std::string file(const char* name, double seconds)
    {
        const std::string path = files_ + "/" + name;
        const std::string command = "sox -n -r " + std::to_string(static_cast<int>(rate())) + " -c 2 -b 16 '" +
                                    path + "' synth " + std::to_string(seconds) + " sine 200-2000 vol 0.5 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    void holdFile(const char* name, double seconds, const char* propertyName = "File")
    {
        Soundfile soundfile = SoundfileEngine::soundfilePool().soundfile(
            PortableFilePath(file(name, seconds), PortableFilePath::NATIVE_PATH));
        ASSERT_TRUE(waitForSoundfileIdentification(soundfile));
        storeSoundfileProperty(*contraption_, property(contraption_, propertyName), soundfile);
        // The audio thread takes the new file (and drops any request made
        // before it) before the user can press anything.
        render(0.02);
    }
    // A new target file about to be created at the patch's rate.
    void holdNewTarget()
    {
        const Soundfile target = Soundfile::createForCreation(
            PortableFilePath(files_ + "/take.wav", PortableFilePath::NATIVE_PATH), nullptr,
            SoundfileFormat::formatForType(0), rate(), 2, 2);
        storeSoundfileProperty(*contraption_, property(contraption_, "File"), target);
        render(0.02);
    }

    void render(double seconds)
    {
        VLPatch& patch = document_->patch();
        const auto frames = static_cast<int64_t>(seconds * rate());
        for (int64_t done = 0; done < frames; done += kBlock) {
            service();
            editortest::renderBlock(patch, kBlock, heard_);
            if (++blocks_ % 15 == 0) {
                editor_->updateUi();
                QApplication::processEvents();
            }
        }
        editor_->updateUi();
        QApplication::processEvents();
    }

    // Blocks until the output sounds: a player's stream starts once the disk
    // has delivered, however long that takes on this machine.
    void renderUntilSounding()
    {
        for (int i = 0; i < 200000 && rms(recent(0.005)) < 0.01; ++i) {
            render(double(kBlock) / rate());
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ASSERT_GT(rms(recent(0.005)), 0.01) << "the player never sounded";
    }

    static double rms(const std::vector<float>& samples)
    {
        double sum = 0.0;
        for (float x : samples)
            sum += double(x) * x;
        return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
    }

    // The last seconds heard on the left channel.
    std::vector<float> recent(double seconds) const
    {
        const auto n = std::min<std::size_t>(heard_[0].size(), static_cast<std::size_t>(seconds * rate()));
        return std::vector<float>(heard_[0].end() - static_cast<std::ptrdiff_t>(n), heard_[0].end());
    }

    template <class W>
    W* child(const char* name)
    {
        return childOf<W>(editor_, name);
    }
    void click(const char* name)
    {
        auto* button = child<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name;
        // On the indicator: a stretched check box takes clicks only near it.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    }
    void turn(const char* name, double normalised)
    {
        ASSERT_TRUE(child<VLKnob>(name)->setNormalisedValue(normalised)) << name;
    }
    // Typed into the edit's field and confirmed, as the user does.
    void type(const char* name, const QString& text)
    {
        QLineEdit* field = child<VLNumberEdit>(name)->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // A choice of the combo box's item, as the user's pick reports it.
    void choose(const char* name, int index)
    {
        auto* box = child<QComboBox>(name);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // A drag of the slider's handle, which must write "Location" (ms).
    void drag(int value)
    {
        auto* slider = child<QSlider>("locationSlider");
        auto& location = dynamic_cast<DoubleProperty&>(property(contraption_, "Location"));
        const int32_t before = location.changeCounter();
        slider->setSliderDown(true);
        slider->setSliderPosition(value);
        slider->setSliderDown(false);
        EXPECT_EQ(location.changeCounter(), before + 1);
        EXPECT_NEAR(location.value(), value / 10.0 * soundfileDurationSeconds(propertySoundfile(property(contraption_, "File"))), 1e-6);
    }
    void setDouble(const char* name, double value) { dynamic_cast<DoubleProperty&>(property(contraption_, name)).setValue(value); }
    void setBool(const char* name, bool value) { dynamic_cast<BoolProperty&>(property(contraption_, name)).setValue(value); }
    int32_t enumValue(const char* name) { return dynamic_cast<EnumProperty&>(property(contraption_, name)).value(); }

    std::string settings_;
    std::string files_;
    SignalProcessor* contraption_ = nullptr;
    SignalProcessor* tone_ = nullptr;
    SignalProcessor* out_ = nullptr;
    VLContraptionEditorContentWidget* editor_ = nullptr;
    std::vector<float> heard_[2];
    int64_t blocks_ = 0;
};

} // namespace generatortest
