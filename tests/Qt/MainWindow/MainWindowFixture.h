#pragma once

// The real application with its settings in a folder of the test's own and
// no device opened, and the main window over it; for the tests of the
// window's chrome and settings. Boxes are answered through the message-box
// facade and recorded.
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/VLMainWindow.h"
#include "Qt/VLMessageBox.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class MainWindowFixture : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        mainWindowParts::clearAll();
        answerer_ = std::make_unique<VLMessageBox::ScopedAnswerer>([this](const VLMessageBox::Request& request) {
            boxes_.push_back(request.text);
            return QMessageBox::Ok;
        });
    }

    void TearDown() override
    {
        delete window_.data();
        delete VelmoraApplication::instance();
        answerer_.reset();
        mainWindowParts::clearAll();
        SettingsFolderFixture::TearDown();
    }

    void startApplication()
    {
        StartupActionsSettings startup;
        startup.setEnableAudio(false);
        writeStartupActionsSettings(startup);
        forgetLoadedSettings();
        ASSERT_NE(VelmoraApplication::create(), nullptr);
    }

    VLMainWindow& makeWindow()
    {
        window_ = new VLMainWindow();
        QCoreApplication::processEvents();
        return *window_;
    }

    // Closes the window as File > Exit does (which writes its settings) and
    // makes the next one, which reads them.
    VLMainWindow& restartWindow()
    {
        window_->close();
        QCoreApplication::processEvents();
        delete window_.data();
        return makeWindow();
    }

    // Values written before the window reads them, as another run left them.
    template <class Write>
    static void writeSection(const std::string& section, Write write)
    {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting(section, true));
        write(*store);
    }

    // The stored values as Python reads them from the settings file, one
    // line per name ("<absent>" for a missing one).
    std::vector<std::string> stored(const std::string& section, const std::vector<std::string>& names) const
    {
        std::string arguments = "'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" +
                                settingsFile() + "' 'Software\\Orvendel\\Velmora\\2.0\\" + section + "'";
        for (const std::string& name : names)
            arguments += " '" + name + "'";
        std::vector<std::string> lines;
        std::string line;
        for (char c : testsupport::runPythonPeer(arguments)) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

    QPointer<VLMainWindow> window_;
    std::vector<QString> boxes_;
    std::unique_ptr<VLMessageBox::ScopedAnswerer> answerer_;
};
