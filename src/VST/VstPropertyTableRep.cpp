/*
 * Keeps one 0..1 double per plug-in parameter in step with the plug-in, and saves and restores its
 * state in presets and documents. Edits on our side go out through the sending methods; values
 * from the plug-in come in marked as already exchanged, so they do not echo. Mementos and
 * documents follow one of two paths, chosen by whether the temporary chunk buffer exists: a value
 * per parameter, or the opaque chunk. That buffer is shared between threads under its own mutex.
 * The sending methods let a plug-in crash out; the reading and restoring ones catch it and keep
 * the values they have.
 */
#include "VST/VstPropertyTableRep.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"
#include "Portable/Property/PropertyValueXml.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstPluginModule.h"
#include "VST/VstSP.h"
#include "Win32/Win32Process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// A value from outside (a document, a preset, a plug-in's report) as a
// parameter value: inside 0..1, and 0 for NaN.
double clampParameterValue(double value)
{
    // The negated test is what catches NaN: every comparison with NaN is false, so it lands here
    // together with the negatives. -0.2 gives 0, 1.7 gives 1 on the last line.
    if (!(value >= 0.0))
        return 0.0;
    return std::min(value, 1.0);
}

// Holds the patch lock around one parameter's exchange; released on a
// crash thrown from inside.
class PatchLockForOneParameter
{
public:
    explicit PatchLockForOneParameter(VstSP& owner) : owner_(owner) { owner_.lockPatch(); }
    ~PatchLockForOneParameter() { owner_.unlockPatch(); }
    PatchLockForOneParameter(const PatchLockForOneParameter&) = delete;
    PatchLockForOneParameter& operator=(const PatchLockForOneParameter&) = delete;

private:
    VstSP& owner_;
};

// Stores value in p as a change the plug-in made: not to be sent back.
void takeValueFromPlugin(DoubleProperty& p, double value)
{
    // The order matters: the counter is copied after setValue has moved it. Copied before, it
    // would lag behind, and the next sendChangedValues would send the plug-in its own value.
    p.setValue(value);
    p.setSeenCounter(p.changeCounter());
}

// A "property" element: "index", "name", and the value as a "double".
void writeParameterXml(XmlWriter& writer, int32_t index, const char* name, double value)
{
    writer.beginElement("property");
    // The readers in this file pick the parameter by this attribute, so it must be the position in
    // the table. Callers pass loop indices from 0, so the cast loses nothing.
    writer.unsignedLongAttribute("index", static_cast<uint32_t>(index));
    writer.stringAttribute("name", name);
    writer.closeStartTag();
    writeDoubleElement(writer, value);
    writer.endElement();
}

} // namespace

// ---- The temporary chunk buffer ----------------------------------------------------

void VstPropertyTableRep::TempChunkBuffer::grow(std::size_t length, bool locked)
{
    // A first look without the mutex, possible because the capacity is atomic. It keeps the usual
    // case, a buffer already large enough, free of locking.
    if (capacity() >= length)
        return;
    std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
    // std::mutex is not recursive: a caller that already holds lock() must pass locked as true, or
    // it would lock the mutex a second time on the same thread.
    if (!locked)
        guard.lock();
    // Looked at again under the lock, since another thread may have enlarged the buffer while this
    // one waited.
    if (capacity() >= length)
        return;
    // The old array goes before the new one is made, so the two never take up memory together. The
    // capacity is 0 in between: should the allocation throw, the buffer is left empty and says so.
    data_.reset();
    capacity_.store(0, std::memory_order_release);
    data_.reset(new uint8_t[length]);
    capacity_.store(length, std::memory_order_release);
}

void VstPropertyTableRep::TempChunkBuffer::adoptIfLarger(std::unique_ptr<uint8_t[]> buffer, std::size_t length)
{
    // Waits for a restoreMemento that still has the plug-in reading the present array, which the
    // move below would free.
    const std::lock_guard<std::mutex> guard(lock_);
    // With 1000 bytes held, a chunk of 800 or 1000 is dropped and freed on return; one of 1500
    // takes the array's place.
    if (length <= capacity())
        return;
    data_ = std::move(buffer);
    capacity_.store(length, std::memory_order_release);
}

// ---- Construction ------------------------------------------------------------------

VstPropertyTableRep::VstPropertyTableRep(VstPluginModule& module, VstSP& owner)
    : module_(&module), owner_(owner), propertyCount_(module.classInfo().parameterCount())
{
    // Balanced by the release in the destructor. It keeps the class info, and with it the
    // descriptors the properties point to, alive as long as this table.
    module_->retain();
    const VstClassInfo& info = module_->classInfo();
    if (info.usesProgramChunks())
        tempChunkBuffer_ = std::make_unique<TempChunkBuffer>();

    const ForeignCallFloatingPointState floatingPointState;
    // Property i gets descriptor i, so one index serves for the property, the descriptor and the
    // plug-in's parameter number.
    properties_ = std::make_unique<ParameterProperty[]>(static_cast<std::size_t>(propertyCount_));
    for (int32_t i = 0; i < propertyCount_; ++i)
        properties_[static_cast<std::size_t>(i)].setTraits(&info.parameterTraits(i));

    GuardedVstPlugin& plugin = owner_.plugin();
    if (plugin.isHealthy()) {
        try {
            // The values read here are stored as already exchanged, so the first sendChangedValues
            // does not send them back. A crash part way leaves the later properties at their
            // initial value.
            readCurrentProgram();
            for (int32_t i = 0; i < propertyCount_; ++i)
                takeValueFromPlugin(parameter(i), clampParameterValue(plugin.getParameterOrThrow(i)));
        } catch (const VstPluginCrashException&) {
            // The plug-in is crashed for good; its properties keep what was read.
        }
    }
}

VstPropertyTableRep::~VstPropertyTableRep()
{
    // The properties use descriptors owned by the class info, so they must be gone before the
    // module reference is given back.
    properties_.reset();
    tempChunkBuffer_.reset();
    // Last: this may destroy the class info that the descriptors live in
    // and unload the library.
    module_->release();
}

bool VstPropertyTableRep::usesProgramChunks() const
{
    // The buffer is created in the constructor or not at all, and freed only in the destructor, so
    // the answer is the same for the table's whole life.
    return tempChunkBuffer_ != nullptr;
}

int32_t VstPropertyTableRep::programCount() const
{
    const AEffect* effect = owner_.effect();
    // Without an effect the count is 0, which makes the callers skip the program query.
    return effect != nullptr ? effect->numPrograms : 0;
}

std::size_t VstPropertyTableRep::tempChunkCapacity() const
{
    return tempChunkBuffer_ ? tempChunkBuffer_->capacity() : 0;
}

void VstPropertyTableRep::readCurrentProgram()
{
    // With fewer than two programs the number stays at its initial 0. If the query throws, the
    // store is not reached and the previous number remains.
    if (programCount() >= 2)
        currentProgram_.store(
            static_cast<int32_t>(owner_.plugin().dispatcherOrThrow(effGetProgram, 0, 0, nullptr, 0.0f)),
            std::memory_order_relaxed);
}

// ---- Table queries -----------------------------------------------------------------

int32_t VstPropertyTableRep::propertyCount()
{
    return propertyCount_;
}

Property* VstPropertyTableRep::findProperty(std::string_view name)
{
    // Looks up the name as it was at load time. An unknown name gives the address of the null
    // property, not a null pointer.
    const int32_t index = module_->classInfo().parameterIndex(std::string(name));
    if (index < 0 || index >= propertyCount_)
        return &nullProperty();
    return &parameter(index);
}

Property* VstPropertyTableRep::property(int32_t index)
{
    // Not checked, unlike findProperty: the index must lie in 0..propertyCount_ - 1.
    return &parameter(index);
}

int32_t VstPropertyTableRep::presettableRevisionSum()
{
    // Wrapping is the point: any write changes the sum.
    uint32_t sum = 0;
    // Added up as unsigned because signed overflow is undefined. Counters 3, 0 and 5 give 8, and
    // one more write gives 9. The sum only has meaning when compared with another one.
    for (int32_t i = 0; i < propertyCount_; ++i)
        sum += static_cast<uint32_t>(parameter(i).changeCounter());
    return static_cast<int32_t>(sum);
}

// ---- Exchange with the plug-in -----------------------------------------------------

void VstPropertyTableRep::sendChangedValues()
{
    if (!sendChangedValuesWithoutThrowing())
        owner_.plugin().raiseCrash();
}

bool VstPropertyTableRep::sendChangedValuesWithoutThrowing()
{
    GuardedVstPlugin& plugin = owner_.plugin();
    for (int32_t i = 0; i < propertyCount_; ++i) {
        ParameterProperty& p = parameter(i);
        // Read once, before the value. A write that lands after this leaves the counter different
        // from the one marked as seen, so the next pass sends it. Several writes between two
        // passes become one send: with 7 changes and 5 seen, only the latest value goes out.
        const int32_t changes = p.changeCounter();
        if (changes == p.seenCounter())
            continue;
        // Marked before the send and also for a crashed plug-in, so a value is not tried again
        // after a fault and a dead plug-in does not pile up pending changes.
        p.setSeenCounter(changes);
        // Leaving here keeps the properties after i unmarked; they still count as changed.
        if (plugin.isHealthy() && !plugin.setParameter(i, static_cast<float>(p.value())))
            return false;
    }
    return true;
}

void VstPropertyTableRep::sendValueNow(int32_t index)
{
    if (index < 0 || index >= propertyCount_)
        return;
    ParameterProperty& p = parameter(index);
    // Sends whether or not the counter has moved, and marks the change as seen so that the next
    // sendChangedValues does not repeat it.
    p.setSeenCounter(p.changeCounter());
    GuardedVstPlugin& plugin = owner_.plugin();
    if (plugin.isHealthy() && !plugin.setParameter(index, static_cast<float>(p.value())))
        plugin.raiseCrash();
}

void VstPropertyTableRep::setValueFromPlugin(int32_t index, float value)
{
    if (index < 0 || index >= propertyCount_)
        return;
    takeValueFromPlugin(parameter(index), clampParameterValue(value));
}

void VstPropertyTableRep::readValuesFromPlugin()
{
    GuardedVstPlugin& plugin = owner_.plugin();
    if (propertyCount_ == 0 || !plugin.isHealthy())
        return;
    const ForeignCallFloatingPointState floatingPointState;
    try {
        // Comes first, so that the stored program number belongs to the values read next; a crash
        // here leaves every value as it was.
        readCurrentProgram();
        for (int32_t i = 0; i < propertyCount_; ++i) {
            // Taken anew for each parameter, so another thread wanting the patch lock waits for
            // one exchange at most, not for the whole table.
            const PatchLockForOneParameter lock(owner_);
            const double value = clampParameterValue(plugin.getParameterOrThrow(i));
            ParameterProperty& p = parameter(i);
            // Writing only real differences keeps the change counters still, so a re-read that
            // finds nothing new does not alter presettableRevisionSum.
            if (value != p.value())
                takeValueFromPlugin(p, value);
        }
    } catch (const VstPluginCrashException&) {
        // Crashed for good; the values keep what was read.
    }
}

void VstPropertyTableRep::checkForPluginChanges(bool& programChanged, bool& displayChanged)
{
    programChanged = false;
    if (programCount() > 1) {
        // The new number is only compared here; readValuesFromPlugin below stores it. Seen 2 and
        // reported 5 gives a change, the re-read stores 5, and the next poll finds 5 equal to 5.
        const int32_t seen = currentProgram();
        int32_t program = seen;
        GuardedVstPlugin& plugin = owner_.plugin();
        if (plugin.isHealthy()) {
            const ForeignCallFloatingPointState floatingPointState;
            try {
                program = static_cast<int32_t>(plugin.dispatcherOrThrow(effGetProgram, 0, 0, nullptr, 0.0f));
            } catch (const VstPluginCrashException&) {
                // A crash during the query counts as no program change.
                program = seen;
            }
        }
        programChanged = program != seen;
    }
    // Loaded once, so an update counted after this line is left for the next poll. Requests
    // between two polls merge: from 4 seen to 7 gives one re-read, not three.
    const int32_t displayUpdates = displayUpdateCount_.load(std::memory_order_relaxed);
    displayChanged = displayUpdates != displayUpdateSeen_;
    displayUpdateSeen_ = displayUpdates;
    if (programChanged || displayChanged)
        readValuesFromPlugin();
}

bool VstPropertyTableRep::fetchChunk(std::unique_ptr<uint8_t[]>& bytes, std::size_t& length)
{
    bytes.reset();
    length = 0;
    GuardedVstPlugin& plugin = owner_.plugin();
    if (!plugin.isHealthy())
        return false;
    const ForeignCallFloatingPointState floatingPointState;
    // The plug-in answers with a pointer to memory of its own and the size as the result, which is
    // why the bytes are copied before returning.
    void* data = nullptr;
    intptr_t size = 0;
    try {
        size = plugin.dispatcherOrThrow(effGetChunk, 0, 0, &data, 0.0f);
    } catch (const VstPluginCrashException&) {
        size = 0;
    }
    // A crash has set size to 0 and is refused here like a missing chunk. Exactly 268435456 bytes
    // (256 << 20) still pass; one more is refused. The outputs are filled only after this test, so
    // a refusal leaves them empty.
    if (size <= 0 || data == nullptr || static_cast<std::size_t>(size) > maximumChunkBytes)
        return false;
    length = static_cast<std::size_t>(size);
    bytes.reset(new uint8_t[length]);
    std::memcpy(bytes.get(), data, length);
    return true;
}

// ---- Mementos ----------------------------------------------------------------------

PropertyTableRep::MementoAndSum VstPropertyTableRep::createMemento()
{
    if (usesProgramChunks()) {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t length = 0;
        // Growing the buffer now spares restoreMemento the allocation later. If the fetch fails,
        // the memento is empty, and restoring it sends no chunk.
        if (fetchChunk(bytes, length))
            tempChunkBuffer_->grow(length);
        return {std::make_unique<VstChunkMemento>(std::move(bytes), length), presettableRevisionSum()};
    }
    auto memento = std::make_unique<VstDoubleArrayMemento>(*this);
    // Brings in what the plug-in holds before copying. The sum is taken last, since this re-read
    // can itself move the counters.
    readValuesFromPlugin();
    for (int32_t i = 0; i < propertyCount_; ++i)
        memento->setValue(i, parameter(i).value());
    return {std::move(memento), presettableRevisionSum()};
}

std::unique_ptr<PropertyTable::Memento>
VstPropertyTableRep::createMementoFromXml(const InstancePtr<DOM::Element>& element)
{
    if (usesProgramChunks()) {
        auto memento = std::make_unique<VstChunkMemento>();
        memento->readXml(element);
        // For an empty memento the length is 0 and this returns at once.
        tempChunkBuffer_->grow(memento->length());
        return memento;
    }
    auto memento = std::make_unique<VstDoubleArrayMemento>(*this);
    memento->readXml(element);
    return memento;
}

int32_t VstPropertyTableRep::restoreMemento(const PropertyTable::Memento& memento)
{
    GuardedVstPlugin& plugin = owner_.plugin();
    if (usesProgramChunks()) {
        // The memento must be of the kind this table makes: a chunk here, an array of values
        // further down.
        const auto* chunk = dynamic_cast<const VstChunkMemento*>(&memento);
        VL_ASSERT_MSG(chunk != nullptr, "dynamic_cast<const VstChunkMemento*>( memento )");
        if (chunk->length() > 0 && plugin.isHealthy()) {
            // Held until the plug-in has returned from effSetChunk, so that no other thread can
            // replace or free the array while the plug-in reads it.
            const std::lock_guard<std::mutex> guard(tempChunkBuffer_->lock());
            // Mementos made here or read from XML have grown the buffer
            // already, so the audio thread normally allocates nothing.
            tempChunkBuffer_->grow(chunk->length(), true);
            VL_ASSERT_MSG(tempChunkBuffer_->capacity() >= chunk->length(),
                          "tempChunkBuffer_->tempDataLength >= mementoChunkLength");
            // The plug-in is handed this copy, so the const memento stays unchanged whatever is
            // done through the pointer.
            std::memcpy(tempChunkBuffer_->data(), chunk->bytes(), chunk->length());
            const ForeignCallFloatingPointState floatingPointState;
            try {
                plugin.dispatcherOrThrow(effSetChunk, 0, static_cast<intptr_t>(chunk->length()),
                                         tempChunkBuffer_->data(), 0.0f);
            } catch (const VstPluginCrashException&) {
            }
        }
        // The chunk may have changed any parameter, so the properties are read back. After a crash
        // this returns at once and the old values stay.
        readValuesFromPlugin();
        return presettableRevisionSum();
    }

    const auto* values = dynamic_cast<const VstDoubleArrayMemento*>(&memento);
    VL_ASSERT_MSG(values != nullptr, "dynamic_cast<const VstDoubleArrayMemento*>( memento )");
    if (!plugin.isHealthy())
        return 0;
    uint32_t sum = 0;
    const ForeignCallFloatingPointState floatingPointState;
    try {
        readCurrentProgram();
        // The shorter of the two counts: parameters beyond the memento's end keep their values and
        // are left out of the sum.
        const int32_t n = std::min(propertyCount_, values->count());
        for (int32_t i = 0; i < n; ++i) {
            const PatchLockForOneParameter lock(owner_);
            const double value = values->value(i);
            // Sent even if the property already has this value, since the plug-in itself may
            // differ. On a fault raiseCrash throws, which releases the patch lock and ends the
            // loop in the catch below.
            if (!plugin.setParameter(i, static_cast<float>(value)))
                plugin.raiseCrash();
            ParameterProperty& p = parameter(i);
            // Stored as already exchanged, because the plug-in got the value just above.
            if (p.value() != value)
                takeValueFromPlugin(p, value);
            // Adds the same counters as presettableRevisionSum, in the same pass. A crash leaves
            // the sum with only the parameters finished before it.
            sum += static_cast<uint32_t>(p.changeCounter());
        }
    } catch (const VstPluginCrashException&) {
    }
    return static_cast<int32_t>(sum);
}

// ---- Documents ---------------------------------------------------------------------

void VstPropertyTableRep::readXml(const InstancePtr<DOM::Element>& propertiesElement)
{
    VL_ASSERT_MSG(propertiesElement && propertiesElement->getNodeName().compare(PropertyTable::tagName()) == 0,
                  "propertiesElement->getNodeName().compare( PropertyTable::tagName() ) == 0");
    GuardedVstPlugin& plugin = owner_.plugin();
    if (usesProgramChunks()) {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t length = 0;
        // A crashed plug-in skips the decoding altogether; the values are then left as they are.
        if (plugin.isHealthy() && readVstChunkXml(propertiesElement, bytes, length)) {
            const ForeignCallFloatingPointState floatingPointState;
            try {
                // The decoded bytes go straight to the plug-in, without the shared buffer. They
                // must be handed over before the move below, which leaves the pointer null.
                plugin.dispatcherOrThrow(effSetChunk, 0, static_cast<intptr_t>(length), bytes.get(), 0.0f);
            } catch (const VstPluginCrashException&) {
            }
            tempChunkBuffer_->adoptIfLarger(std::move(bytes), length);
        }
        readValuesFromPlugin();
        return;
    }

    // A crash in the program query has been reported when it is thrown.
    // Nothing of the program's own catches it on the way out of a document
    // read or a paste of settings, so it ends here: the plug-in stays
    // crashed, and the document's values are still taken, so that the next
    // save keeps them.
    try {
        readCurrentProgram();
    } catch (const VstPluginCrashException&) {
    }
    for (ChildElementIterator it(propertiesElement, "property"); it.current(); it.next()) {
        const InstancePtr<DOM::Element> element = it.current();
        // A missing index reads as -1 and is skipped by the range test. Unlike values from the
        // plug-in, those read below are not marked as seen here, so a changed one goes out with
        // the next sendChangedValues.
        const int32_t index = attributeAsLong(element, "index", -1);
        if (index < 0 || index >= propertyCount_)
            continue;
        // Clamps to the descriptor's 0..1 and refuses what is not finite.
        parameter(index).readXml(element);
    }
}

void VstPropertyTableRep::writeXml(XmlWriter& writer)
{
    writer.beginElement(PropertyTable::tagName());
    if (!usesProgramChunks()) {
        // Saves what the plug-in holds now. For a crashed plug-in this changes nothing, and the
        // last known values are written.
        readValuesFromPlugin();
        // The form a property writes of itself, with the index given here:
        // the descriptors are built at run time and need not know theirs.
        for (int32_t i = 0; i < propertyCount_; ++i)
            writeParameterXml(writer, i, parameter(i).name(), parameter(i).value());
    } else {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t length = 0;
        // Without a chunk the element is written empty; the parameter values are not saved in its
        // place.
        if (fetchChunk(bytes, length)) {
            writeVstChunkXml(writer, bytes.get(), length);
            tempChunkBuffer_->grow(length);
        }
    }
    writer.endElement();
}

// ---- VstDoubleArrayMemento ---------------------------------------------------------

VstDoubleArrayMemento::VstDoubleArrayMemento(VstPropertyTableRep& rep)
    : rep_(rep), count_(rep.propertyCount()), values_(std::make_unique<double[]>(static_cast<std::size_t>(count_)))
{
}

std::unique_ptr<PropertyTable::Memento> VstDoubleArrayMemento::clone() const
{
    // The new memento takes its size from the same table, whose count is fixed at construction, so
    // both arrays have equal length. The table must outlive its mementos, as they keep a reference
    // to it.
    auto copy = std::make_unique<VstDoubleArrayMemento>(rep_);
    std::copy(values_.get(), values_.get() + count_, copy->values_.get());
    return copy;
}

void VstDoubleArrayMemento::readXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element && element->getNodeName().compare("preset") == 0,
                  "element->getNodeName().compare( \"preset\" ) == 0");
    // A parameter the preset does not mention therefore restores to 0, not to its current value.
    // If an index appears twice, the later element wins.
    std::fill(values_.get(), values_.get() + count_, 0.0);
    for (ChildElementIterator it(element, "property"); it.current(); it.next()) {
        const InstancePtr<DOM::Element> propertyElement = it.current();
        const int32_t index = attributeAsLong(propertyElement, "index", -1);
        if (index < 0 || index >= count_)
            continue;
        double value = 0.0;
        // Set to 0 again on failure, so nothing depends on what a failed conversion leaves behind.
        if (!stringToDouble(elementText(findDescendantElement(propertyElement, "double")), value))
            value = 0.0;
        values_[static_cast<std::size_t>(index)] = clampParameterValue(value);
    }
}

void VstDoubleArrayMemento::writeXml(XmlWriter& writer) const
{
    // The names come from the live table, as the memento holds only numbers.
    for (int32_t i = 0; i < count_; ++i)
        writeParameterXml(writer, i, rep_.parameter(i).name(), values_[static_cast<std::size_t>(i)]);
}

// ---- VstChunkMemento ---------------------------------------------------------------

VstChunkMemento::VstChunkMemento(std::unique_ptr<uint8_t[]> bytes, std::size_t length)
    : bytes_(std::move(bytes)), length_(bytes_ ? length : 0)
{
}

std::unique_ptr<PropertyTable::Memento> VstChunkMemento::clone() const
{
    std::unique_ptr<uint8_t[]> copy;
    // An empty memento clones to an empty one, with no allocation and no memcpy from a null
    // pointer.
    if (length_ > 0) {
        copy.reset(new uint8_t[length_]);
        std::memcpy(copy.get(), bytes_.get(), length_);
    }
    return std::make_unique<VstChunkMemento>(std::move(copy), length_);
}

void VstChunkMemento::readXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element && element->getNodeName().compare("preset") == 0,
                  "element->getNodeName().compare( \"preset\" ) == 0");
    // Cleared first, so a failed read leaves the memento empty and not with its former bytes.
    bytes_.reset();
    length_ = 0;
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t length = 0;
    if (readVstChunkXml(element, bytes, length)) {
        bytes_ = std::move(bytes);
        length_ = length;
    }
}

void VstChunkMemento::writeXml(XmlWriter& writer) const
{
    writeVstChunkXml(writer, bytes_.get(), length_);
}

// ---- The "chunk" element -----------------------------------------------------------

bool readVstChunkXml(const InstancePtr<DOM::Element>& element, std::unique_ptr<uint8_t[]>& bytes,
                     std::size_t& length)
{
    bytes.reset();
    length = 0;
    const InstancePtr<DOM::Element> chunk = findDescendantElement(element, "chunk");
    if (!chunk)
        return false;
    // Four characters of text carry three bytes; line breaks only make the
    // text longer, so this bound never refuses a chunk within the limit.
    if (elementText(chunk).size() / 4 * 3 > VstPropertyTableRep::maximumChunkBytes + 3)
        return false;
    // Decoding allocates, so it comes after the estimate from the text length has turned away what
    // is far too large.
    if (!elementTextAsBinary(chunk, length, bytes))
        return false;
    // The estimate is loose by a few bytes, so the exact size is tested here. A chunk of 268435457
    // bytes, one over the limit, has 357913944 characters in base64, estimated at 268435458, which
    // is within the limit plus 3; it is refused only now.
    if (length > VstPropertyTableRep::maximumChunkBytes) {
        bytes.reset();
        length = 0;
        return false;
    }
    return true;
}

void writeVstChunkXml(XmlWriter& writer, const uint8_t* bytes, std::size_t length)
{
    // No element at all for an empty chunk: readVstChunkXml then finds none and answers false,
    // which gives an empty memento again.
    if (bytes == nullptr || length == 0)
        return;
    writer.beginElement("chunk");
    writer.base64Content(bytes, length);
    writer.endElement();
}
