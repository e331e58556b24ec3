#pragma once

#include "Portable/XML/Dom.h"

class XmlPersistentState;
class XmlWriter;

// Told when a window state kept in the document changed; the document marks
// itself modified. GUI thread.
class XmlPersistentStateChangeListener
{
public:
    virtual ~XmlPersistentStateChangeListener() = default;
    virtual void stateChanged(XmlPersistentState& state) = 0;
};

// A piece of GUI state that the document stores as one element of its
// "application-view" section (the notes window, the Metasurface window). The
// main window installs it into the document and removes it again before it
// goes. GUI thread.
class XmlPersistentState
{
public:
    virtual ~XmlPersistentState() = default;

    // The listener is not owned and stays set until cleared.
    virtual void setChangeListener(XmlPersistentStateChangeListener* listener) = 0;
    virtual void clearChangeListener() = 0;
    // Back to the state of a new document.
    virtual void resetToDefault() = 0;
    // The element's tag, a static text.
    virtual const char* elementName() const = 0;
    // element may be null (the document has no such element); the state is
    // outside input and is read with defaults.
    virtual void readXml(const InstancePtr<DOM::Element>& element) = 0;
    virtual void writeXml(XmlWriter& writer) = 0;
};
