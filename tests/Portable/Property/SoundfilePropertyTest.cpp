#include "Portable/Property/SoundfileProperty.h"
#include "Support/ScratchFolder.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/SamplePool.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "Portable/Property/SampleProperty.h"
#include "PropertyTestSupport.h"
#include "Support/TestProperties.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

using namespace proptest;
using testsupport::TestProperty;

// Sound files made by sox in a scratch folder, the real sound-file engine,
// and the path bases cleared around each test.
class SoundfilePropertyTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        scratch_ = testsupport::makeScratchFolder("soundfiles");
        ASSERT_FALSE(scratch_.empty());
        clearBases();
        SoundfileEngine::initialise();
    }

    void TearDown() override
    {
        clearBases();
        if (SoundfileEngine::isInitialised())
            SoundfileEngine::terminate();
        std::filesystem::remove_all(scratch_);
        SettingsFolderFixture::TearDown();
    }

    static void clearBases()
    {
        setCurrentDocumentFolder(PortableFilePath());
        setApplicationFolder(PortableFilePath());
        resetSoundfilePathBases();
    }

    // A short sine made by sox at scratch/relative, with its folders.
    std::string makeSound(const std::string& relative, int channels = 1)
    {
        const std::filesystem::path file = std::filesystem::path(scratch_) / relative;
        std::filesystem::create_directories(file.parent_path());
        runPeerCommand("sox -D -n -r 22050 -c " + std::to_string(channels) + " -b 16 " +
                       shellQuoted(file.string()) + " synth 0.05 sine 440");
        return file.string();
    }

    PortableFilePath folder(const std::string& relative) const
    {
        return PortableFilePath(scratch_ + "/" + relative,
                                PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
    }
    PortableFilePath file(const std::string& relative) const
    {
        return PortableFilePath(scratch_ + "/" + relative, PortableFilePath::NATIVE_PATH);
    }

    static std::string propertyXml(const Property& property)
    {
        return writtenXml([&](XmlWriter& writer) {
            writer.beginElement("property");
            property.writeXml(writer);
            writer.endElement();
        });
    }

    static std::string soundfileXml(const std::string& text)
    {
        return "<property index=\"0\" name=\"File\"><soundfile>" + text + "</soundfile></property>";
    }

    static std::string nativePath(const Soundfile& soundfile)
    {
        return soundfile.isNull() ? std::string("<null>") : soundfile.path().toNativePath();
    }

    static const PropertyTraits& fileTraits()
    {
        static const PropertyTraits traits("File");
        return traits;
    }

    std::string scratch_;
};

// A document saved in A with its sounds in A/sounds, moved with them to B:
// each absolute path under A is found in B, even while A still holds the
// old files; without the recorded folder the stored path stands.
TEST_F(SoundfilePropertyTest, AMovedDocumentFolderFindsItsSoundsByRebasing)
{
    makeSound("A/sounds/kick.wav", 2);
    makeSound("A/sounds/loops/pad.aiff");
    TestProperty<SoundfileProperty> kick(fileTraits());
    TestProperty<SoundfileProperty> pad(fileTraits());
    kick.setValue(SoundfileEngine::soundfilePool().soundfile(file("A/sounds/kick.wav")));
    pad.setValue(SoundfileEngine::soundfilePool().soundfile(file("A/sounds/loops/pad.aiff")));
    const std::string kickXml = propertyXml(kick);
    const std::string padXml = propertyXml(pad);
    EXPECT_EQ(kickXml, soundfileXml(file("A/sounds/kick.wav").toFileUri()));
    kick.setValue(Soundfile::null());
    pad.setValue(Soundfile::null());

    std::filesystem::copy(scratch_ + "/A", scratch_ + "/B", std::filesystem::copy_options::recursive);
    ASSERT_TRUE(std::filesystem::exists(scratch_ + "/A/sounds/kick.wav"));

    // The loader: current folder B, recorded folder A from the document.
    setCurrentDocumentFolder(folder("B"));
    setRecordedDocumentFolder(folder("A"));
    kick.readXml(parseXml(kickXml).root);
    pad.readXml(parseXml(padXml).root);
    EXPECT_EQ(nativePath(kick.value()), scratch_ + "/B/sounds/kick.wav");
    EXPECT_EQ(nativePath(pad.value()), scratch_ + "/B/sounds/loops/pad.aiff");
    resetSoundfilePathBases();

    // The sound file found is the one sox wrote: identified as sox reads it.
    const Soundfile found = kick.value();
    ASSERT_FALSE(Soundfile::waitWhileLoading(found, 10000));
    SoundfileEngine::guiPort().receiveReturned();
    ASSERT_EQ(found.state(), Soundfile::sReady);
    EXPECT_EQ(std::to_string(found.channelCount()) + "\n",
              runPeerCommand("soxi -c " + shellQuoted(scratch_ + "/B/sounds/kick.wav")));

    // Outside a load nothing is re-based.
    TestProperty<SoundfileProperty> plain(fileTraits());
    plain.readXml(parseXml(kickXml).root);
    EXPECT_EQ(nativePath(plain.value()), scratch_ + "/A/sounds/kick.wav");
}

// Documents written on Windows hold file URIs with drive letters; the
// recorded folders map them onto the folders here.
TEST_F(SoundfilePropertyTest, WindowsPathsAreRebasedOnTheRecordedFolders)
{
    makeSound("Set/sounds/kick.wav");
    makeSound("app/Samples/Bass 1.aiff");
    setCurrentDocumentFolder(folder("Set"));
    setApplicationFolder(folder("app"));
    setRecordedDocumentFolder(
        PortableFilePath("D:\\Music\\Live Set", PortableFilePath::WINDOWS_PATH | PortableFilePath::FOLDER));
    setRecordedApplicationFolder(PortableFilePath("C:\\Program Files\\Velmora",
                                                  PortableFilePath::WINDOWS_PATH | PortableFilePath::FOLDER));

    struct Case
    {
        const char* stored;
        std::string expected;
    };
    const Case cases[] = {
        {"file:///D:/Music/Live%20Set/sounds/kick.wav", scratch_ + "/Set/sounds/kick.wav"},
        {"D:\\Music\\Live Set\\sounds\\kick.wav", scratch_ + "/Set/sounds/kick.wav"},
        {"file:///C:/Program%20Files/Velmora/Samples/Bass%201.aiff", scratch_ + "/app/Samples/Bass 1.aiff"},
        // Not found anywhere: kept as read, and the engine reports it missing.
        {"file:///D:/Music/Live%20Set/sounds/gone.wav", "/D:/Music/Live Set/sounds/gone.wav"},
    };
    for (const Case& c : cases) {
        TestProperty<SoundfileProperty> property(fileTraits());
        property.readXml(parseXml(soundfileXml(c.stored)).root);
        EXPECT_EQ(nativePath(property.value()), c.expected) << c.stored;
    }
}

TEST_F(SoundfilePropertyTest, RelativePathsTryTheDocumentThenTheApplicationThenTheRecordedFolders)
{
    const PortableFilePath relative("sounds/kick.wav", PortableFilePath::DETECT_PATH);
    ASSERT_TRUE(relative.isRelative());
    struct Case
    {
        std::vector<const char*> present; // folders holding sounds/kick.wav
        std::string expected;             // the folder it is found in
    };
    const Case cases[] = {
        {{"doc", "app", "olddoc", "oldapp"}, "doc"},
        {{"app", "olddoc", "oldapp"}, "app"},
        {{"olddoc", "oldapp"}, "olddoc"},
        {{"oldapp"}, "oldapp"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        for (const char* where : c.present)
            makeSound(std::string(where) + "/sounds/kick.wav");
        setCurrentDocumentFolder(folder("doc"));
        setApplicationFolder(folder("app"));
        setRecordedDocumentFolder(folder("olddoc"));
        setRecordedApplicationFolder(folder("oldapp"));
        const PortableFilePath resolved = resolveSoundfilePath(relative);
        if (c.expected.empty())
            EXPECT_EQ(resolved, relative);
        else
            EXPECT_EQ(resolved.toNativePath(), scratch_ + "/" + c.expected + "/sounds/kick.wav")
                << c.present.size();
    }

    // A recorded folder equal to the current one is not tried again.
    std::filesystem::remove_all(scratch_ + "/doc");
    setRecordedDocumentFolder(folder("doc"));
    std::filesystem::remove_all(scratch_ + "/oldapp");
    EXPECT_EQ(resolveSoundfilePath(relative), relative);
}

TEST_F(SoundfilePropertyTest, AnEmptyElementClearsTheFileAndAMissingOneKeepsIt)
{
    makeSound("kick.wav");
    TestProperty<SoundfileProperty> property(fileTraits());
    property.setValue(SoundfileEngine::soundfilePool().soundfile(file("kick.wav")));

    int32_t counter = property.changeCounter();
    property.readXml(parseXml("<property><int>3</int></property>").root);
    EXPECT_EQ(nativePath(property.value()), scratch_ + "/kick.wav");
    EXPECT_EQ(property.changeCounter(), ++counter);

    for (const char* empty :
         {"<property><soundfile/></property>", "<property><soundfile>  </soundfile></property>"}) {
        property.setValue(SoundfileEngine::soundfilePool().soundfile(file("kick.wav")));
        counter = property.changeCounter();
        property.readXml(parseXml(empty).root);
        EXPECT_TRUE(property.value().isNull()) << empty;
        EXPECT_EQ(property.changeCounter(), counter + 1);
    }
    // A property without a file writes an element without content, which
    // reads back as "no file".
    const std::string written = propertyXml(property);
    EXPECT_EQ(written, "<property index=\"0\" name=\"File\"><soundfile></soundfile></property>");

    // Mementos keep their own counted handle.
    property.setValue(SoundfileEngine::soundfilePool().soundfile(file("kick.wav")));
    std::unique_ptr<Property::Memento> memento = property.createMemento();
    property.readXml(parseXml(written).root);
    EXPECT_TRUE(property.value().isNull());
    property.restoreMemento(*memento);
    EXPECT_EQ(nativePath(property.value()), scratch_ + "/kick.wav");
    memento->readXml(parseXml(written).root);
    EXPECT_EQ(writtenXml([&](XmlWriter& writer) { memento->writeXml(writer); }), "<soundfile></soundfile>");
}

TEST_F(SoundfilePropertyTest, SamplePropertiesShareThePoolsSamples)
{
    makeSound("loop.wav", 2);
    SampleLoadParameters options;
    options.maximumChannelCount = 1;
    static const SamplePropertyTraits monoTraits("Sample", 0, options);
    TestProperty<SampleProperty> first(monoTraits);
    TestProperty<SampleProperty> second(monoTraits);
    const Soundfile loop = SoundfileEngine::soundfilePool().soundfile(file("loop.wav"));

    int32_t counter = first.changeCounter();
    first.setSoundfile(loop);
    EXPECT_EQ(first.changeCounter(), counter + 1);
    ASSERT_FALSE(first.sample().isNull());
    EXPECT_EQ(first.soundfile().representation(), loop.representation());
    EXPECT_EQ(first.sample().loadParameters(), options);
    second.setSoundfile(loop);
    EXPECT_EQ(second.sample().representation(), first.sample().representation());

    // The same sound file again keeps the sample and still moves the counter.
    SampleRepresentation* held = first.sample().representation();
    counter = first.changeCounter();
    first.setSoundfile(loop);
    EXPECT_EQ(first.sample().representation(), held);
    EXPECT_EQ(first.changeCounter(), counter + 1);

    // Mementos: the same sample keeps the reference and moves the counter.
    std::unique_ptr<Property::Memento> memento = first.createMemento();
    const int uses = first.sample().useCount();
    counter = first.changeCounter();
    first.restoreMemento(*memento);
    EXPECT_EQ(first.sample().representation(), held);
    EXPECT_EQ(first.sample().useCount(), uses);
    EXPECT_EQ(first.changeCounter(), counter + 1);

    // Written as the sound file's URI; read back (in a moved folder) into
    // the pool's sample with the descriptor's options.
    const std::string written = writtenXml([&](XmlWriter& writer) {
        writer.beginElement("property");
        first.writeXml(writer);
        writer.endElement();
    });
    EXPECT_EQ(written, "<property index=\"0\" name=\"Sample\"><soundfile>" + file("loop.wav").toFileUri() +
                           "</soundfile></property>");
    first.setSoundfile(Soundfile::null());
    EXPECT_TRUE(first.sample().isNull());
    EXPECT_TRUE(first.soundfile().isNull());
    first.readXml(parseXml(written).root);
    EXPECT_EQ(first.sample().representation(), held);
    first.readXml(parseXml("<property><soundfile/></property>").root);
    EXPECT_TRUE(first.sample().isNull());
    first.restoreMemento(*memento);
    EXPECT_EQ(first.sample().representation(), held);

    // A memento read from XML gets the sample of its own options.
    std::unique_ptr<Property::Memento> read = memento->clone();
    read->readXml(parseXml("<property><soundfile/></property>").root);
    first.restoreMemento(*read);
    EXPECT_TRUE(first.sample().isNull());
    read->readXml(parseXml(written).root);
    first.restoreMemento(*read);
    EXPECT_EQ(first.sample().representation(), held);

    TestProperty<SoundfileProperty> other(fileTraits());
    EXPECT_DEATH(first.restoreMemento(*other.createMemento()), "SampleProperty::Memento");
}

} // namespace
