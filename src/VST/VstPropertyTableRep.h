#pragma once

#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class VstPluginModule;
class VstSP;

// The property table of a hosted plug-in: one double property per plug-in
// parameter, valued 0 to 1, named after the parameter at load time, and the
// exchange of values with the plug-in in both directions. Plug-ins that keep
// their state as an opaque chunk (program chunks) are saved and restored
// through the chunk instead of the values, in presets and in documents.
//
// Each property's seen counter is used as its "applied" counter: the change
// count last exchanged with the plug-in. A property whose change counter has
// moved past it is sent before the next block (sendChangedValues).
//
// Thread: the GUI thread, except sendChangedValues (the audio thread, from
// VstSP::updateParameters), setValueFromPlugin and noteDisplayUpdate (any
// thread, from the host callback) and restoreMemento (either thread: preset
// recall runs on the audio thread). Property values are written without a
// common lock, as for every contraption.
class VstPropertyTableRep : public PropertyTableRep
{
public:
    using ParameterProperty = DoubleProperty;

    // Chunks larger than this, from a plug-in or from a document, are
    // refused: a document is outside input, and a plug-in that states a
    // runaway size must not make us copy gigabytes.
    static constexpr std::size_t maximumChunkBytes = std::size_t{256} << 20;

    // Takes a counted reference to module; owner's plug-in must be open.
    // Reads the current program and every value from a healthy plug-in.
    // GUI thread.
    VstPropertyTableRep(VstPluginModule& module, VstSP& owner);
    ~VstPropertyTableRep() override;

    // The plug-in keeps its state as a chunk.
    bool usesProgramChunks() const;

    int32_t propertyCount() override;
    Property* findProperty(std::string_view name) override;
    Property* property(int32_t index) override;
    MementoAndSum createMemento() override;
    std::unique_ptr<PropertyTable::Memento>
    createMementoFromXml(const InstancePtr<DOM::Element>& element) override;
    int32_t restoreMemento(const PropertyTable::Memento& memento) override;
    int32_t presettableRevisionSum() override;
    void readXml(const InstancePtr<DOM::Element>& propertiesElement) override;
    void writeXml(XmlWriter& writer) override;
    void readValuesFromPlugin() override;

    ParameterProperty& parameter(int32_t index) { return properties_[static_cast<std::size_t>(index)]; }

    // Sends every property whose change counter moved since it was last
    // exchanged, in index order. A fault in the plug-in raises its crash
    // (VstPluginCrashException), which ends the pass. Audio thread (or the
    // thread that stands in for it).
    void sendChangedValues();
    // The same, answering false (instead of throwing) when a send faulted and
    // that fault is the recorded one; the caller announces the crash.
    bool sendChangedValuesWithoutThrowing();
    // Sends one property now (the editor's control moved). May throw
    // VstPluginCrashException.
    void sendValueNow(int32_t index);
    // A value the plug-in reports (audioMasterAutomate): stored and marked as
    // exchanged, so it is not sent back. Indices out of range are ignored;
    // the value is clamped to 0..1 (NaN gives 0). Any thread.
    void setValueFromPlugin(int32_t index, float value);
    // audioMasterUpdateDisplay: counted here, acted on by the next poll. Any
    // thread.
    void noteDisplayUpdate() { displayUpdateCount_.fetch_add(1, std::memory_order_relaxed); }

    // The poll's check for changes made inside the plug-in: whether its
    // program changed (plug-ins with more than one program) and whether it
    // asked for a display update since the last check. Re-reads every value
    // when either is so. GUI thread.
    void checkForPluginChanges(bool& programChanged, bool& displayChanged);

    int32_t currentProgram() const { return currentProgram_.load(std::memory_order_relaxed); }
    // The capacity of the buffer handed to effSetChunk; 0 for plug-ins
    // without chunks.
    std::size_t tempChunkCapacity() const;

private:
    class TempChunkBuffer
    {
    public:
        // Makes room for at least length bytes (contents not kept). Takes
        // the lock unless the caller holds it (locked).
        void grow(std::size_t length, bool locked = false);
        std::mutex& lock() { return lock_; }
        std::size_t capacity() const { return capacity_.load(std::memory_order_acquire); }
        uint8_t* data() { return data_.get(); }
        // Adopts a decoded document chunk when it is larger than what is
        // held (GUI thread).
        void adoptIfLarger(std::unique_ptr<uint8_t[]> buffer, std::size_t length);

    private:
        std::mutex lock_;
        std::unique_ptr<uint8_t[]> data_;
        std::atomic<std::size_t> capacity_{0};
    };

    // The plug-in's current chunk, copied (GUI thread). Empty when it has
    // none, has crashed, or states a size out of bounds.
    bool fetchChunk(std::unique_ptr<uint8_t[]>& bytes, std::size_t& length);
    // effGetProgram, for plug-ins with at least two programs. May throw.
    void readCurrentProgram();
    int32_t programCount() const;

    VstPluginModule* module_;
    VstSP& owner_;
    std::unique_ptr<ParameterProperty[]> properties_;
    int32_t propertyCount_;
    // Read and written by the GUI thread's poll and by preset recall on the
    // audio thread.
    std::atomic<int32_t> currentProgram_{0};
    std::atomic<int32_t> displayUpdateCount_{0};
    int32_t displayUpdateSeen_ = 0;
    std::unique_ptr<TempChunkBuffer> tempChunkBuffer_;
};

// One value per parameter: the preset form of a plug-in without chunks.
class VstDoubleArrayMemento : public PropertyTable::Memento
{
public:
    explicit VstDoubleArrayMemento(VstPropertyTableRep& rep);

    std::unique_ptr<PropertyTable::Memento> clone() const override;
    // Reads the "property" children of a "preset" element: indices out of
    // range are ignored, values are clamped to 0..1, and a missing or
    // unreadable value gives 0.
    void readXml(const InstancePtr<DOM::Element>& element) override;
    void writeXml(XmlWriter& writer) const override;

    int32_t count() const { return count_; }
    double value(int32_t index) const { return values_[static_cast<std::size_t>(index)]; }
    void setValue(int32_t index, double value) { values_[static_cast<std::size_t>(index)] = value; }

private:
    VstPropertyTableRep& rep_;
    int32_t count_;
    std::unique_ptr<double[]> values_;
};

// The plug-in's opaque state: the preset form of a chunk plug-in.
class VstChunkMemento : public PropertyTable::Memento
{
public:
    VstChunkMemento() = default;
    VstChunkMemento(std::unique_ptr<uint8_t[]> bytes, std::size_t length);

    std::unique_ptr<PropertyTable::Memento> clone() const override;
    // Reads the "chunk" below a "preset" element; the memento is empty when
    // there is none, it does not decode, or it is larger than the bound.
    void readXml(const InstancePtr<DOM::Element>& element) override;
    // A "chunk" element with the bytes in base64, or nothing when empty.
    void writeXml(XmlWriter& writer) const override;

    const uint8_t* bytes() const { return bytes_.get(); }
    std::size_t length() const { return length_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t length_ = 0;
};

// Decodes the text of element's first "chunk" descendant. False (and
// nothing allocated) when there is none, it does not decode, or its size is
// beyond VstPropertyTableRep::maximumChunkBytes.
bool readVstChunkXml(const InstancePtr<DOM::Element>& element, std::unique_ptr<uint8_t[]>& bytes,
                     std::size_t& length);
// Writes a "chunk" element with the bytes in base64 (nothing for no bytes).
void writeVstChunkXml(XmlWriter& writer, const uint8_t* bytes, std::size_t length);
