/*
 * Lets a test prepare the dialog's stored settings, create files and operate Qt's own file dialog
 * widgets, which are found by their object names. The settings helpers work on the folder
 * Win32Registry currently uses, so a fixture has to choose that folder first, and a value must be
 * stored before the dialog that should read it is built. The assertions in the void helpers end
 * the helper, not the calling test.
 */
#pragma once

// What the sound-file dialog tests share: a settings folder and a folder of
// files of their own, the disk engine running, and the dialog's widgets.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/SoundfileEngine.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace soundfiledialogtest {

// Has to name the key the dialog itself uses; otherwise stored values would go unnoticed.
const char* const kDialogKey = "\\Software\\Orvendel\\Velmora\\2.0\\SoundfileDialog";

// mkdtemp creates the folder and overwrites the six X in place, so it needs the string's own
// writable buffer. An empty result means failure, which the fixtures assert on.
inline std::string makeTemporaryFolder(const char* stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

inline void storeDialogInt(const char* name, int32_t value)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey(kDialogKey, true));
    // Lowest byte first: 5 becomes 05 00 00 00.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    registry.writeValue(name, bytes, 4, Win32Registry::kindInteger);
}

// Callers pass a fallback that is no valid setting, such as -1, to tell a missing value from a
// stored 0.
inline int32_t storedDialogInt(const char* name, int32_t fallback)
{
    Win32Registry registry;
    if (!registry.openKeyReadOnly(kDialogKey))
        return fallback;
    return registry.readIntWithDefault(name, fallback);
}

// A WAVE file written by Python's wave module.
inline std::string makeWave(const std::string& path, int channels, int width, int rate, int frames)
{
    // The path is put between single quotes and so must not contain one. The width is in bytes per
    // sample: 2 means 16 bit.
    testsupport::runPythonPeer("'" + testsupport::testSourceFile("Qt/Win32", "make_wave.py") + "' '" + path +
                               "' " + std::to_string(channels) + " " + std::to_string(width) + " " +
                               std::to_string(rate) + " " + std::to_string(frames));
    return path;
}

inline QLineEdit* nameEdit(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Types a name into the file-name field as the user does.
inline void typeName(QFileDialog& dialog, const QString& name)
{
    QLineEdit* edit = nameEdit(dialog);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    // With all text selected, one Delete empties the field, so the typed name replaces the old one
    // instead of extending it.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, name);
    QApplication::processEvents();
}

// The box holds either a Save or an Open button and returns null for the one it lacks. The result
// can be null when neither is found.
inline QPushButton* acceptButton(QFileDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (box == nullptr)
        return nullptr;
    QPushButton* button = box->button(QDialogButtonBox::Save);
    return button != nullptr ? button : box->button(QDialogButtonBox::Open);
}

} // namespace soundfiledialogtest
