/*
 * Wraps the pointer in a QVariant of exactly void*; reading compares that type, so a missing or
 * differently typed property gives null.
 */
#include "Qt/VLQtPointerProperty.h"

#include <QtCore/QObject>
#include <QtCore/QVariant>

void setPointerProperty(QObject* object, const char* name, void* pointer)
{
    object->setProperty(name, QVariant::fromValue<void*>(pointer));
}

void* pointerProperty(const char* name, const QObject* object)
{
    const QVariant value = object->property(name);
    if (!value.isValid() || value.metaType() != QMetaType::fromType<void*>())
        return nullptr;
    return value.value<void*>();
}
