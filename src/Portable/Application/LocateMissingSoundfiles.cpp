/*
 * Gathers the pool's missing sound files into a local list, then walks it once, asking about each
 * entry not yet done. A located file is relocated in the pool, and its old and new parent folders
 * form a mapping tried on the entries after it. The done flag carries the result of that inner
 * pass back to the outer walk.
 */
#include "Portable/Application/LocateMissingSoundfiles.h"

#include "DiskIO/IoError.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Win32/Win32FileSystem.h"

#include <vector>

LocateMissingSoundFilesDialogs::~LocateMissingSoundFilesDialogs() = default;

bool isSoundfileMissing(const Soundfile& soundfile)
{
    if (soundfile.isNull() || soundfile.state() != Soundfile::sError)
        return false;
    switch (soundfile.errorCode()) {
    case IoError::FILE_NOT_FOUND:
    case IoError::CANNOT_ACCESS_FILE:
    case IoError::OTHER_SYSTEM_ERROR:
        return true;
    default:
        return false;
    }
}

namespace {

struct MissingSoundfile
{
    Soundfile soundfile;
    bool done = false;
};

} // namespace

bool locateMissingSoundfiles(LocateMissingSoundFilesDialogs& dialogs)
{
    SoundfilePool& pool = SoundfileEngine::soundfilePool();

    // The handles keep the sound files alive while the user is asked, so
    // that the pool cannot drop one of them meanwhile.
    std::vector<MissingSoundfile> missing;
    const int count = pool.soundfileCount();
    for (int i = 0; i < count; ++i) {
        Soundfile soundfile = pool.soundfileAt(i);
        if (isSoundfileMissing(soundfile))
            missing.push_back(MissingSoundfile{std::move(soundfile), false});
    }

    bool relocated = false;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // The list no longer grows at this point, so references into it stay valid.
        MissingSoundfile& entry = missing[i];
        if (entry.done)
            continue;
        // A copy: relocating the sound file changes its path.
        const PortableFilePath oldPath = entry.soundfile.path();
        const int answer = dialogs.ask(oldPath);
        // Relocations made before this answer stand, so the result can still be true.
        if (answer == LocateMissingSoundFilesDialogs::skipAllFiles)
            break;
        if (answer != LocateMissingSoundFilesDialogs::locateFile)
            continue;
        const PortableFilePath chosen = dialogs.chooseFile(oldPath);
        // Cancelling the chooser skips this file only; the next one is still asked about.
        if (chosen.isEmpty())
            continue;

        const PortableFilePath oldFolder = oldPath.parent();
        const PortableFilePath newFolder = chosen.parent();
        pool.relocateSoundfile(entry.soundfile, chosen);
        entry.done = true;
        relocated = true;

        // The same move of folder for the files still to come.
        for (std::size_t j = i + 1; j < missing.size(); ++j) {
            MissingSoundfile& later = missing[j];
            if (later.done)
                continue;
            // With D:\a\kick.wav located as E:\b\kick.wav, a later D:\a\x\snare.wav gives
            // x\snare.wav and is tried as E:\b\x\snare.wav.
            const PortableFilePath relative = later.soundfile.path().relativeTo(oldFolder);
            if (relative.isEmpty())
                continue;
            const PortableFilePath resolved = relative.resolvedAgainst(newFolder);
            // A date of -1 means no file was found there; the entry stays undone, to be tried with
            // the next located folder or asked about in its turn.
            if (resolved.isEmpty() || fileLastWriteDosDateTime(resolved) == -1)
                continue;
            pool.relocateSoundfile(later.soundfile, resolved);
            later.done = true;
        }
    }
    return relocated;
}
