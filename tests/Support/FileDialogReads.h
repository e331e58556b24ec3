#pragma once

// Whether a file dialog opens the files of the folder it lists. The toolkit's
// dialog may read a file to guess its type; in /proc one such read never
// returns (/proc/kmsg), so the program's dialogs must judge files by name.
// A folder of files whose names say nothing of their contents (one written
// by sox, one by Python) and a FIFO is watched with inotify while a dialog
// lists it.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QFileSystemModel>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

class FolderOpenWatch
{
public:
    // Fills folder with the files and starts watching it.
    explicit FolderOpenWatch(const std::string& folder) : folder_(folder)
    {
        const std::string sox = "sox -n -r 8000 -c 1 -b 16 -t wav '" + folder + "/take' synth 0.1 sine 440";
        EXPECT_EQ(std::system(sox.c_str()), 0) << sox;
        const std::string python = "/usr/bin/python3 -c \"open('" + folder +
                                   "/notes', 'w').write('plain words, no name to tell by')\"";
        EXPECT_EQ(std::system(python.c_str()), 0) << python;
        EXPECT_EQ(::mkfifo((folder + "/pipe").c_str(), 0666), 0);
        descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(descriptor_, 0);
        EXPECT_GE(::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~FolderOpenWatch()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FolderOpenWatch(const FolderOpenWatch&) = delete;
    FolderOpenWatch& operator=(const FolderOpenWatch&) = delete;

    static constexpr int kListedFiles = 2;

    // The names of the files in the folder opened or read since the watch
    // began (the folder itself, which a listing opens, is not among them).
    std::vector<std::string> filesTouched() const
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
            if (got <= 0)
                return names;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    names.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    int descriptor_ = -1;
};

// Lets the dialog list folder until every entry has its type, which is when
// the toolkit would have looked inside the files; false if that never came.
inline bool waitForTypedListing(QFileDialog& dialog, const std::string& folder)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr)
        return false;
    const QString path = QDir(QString::fromStdString(folder)).canonicalPath();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        QCoreApplication::processEvents();
        // The FIFO is a system file, which the dialogs do not list.
        const QModelIndex parent = model->index(path);
        int typed = 0;
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (!model->data(model->index(row, 2, parent)).toString().isEmpty())
                ++typed;
        }
        if (typed == FolderOpenWatch::kListedFiles && model->rowCount(parent) == typed)
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace testsupport
