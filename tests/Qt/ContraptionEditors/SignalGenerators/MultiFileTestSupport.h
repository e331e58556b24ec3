#pragma once

// A multi-file player or recorder of the program's document with the real
// disk engine, sound files made by sox and by Python's wave module in a
// temporary folder, and every message box recorded instead of shown.

#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/ContraptionEditors/EditorFrameSupport.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLMessageBox.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QDeadlineTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace multifiletest {

inline std::string temporaryFolder(const char* stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

// Runs events until done() holds, at most timeoutMs; true when it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

class MultiFileFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_ = temporaryFolder("velmora-multifile-settings");
        files_ = temporaryFolder("velmora-multifile-files");
        Win32Registry::setSettingsFolder(settings_);
        SoundfileEngine::initialise();
        document_ = VLDocument::createSingleton();
    }
    void TearDown() override
    {
        VLDocument::deleteSingleton();
        SoundfileEngine::terminate();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }

    SignalProcessor& make(const char* typeName)
    {
        SignalProcessor* contraption =
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf(typeName));
        EXPECT_NE(contraption, nullptr) << typeName;
        return *contraption;
    }

    // A sine of seconds written by sox.
    std::string sox(const std::string& name, int rate, int channels, double seconds = 0.5, int hz = 440)
    {
        const std::string path = files_ + "/" + name;
        const std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b 16 '" + path + "' synth " + std::to_string(seconds) + " sine " +
                                    std::to_string(hz) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // A 16-bit file of a sawtooth (silence when long) written by Python's wave
// module.
    std::string pythonWave(const std::string& name, int rate, int channels, int frames)
    {
        const std::string path = files_ + "/" + name;
        const std::string script = "import wave,struct\n"
                                   "w=wave.open('" + path + "','wb')\n"
                                   "w.setnchannels(" + std::to_string(channels) + ")\n"
                                   "w.setsampwidth(2)\n"
                                   "w.setframerate(" + std::to_string(rate) + ")\n"
                                   "n=" + std::to_string(frames * channels) + "\n"
                                   "w.writeframes(b''.join(struct.pack('<h',(i*37)%20000) for i in range(n)) "
                                   "if n<100000 else bytes(2*n))\n"
                                   "w.close()\n";
        const std::string scriptPath = files_ + "/" + name + ".py";
        FILE* f = std::fopen(scriptPath.c_str(), "w");
        std::fputs(script.c_str(), f);
        std::fclose(f);
        const std::string command = "/usr/bin/python3 '" + scriptPath + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    static PortableFilePath native(const std::string& path)
    {
        return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
    }
    // The pool's file of path once identified.
    static Soundfile identified(const std::string& path)
    {
        Soundfile soundfile = SoundfileEngine::soundfilePool().soundfile(native(path));
        EXPECT_TRUE(waitForSoundfileIdentification(soundfile));
        return soundfile;
    }

    // A sound file of path that stays in identification until the test
    // identifies it (identifyAs), playing the disk thread's part, so that a
    // test sees the moments between a drop and the file's identification
    // however fast the disk is.
    static Soundfile heldLoading(const std::string& path)
    {
        return Soundfile::createForReading(native(path), nullptr);
    }
    static void identifyAs(Soundfile held, const std::string& path)
    {
        const Soundfile real = identified(path);
        ASSERT_EQ(real.state(), Soundfile::sReady) << path;
        held.setFormatInfo(real.format(), real.header(), real.sampleRate(), real.significantBits(), real.byteOrder(),
                           real.frameCount(), real.dataStart(), real.channelCount(), real.sampleFormat());
        held.setReady();
    }

    std::vector<VLMessageBox::Request> boxes_;
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        boxes_.push_back(request);
        return QMessageBox::Ok;
    }};
    std::string settings_;
    std::string files_;
    VLDocument* document_ = nullptr;
};

// The fixture with an editor, a Form, open on one of its contraptions.
template <class Form>
class MultiFileFormFixture : public MultiFileFixture
{
protected:
    void TearDown() override
    {
        frame_.reset();
        MultiFileFixture::TearDown();
    }
    // The editor registered as type on contraption, shown in its frame and
    // refreshed once.
    void openForm(SignalProcessor& contraption, const char* type)
    {
        form_ = editortest::openInFrame<Form>(frame_, document_->contraptionViews().viewOf(&contraption), type);
        ASSERT_NE(form_, nullptr);
        form_->updateUi();
    }

    std::unique_ptr<QWidget> frame_;
    Form* form_ = nullptr;
};

} // namespace multifiletest
