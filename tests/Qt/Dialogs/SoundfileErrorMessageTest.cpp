// The sound-file error box: its sentence for each error code and verb pair,
// and the box it asks for (through the message-box facade).

#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "DiskIO/IoError.h"
#include "Qt/VLMessageBox.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pins down the sound-file error sentence as a table of codes and verb pairs against literal text,
// then checks the message box that carries it. The first test calls the text function directly for
// each row and compares the whole string, line breaks included. The second puts a recorder in
// place of the user, so the box is answered in code, and compares the recorded text with the same
// text function; the wording itself is therefore proved by the table alone.
struct TextCase
{
    // Held as a plain int, so a row can also give a number without a name, such as 7 or -1.
    int code;
    // Fills "could not be ..."; the other form fills "An error occured while ...". Each row gives
    // both, though its sentence uses just one.
    const char* past;
    const char* present;
    const char* text;
};

TEST(SoundfileErrorMessageTest, SentenceByErrorCode)
{
    const TextCase cases[] = {
        {IoError::CANNOT_ACCESS_FILE, "exported", "exporting",
         "The file could not be exported because Velmora was unable to access the file.\r\n"
         "Please make sure the file is not being used by another application."},
        {IoError::FORMAT_NOT_RECOGNISED, "opened", "opening",
         "The file could not be opened because it uses a format not recognised by Velmora."},
        // Speaks of opening whatever the operation.
        {IoError::FORMAT_NOT_SUPPORTED, "recorded", "recording",
         "The file could not be recorded because it uses a format not supported by Velmora.\r\n"
         "To open this file, first convert it to PCM format using a sound editor."},
        {IoError::FILE_NOT_FOUND, "opened", "opening",
         "An error occured while opening the selected sound file.\r\nFile Not Found."},
        {IoError::MALFORMED_FORMAT, "opened", "opening",
         "An error occured while opening the selected sound file.\r\nMalformed Format."},
        {IoError::SEEK_ERROR, "recorded", "recording",
         "An error occured while recording the selected sound file.\r\nSeek Error."},
        {IoError::READ_ERROR, "opened", "opening",
         "An error occured while opening the selected sound file.\r\nRead Error."},
        {IoError::WRITE_ERROR, "exported", "exporting",
         "An error occured while exporting the selected sound file.\r\nWrite Error."},
        {IoError::OPERATION_TIMED_OUT, "opened", "opening",
         "An error occured while opening the selected sound file.\r\nOperation Timed Out."},
        // The general sentence alone, with no second line.
        {IoError::NO_ERROR, "opened", "opening", "An error occured while opening the selected sound file."},
        {IoError::FILE_ALREADY_EXISTS, "exported", "exporting",
         "An error occured while exporting the selected sound file."},
        {7, "recorded", "recording", "An error occured while recording the selected sound file."},
        {IoError::OTHER_SYSTEM_ERROR, "opened", "opening",
         "An error occured while opening the selected sound file."},
        {-1, "opened", "opening", "An error occured while opening the selected sound file."},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed code tells which row
    // failed.
    for (const TextCase& textCase : cases) {
        EXPECT_EQ(soundFileErrorText(QString::fromLatin1(textCase.past), textCase.code,
                                     QString::fromLatin1(textCase.present))
                      .toStdString(),
                  textCase.text)
            << "code " << textCase.code;
    }
}

TEST(SoundfileErrorMessageTest, CriticalBoxWithoutParentAndOneButton)
{
    // Declared before the answerer, whose callback writes into it by reference, so it is destroyed
    // after it.
    std::vector<VLMessageBox::Request> asked;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        asked.push_back(request);
        return QMessageBox::Ok;
    });
    // A dialog on screen does not become the box's parent.
    QWidget dialog;
    dialog.show();
    dialog.activateWindow();
    showSoundFileErrorMessage(QStringLiteral("opened"), IoError::FORMAT_NOT_RECOGNISED,
                              QStringLiteral("opening"));
    // Must be an ASSERT: the checks below index the first element, which an empty vector does not
    // have.
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].icon, VLMessageBox::Critical);
    EXPECT_EQ(asked[0].parent, nullptr);
    EXPECT_EQ(asked[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Same code and verbs as the call above, so the box must show the text function's result
    // unchanged.
    EXPECT_EQ(asked[0].text, soundFileErrorText(QStringLiteral("opened"), IoError::FORMAT_NOT_RECOGNISED,
                                                QStringLiteral("opening")));
}

} // namespace
