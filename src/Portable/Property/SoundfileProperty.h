#pragma once

#include "DiskIO/Soundfile.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/XML/Dom.h"

class XmlWriter;

// ---- Where stored sound-file paths are looked for ---------------------------------
//
// Four folders, each empty or absolute: the current document folder (set by
// the document whenever its path is set), the application folder (the
// executable's, set once at start-up), and the document and application
// folders recorded in the document being loaded (its "document-path" and
// "application-path"), which the loader sets before it reads the patch and
// clears with resetSoundfilePathBases afterwards. GUI thread.

void setCurrentDocumentFolder(const PortableFilePath& folder);
void setApplicationFolder(const PortableFilePath& folder);
void setRecordedDocumentFolder(const PortableFilePath& folder);
void setRecordedApplicationFolder(const PortableFilePath& folder);
const PortableFilePath& currentDocumentFolder();
const PortableFilePath& applicationFolder();
const PortableFilePath& recordedDocumentFolder();
const PortableFilePath& recordedApplicationFolder();
// Empties the two recorded folders.
void resetSoundfilePathBases();

// Finds a stored path where it is now. A relative path is tried against the
// current document folder, then the application folder, then the recorded
// document and application folders (each only when it is set and differs
// from its current counterpart). An absolute path is first taken relative to
// the recorded document folder and resolved against the current one, then
// likewise with the application folders; a re-based file that exists wins
// over the path as read, so a document moved with its sounds finds the moved
// copies even when the old ones are still there. A path found nowhere comes
// back unchanged. GUI thread; tests files for existence.
PortableFilePath resolveSoundfilePath(const PortableFilePath& path);

// ---- The "soundfile" value element -------------------------------------------------

// The element holding the sound file's path as an absolute file URI, or no
// content for the null sound file. GUI thread.
void writeSoundfileValueXml(const Soundfile& soundfile, XmlWriter& writer);
// Reads the first "soundfile" below element: its text is parsed as a file
// URI, Windows or '/'-separated path, re-based (resolveSoundfilePath) and
// handed to the engine's sound-file pool, which must exist. An element
// without content (or only blanks) means "no file" and gives the null sound
// file. Returns false, leaving soundfile alone, when there is no such
// element. GUI thread.
bool readSoundfileValueXml(const InstancePtr<DOM::Element>& element, Soundfile& soundfile);

template <>
struct PropertyValueXml<PropertyType<soundfilePropertyType, Soundfile>>
{
    static bool read(const InstancePtr<DOM::Element>& element, Soundfile* value)
    {
        return readSoundfileValueXml(element, *value);
    }
    static void write(XmlWriter& writer, const Soundfile& value) { writeSoundfileValueXml(value, writer); }
};

// The sound-file property of the players and recorders. Its value and its
// mementos hold counted handles, which any thread may copy and release; the
// value is written on the GUI thread.
using SoundfileProperty = PropertyT<PropertyType<soundfilePropertyType, Soundfile>, Property>;

template <>
struct PropertyRefClass<Soundfile, false>
{
    using type = SoundfileProperty;
};
