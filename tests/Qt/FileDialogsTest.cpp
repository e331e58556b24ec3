// The preparation every file dialog of the program gets: a folder listed in
// it is never read, only named, so that a file whose read never returns
// cannot hang the dialog.

#include "Qt/VLQtFileDialogs.h"

#include "Support/FileDialogReads.h"
#include "Support/ScratchFolder.h"

#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

namespace {

TEST(FileDialogsTest, PreparedDialogListsAFolderWithoutOpeningItsFiles)
{
    for (const QFileDialog::AcceptMode mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
        SCOPED_TRACE(mode);
        testsupport::ScratchFolder folder("file-dialog");
        testsupport::FolderOpenWatch watch(folder.path());
        QFileDialog dialog(nullptr, QStringLiteral("Open"), QString::fromStdString(folder.path()));
        prepareFileDialog(dialog);
        dialog.setAcceptMode(mode);
        dialog.show();
        ASSERT_TRUE(testsupport::waitForTypedListing(dialog, folder.path()));
        EXPECT_EQ(watch.filesTouched(), std::vector<std::string>());
        dialog.reject();
        EXPECT_FALSE(dialog.isVisible());
    }
}

} // namespace
