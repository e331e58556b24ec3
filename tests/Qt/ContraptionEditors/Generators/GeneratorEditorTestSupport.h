#pragma once

// A contraption of the program's document with its editor built through the
// editor registry, inside a frame shown offscreen; every box the editor
// shows is recorded and answered OK.

#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/EditorFrameSupport.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Support/AppearanceSchemes.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace generatortest {

class EditorFixture : public ::testing::Test
{
public:
    void SetUp() override { document_ = VLDocument::createSingleton(); }
    void TearDown() override
    {
        frames_.clear();
        VLDocument::deleteSingleton();
    }

    SignalProcessor* make(const char* type)
    {
        SignalProcessor* contraption =
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf(type));
        EXPECT_NE(contraption, nullptr) << type;
        return contraption;
    }

    // The editor registered under the contraption's type name, polished and
    // shown at the size its layout asks for.
    VLContraptionEditorContentWidget* open(SignalProcessor* contraption, const char* type)
    {
        frames_.emplace_back();
        auto* editor = editortest::openInFrame<VLContraptionEditorContentWidget>(
            frames_.back(), document_->contraptionViews().viewOf(contraption), type);
        if (editor != nullptr)
            editor->updateUi();
        return editor;
    }

    static Property& property(SignalProcessor* contraption, const char* name)
    {
        Property* found = contraption->propertyTable().rep().findProperty(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    std::vector<VLMessageBox::Request> boxes_;
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        boxes_.push_back(request);
        return QMessageBox::Ok;
    }};
    VLDocument* document_ = nullptr;
    std::vector<std::unique_ptr<QWidget>> frames_;
};

// With the disk engine running (audio off), a settings folder and a folder
// of files made by sox and Python's wave.
class FileEditorFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        settings_ = soundfiledialogtest::makeTemporaryFolder("velmora-file-editor-settings");
        files_ = soundfiledialogtest::makeTemporaryFolder("velmora-file-editor-files");
        Win32Registry::setSettingsFolder(settings_);
        SoundfileEngine::initialise();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        SoundfileEngine::terminate();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }

    // sox -n FORMAT 'path' EFFECTS
    std::string sox(const std::string& name, const std::string& format, const std::string& effects)
    {
        const std::string path = files_ + "/" + name;
        const std::string command = "sox -n " + format + " '" + path + "' " + effects + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // Python's wave module: 16-bit silence.
    std::string wave(const std::string& name, int channels, int rate, int frames)
    {
        return soundfiledialogtest::makeWave(files_ + "/" + name, channels, 2, rate, frames);
    }
    // The pool's handle on path, identified (or failed).
    static Soundfile identified(const std::string& path)
    {
        Soundfile soundfile =
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        EXPECT_TRUE(waitForSoundfileIdentification(soundfile)) << path;
        return soundfile;
    }
    static void hold(SignalProcessor* contraption, const char* name, const Soundfile& soundfile)
    {
        storeSoundfileProperty(*contraption, property(contraption, name), soundfile);
    }
    static std::unique_ptr<QMimeData> urls(const std::string& path)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return data;
    }

    std::string settings_;
    std::string files_;
};

// Pictures the editor in the dark then the light scheme into folder, as
// <type>[-<state>]-<scheme>.png, each picture with more than four colours and
// at least minimumWidth wide.
inline void pictureInBothSchemes(VLContraptionEditorContentWidget* editor, const QString& folder,
                                 const char* type, const char* stateName, int minimumWidth)
{
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        editor->setPalette(QApplication::palette());
        editor->updateUi();
        editor->adjustSize();
        QApplication::processEvents();
        const QImage image = editor->grab().toImage();
        QString name = QString::fromLatin1(type);
        if (*stateName != '\0')
            name += QLatin1Char('-') + QString::fromLatin1(stateName);
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QLatin1Char('-') +
                               QString::fromLatin1(schemeName(scheme)) + QStringLiteral(".png")));
        EXPECT_GT(colourCount(image, 1), 4);
        EXPECT_GE(image.width(), minimumWidth);
    }
}

template <class W>
W* childOf(QWidget* editor, const char* name)
{
    W* widget = editor->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

} // namespace generatortest
