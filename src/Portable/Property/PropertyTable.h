#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>

class HasProperties;
class InitTrampolinePropertyTableRep;
class PropertyTableRep;
class XmlWriter;

// The one door through which the rest of the system counts, finds, snapshots,
// restores and persists an object's properties. A plain member of its owner;
// it delegates to a representation chosen per class (PropertyTableRep). Every
// table starts with a representation that builds the real one on first use,
// by calling the owner's initPropertyTable.
//
// Tables are used on the GUI thread and, for preset recall through the
// engine's command queue, on the audio thread; the first use of an object's
// table must happen on one thread.
class PropertyTable
{
public:
    // The state of all presettable properties of one table: the unit of
    // presets and snapshots. The reference count is the preset machinery's:
    // it starts at 0 and is changed only on the GUI thread.
    class Memento
    {
    public:
        Memento() = default;
        virtual ~Memento();
        Memento(const Memento&) = delete;
        Memento& operator=(const Memento&) = delete;

        // A copy with a reference count of 0.
        virtual std::unique_ptr<Memento> clone() const = 0;
        // Reads "property" children of the element into the memento.
        virtual void readXml(const InstancePtr<DOM::Element>& element) = 0;
        virtual void writeXml(XmlWriter& writer) const = 0;

        int32_t referenceCount() const { return referenceCount_; }
        void addReference() { ++referenceCount_; }
        // Deletes the memento when this drop brings the count to 0.
        void dropReference();

    private:
        int32_t referenceCount_ = 0;
    };

    PropertyTable();
    ~PropertyTable();

    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    static const char* tagName() { return "properties"; }

    // Called once by the owner's constructor (a second call is a programming
    // error).
    void setOwner(HasProperties* owner);
    HasProperties* owner() const { return owner_; }

    // The current representation; the first call of any of its table queries
    // builds the real one.
    PropertyTableRep& rep() const { return *rep_; }

    // Installs a representation (from the owner's initPropertyTable). The
    // table does not own it.
    void setRep(PropertyTableRep* rep);

    // True until initPropertyTable has installed a representation.
    bool isInitialising() const;

private:
    HasProperties* owner_ = nullptr;
    PropertyTableRep* rep_ = nullptr;
    // The representation every table starts with; kept for the table's life.
    std::unique_ptr<InitTrampolinePropertyTableRep> trampoline_;
};
