/*
 * Drives a pattern editor and its sound together on one thread. A test makes a contraption,
 * changes its pattern or loads its samples, opens the editor, starts the transport and renders; it
 * then inspects the widgets, the stored pattern or the samples heard. Rendering alternates the
 * disk engine's messages, one audio block and, at intervals, an editor refresh, so nothing
 * advances unless the test asks for it. The sound heard and the block count build up over all
 * renders of a test. SetUp must run before any helper, since they use the document and the engine
 * it creates.
 */
#pragma once

// The pattern editors' tests: a contraption of the program's document with a
// filled pattern, its editor built through the registry inside a frame
// shown offscreen, the patch rendered offline on the test's thread in
// 64-frame blocks with the transport playing, and the disk engine running
// for the drums' samples (made by sox). Every box shown is recorded and
// answered OK.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/Sample.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/Pattern.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SampleProperty.h"
#include "Portable/Utility/MinimalStandardRandom.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace patterntest {

constexpr int32_t kBlock = 64;

class PatternEditorFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        settings_ = soundfiledialogtest::makeTemporaryFolder("velmora-pattern-settings");
        files_ = soundfiledialogtest::makeTemporaryFolder("velmora-pattern-files");
        // The settings folder is redirected before the engine and the document are created, so
        // that neither starts with the user's own settings.
        Win32Registry::setSettingsFolder(settings_);
        SoundfileEngine::initialise();
        SoundfileEngine::audioContext().claim();
        document_ = VLDocument::createSingleton();
        // The same draws in every run, so that two renders differ only by
        // what the test did.
        minimalStandardRandomSeed().store(1);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of use: first the editors, which were built on the
        // document's views, then the document, then the disk engine, and last the folders that
        // held their files.
        frames_.clear();
        VLDocument::deleteSingleton();
        SoundfileEngine::terminate();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }
    // Makes the class concrete, so it can also be created directly, with SetUp and TearDown called
    // by hand; TEST_F overrides it with the test's own body.
    void TestBody() override {}

    SignalProcessor* make(const char* type)
    {
        SignalProcessor* made = document_->patch().createContraption(Factory<SignalProcessor>::indexOf(type));
        EXPECT_NE(made, nullptr) << type;
        return made;
    }
    static Property& property(SignalProcessor* contraption, const std::string& name)
    {
        Property* found = contraption->propertyTable().rep().findProperty(name.c_str());
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    static void setDouble(SignalProcessor* c, const std::string& name, double value)
    {
        // The cast is to a reference, so a property of another type throws std::bad_cast instead
        // of giving a null pointer.
        dynamic_cast<DoubleProperty&>(property(c, name)).setValue(value);
    }

    // The contraption's pattern changed as an outside writer (a preset
    // recall) changes it: a clone edited and stored.
    static void editPattern(SignalProcessor* c, const std::function<void(Pattern&)>& edit)
    {
        PropertyRef<Pattern> ref(&property(c, "Pattern"));
        PatternRef copy;
        copyPatternPropertyValue(*c, copy, ref);
        // The edit touches only the copy; the contraption sees nothing of it until the copy is
        // stored on the next line.
        edit(*copy);
        setPatternPropertyValue(*c, ref, copy);
    }
    static PatternRef patternOf(SignalProcessor* c)
    {
        PropertyRef<Pattern> ref(&property(c, "Pattern"));
        PatternRef copy;
        copyPatternPropertyValue(*c, copy, ref);
        return copy;
    }
    // Returns the text by value, because the copied pattern it comes from is released at the end
    // of the statement.
    static std::string matrix(SignalProcessor* c, int channel) { return *patternOf(c)->matrixText(channel); }

    // A mono file of sox's making at the patch's rate.
    std::string sound(const std::string& name, const std::string& effects)
    {
        const std::string path = files_ + "/" + name;
        // Converted to int first, as std::to_string of a double would add decimals: 48000 must not
        // become 48000.000000.
        const std::string rate = std::to_string(static_cast<int>(document_->patch().sampleRate()));
        // -n stands for an empty input, so the effects alone make the sound, and -D turns
        // dithering off, which would add random noise to the 16-bit file.
        const std::string command = "sox -D -r " + rate + " -n -r " + rate + " -c 1 -b 16 '" + path + "' " +
                                    effects + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // Drum n (1 to 8) plays the file, once the pool has loaded it.
    void loadDrum(SignalProcessor* drums, int n, const std::string& path)
    {
        auto& sampleProperty = dynamic_cast<SampleProperty&>(property(drums, "File_" + std::to_string(n)));
        sampleProperty.setSoundfile(
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH)));
        waitForSample(sampleProperty);
    }
    // An ASSERT here leaves only this function; loadDrum and the test go on with the failure
    // recorded.
    static void waitForSample(SampleProperty& sampleProperty)
    {
        const Sample& sample = sampleProperty.sample();
        ASSERT_FALSE(sample.isNull());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!sample.isLoadFinished() && std::chrono::steady_clock::now() < end) {
            // Loading depends on messages that this thread has to run itself, so sleeping alone
            // could wait for the whole 60 seconds.
            service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(sample.buffer().isNull());
    }

    // The editor registered under type, polished and shown at its layout's
    // size (wide enough for the lanes' cells).
    VLContraptionEditorContentWidget* open(SignalProcessor* contraption, const char* type)
    {
        // The frame belongs to frames_ and lives until TearDown. The editor is created inside it,
        // so the caller gets a pointer it must not delete.
        frames_.push_back(std::make_unique<QWidget>());
        QWidget* frame = frames_.back().get();
        VLContraptionEditorContentWidget* editor =
            Factory<VLContraptionEditorContentWidget>::builderNamed(type)->constructor->create(
                frame, document_->contraptionViews().viewOf(contraption));
        EXPECT_NE(editor, nullptr) << type;
        // Polishing comes before adjustSize() so that the style's fonts and margins count in the
        // size. The frame is then at least 900 wide: an editor of 640 is widened, one of 1000
        // keeps its width.
        editor->ensurePolished();
        editor->adjustSize();
        frame->resize(std::max(editor->width(), 900), editor->height());
        editor->resize(frame->size());
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        editor->updateUi();
        return editor;
    }

    // Runs the waiting messages of both sides on the calling thread, the audio side's before the
    // GUI's, and takes back the returned ones last. The audio context is claimed again on each
    // call.
    static void service()
    {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
    }

    void play(double bpm)
    {
        GuiThreadTransportState& transport = document_->patch().transportState();
        transport.setTempo(bpm);
        transport.play();
    }

    // Renders seconds of the patch, refreshing the editor every 15 blocks
    // as its 50 ms timer would.
    void render(double seconds, VLContraptionEditorContentWidget* editor)
    {
        VLPatch& patch = document_->patch();
        const auto frames = static_cast<int64_t>(seconds * patch.sampleRate());
        // Whole blocks only, so the length is rounded up: 0.01 seconds at 48000 is 480 frames,
        // which takes 8 blocks or 512 frames.
        for (int64_t done = 0; done < frames; done += kBlock) {
            service();
            editortest::renderBlock(patch, kBlock, heard_);
            // The count carries on from one call to the next, also without an editor, so many
            // short renders refresh as often as one long one.
            if (++blocks_ % 15 == 0 && editor != nullptr) {
                editor->updateUi();
                QApplication::processEvents();
            }
        }
        if (editor != nullptr) {
            // One more refresh after the last block, so that what a test checks next shows the end
            // of the render and not a state up to 14 blocks old.
            editor->updateUi();
            QApplication::processEvents();
        }
    }

    // The last seconds heard on output 1.
    std::vector<float> recent(double seconds) const
    {
        // Limited to what has been heard so far: asking for 2 seconds after rendering 1 returns
        // the whole recording.
        const auto n = std::min<std::size_t>(
            heard_[0].size(), static_cast<std::size_t>(seconds * document_->patch().sampleRate()));
        return std::vector<float>(heard_[0].end() - static_cast<std::ptrdiff_t>(n), heard_[0].end());
    }

    static double rms(const std::vector<float>& samples)
    {
        double sum = 0.0;
        for (float x : samples)
            sum += double(x) * x;
        // No samples count as silence, which also avoids dividing by zero.
        return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
    }

    VLDocument* document_ = nullptr;
    std::string settings_;
    std::string files_;
    std::vector<VLMessageBox::Request> boxes_;
    // Answers boxes for as long as the fixture lives. It is declared after boxes_ and so is
    // destroyed before the list it writes to.
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        boxes_.push_back(request);
        return QMessageBox::Ok;
    }};
    std::vector<std::unique_ptr<QWidget>> frames_;
    std::vector<float> heard_[2];
    int64_t blocks_ = 0;
};

// Searches all descendants for both type and object name. A miss is recorded as a failure without
// stopping the test, and null is returned.
template <class W>
W* childOf(QWidget* parent, const QString& name)
{
    W* widget = parent->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

} // namespace patterntest
