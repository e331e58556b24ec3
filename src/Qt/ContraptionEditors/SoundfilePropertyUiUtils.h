#pragma once

#include "DiskIO/CanOpenSoundfileQueryListener.h"
#include "DiskIO/Soundfile.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <vector>

class Property;
class QMimeData;
class QObject;
class QWidget;
class SignalProcessor;

// What the editor forms do with sound-file and sample properties: choose a
// file to play or to record into in the sound-file dialogs, open, drop,
// check and close files, and tell the state of a property's file. A file
// checked for recording must have the engine's sample rate (the rate of the
// contraption's patch, which the engine sets when it starts) and the
// contraption's channel count; refusals are told in critical boxes titled
// "Velmora". Every replacement of a property's file happens under the
// contraption's patch lock. GUI thread.

// Asked by the save dialog whether an existing file may be recorded into.
class ContraptionEditorCanOpenSoundfileQueryListener : public CanOpenSoundfileQueryListener
{
public:
    ContraptionEditorCanOpenSoundfileQueryListener(QWidget* parent, int requiredChannelCount,
                                                   bool checkChannelCount, double engineSampleRate);
    bool canOpenSoundfile(const Soundfile& soundfile) override;

private:
    QPointer<QWidget> parent_;
    int requiredChannelCount_;
    bool checkChannelCount_;
    double engineSampleRate_;
};

void showSoundfileInUseMessage(QWidget* parent);
void showRecordingSampleRateMismatchMessage(QWidget* parent);

// The rate files for recording must have: while the program's engine runs
// no stream, the rate of its audio settings (the next stream's); otherwise
// the contraption's patch's.
double engineSampleRate(SignalProcessor& contraption);

// The extensions of the WAVE and the AIFF formats, in that order.
QStringList allowedSoundfileExtensions();
// The local files among the data's URLs whose extension is allowed, as
// native paths (their own bytes, which need not be valid text).
QList<QByteArray> acceptedDropSoundfileNames(const QMimeData* mimeData);
bool mimeDataHasSoundfile(const QMimeData* mimeData);
// A drag is taken only from outside the program (no source) and only with
// an allowed sound file.
bool acceptsSoundfileDrag(const QMimeData* mimeData, const QObject* dragSource);
// A dropped local file's native path (its own bytes) as a path value.
PortableFilePath droppedPathToNative(const QByteArray& nativePath);

// Waits until the pool has identified the file, at most timeoutMs, running
// a local event loop that delivers no user input (the wait cursor shows
// meanwhile) and polling every 10 ms. True when it is no longer loading.
bool waitForSoundfileIdentification(const Soundfile& soundfile, int timeoutMs = 20000);

// The property's file: the sound file of a sound-file property, the file of
// a sample property's current sample; a counted handle.
Soundfile propertySoundfile(const Property& property);
// Replaces the property's file under the patch lock. A sound-file property
// compares first but its counter moves in every case.
void storeSoundfileProperty(SignalProcessor& contraption, Property& property, const Soundfile& soundfile);

// The open dialog, and the chosen file stored: true when a file was set.
bool setSoundfileProperty(QWidget* parent, SignalProcessor& contraption, Property& property);
// The save dialog, and the chosen file checked and stored: true unless
// nothing changed or the file was refused. requiredChannelCount 0 takes
// any count.
bool chooseRecordingSoundfileForProperty(QWidget* parent, SignalProcessor& contraption, Property& property,
                                         int newFileChannelCount, int requiredChannelCount);
// Opens path into the property after its identification; with recording,
// a file at another rate is refused. True when the property's file changed
// (for a sample property too). channelCount, when given, receives the
// file's channel count when it is ready.
bool openSoundfileForProperty(int* channelCount, QWidget* parent, SignalProcessor& contraption,
                              Property& property, const PortableFilePath& path, bool recording);
// A dropped file, given by its native path.
bool openDroppedSoundfileForPlaying(QWidget* parent, SignalProcessor& contraption, Property& property,
                                    const QByteArray& path);
bool openDroppedSoundfileForRecording(QWidget* parent, SignalProcessor& contraption, Property& property,
                                      const QByteArray& path);
// False when the property holds no file; otherwise empties it.
bool closeSoundfileProperty(Property& property, SignalProcessor& contraption);

// Play was pressed (the binding has raised active) on a player whose files
// a stream could not read: the path of each such file is looked at afresh,
// in a new sound file that its property takes (streams still reading the
// old one keep it), once identified, as an open waits for it. When one of
// the files now reads as a sound file the player plays; otherwise the press
// is taken back and the files show as what they are now (missing, say).
// Nothing when no file was marked so. False when form or the contraption
// went while an identification was awaited (the wait runs events).
bool retryUnreadableSoundfiles(QWidget* form, SignalProcessor& contraption,
                               const std::vector<Property*>& files, Property& active);

// 1 no file, 2 being created for recording, 3 loading, 4 ready, 5 any other
// state (a missing file, for example) or a ready one that a stream could not
// read (Soundfile::unreadableCode).
int soundfileDisplayState(const Soundfile& soundfile);
int propertySoundfileDisplayState(const Property& property);
QIcon soundfileStateIcon(int displayState);
QPixmap soundfileStatePixmap(int displayState);
// The length in seconds of a ready file, else 0.
double soundfileDurationSeconds(const Soundfile& soundfile);
