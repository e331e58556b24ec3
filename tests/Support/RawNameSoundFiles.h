#pragma once

// Sound files whose names are raw bytes, written by sox and listed by Python
// as a file manager lists what it drags, for drop tests.

#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>
#include <QtCore/QString>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Writes each name (bytes, no quote) into folder with sox's format options
// ("-r 48000 -c 2 -b 16") and returns drag data holding their URI list,
// the bytes that are not valid UTF-8 percent-encoded as they are.
inline std::unique_ptr<QMimeData> rawNameSoundFileDrag(const std::string& folder,
                                                       const std::string& soxFormat,
                                                       const std::vector<std::string>& names)
{
    std::string arguments =
        "'" + testSourceFile("Support", "raw_name_sound_files.py") + "' '" + folder + "' '" + soxFormat + "'";
    for (const std::string& name : names)
        arguments += " '" + name + "'";
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(runPythonPeer(arguments)));
    return data;
}

} // namespace testsupport
