#pragma once

class QObject;

// A raw object pointer kept in a dynamic property of a QObject: the way
// widgets carry their parameter binding, their view or their model. The
// whole pointer is stored (a QVariant of void*). The property's owner keeps
// the pointed-to object alive; nothing here owns it. GUI thread.
void setPointerProperty(QObject* object, const char* name, void* pointer);

// The pointer stored under name; null when the object has no such property
// or it holds something other than a pointer stored by setPointerProperty.
void* pointerProperty(const char* name, const QObject* object);
