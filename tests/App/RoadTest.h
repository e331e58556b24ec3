#pragma once

// The base of the roads a user takes through the real program under Xvfb:
// the program's settings live in the test's configuration folder's
// "velmora", which holds the JACK slot and start-up actions that leave audio
// off until Space plays. A road's command may run 75 s: a road takes 30 to
// 50 s on a busy machine.

#include "App/ProgramFolderTest.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Support/XvfbServerNumber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

// The lines of what a road's peers print.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> split;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        split.push_back(line);
    return split;
}

// A document written by hand as the program writes its documents: a 1000 Hz
// sine of the amplitude from the TestGen "Tone" into both inlets of the
// sound output "Out". clock, when given, is the patch's clock element (a
// whole line); toneSources, when given, the tone's modulation sources (whole
// lines).
inline std::string toneDocumentText(const std::string& amplitude, const std::string& clock = {},
                                    const std::string& toneSources = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<velmora-document version=\"1\">\n"
           "\t<patch>\n" +
           clock +
           "\t\t<contraption class=\"TestGen\" name=\"Tone\">\n"
           "\t\t\t<properties>\n"
           "\t\t\t\t<property index=\"0\" name=\"Amplitude\"><double>" +
           amplitude +
           "</double></property>\n"
           "\t\t\t\t<property index=\"1\" name=\"Frequency\"><double>1000</double></property>\n"
           "\t\t\t\t<property index=\"2\" name=\"Waveform\"><double>1</double></property>\n"
           "\t\t\t</properties>\n" +
           toneSources +
           "\t\t</contraption>\n"
           "\t\t<contraption class=\"SoundOut\" name=\"Out\"/>\n"
           "\t\t<audio-connection from=\"Tone\" from-outlet=\"0\" to=\"Out\" to-inlet=\"0\"/>\n"
           "\t\t<audio-connection from=\"Tone\" from-outlet=\"0\" to=\"Out\" to-inlet=\"1\"/>\n"
           "\t</patch>\n"
           "</velmora-document>\n";
}

class RoadTest : public ProgramFolderTest
{
protected:
    explicit RoadTest(std::string prefix, std::chrono::seconds limit = std::chrono::seconds(75))
        : ProgramFolderTest(std::move(prefix), limit)
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProgramFolderTest::SetUp());
        settings_ = folder_ + "/config/velmora";
        std::filesystem::create_directories(settings_);
        const InTestSettings here(settings_);
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        StartupActionsSettings startup;
        startup.setEnableAudio(false);
        writeStartupActionsSettings(startup);
        storeWelcomeScreenOff(settings_);
    }

    // The command run on an X server of its own, with the test's
    // configuration and data folders as the program's. The server does not
    // reset when its last client leaves: while it resets it refuses
    // connections, and the program, starting just after a short-lived
    // client (the accessibility bus launcher, an xdotool call) left, then
    // finds no display.
    std::vector<std::string> underXvfb(std::initializer_list<std::string> command) const
    {
        std::vector<std::string> line{"env",
                                      "-u",
                                      "VELMORA_CONFIG_DIR",
                                      "XDG_CONFIG_HOME=" + folder_ + "/config",
                                      "XDG_DATA_HOME=" + folder_ + "/data",
                                      "xvfb-run",
                                      "-a",
                                      "-n",
                                      testsupport::xvfbServerNumber(),
                                      "-s",
                                      "-screen 0 1024x768x24 -noreset"};
        line.insert(line.end(), command);
        return line;
    }

    std::string settings_;
};
