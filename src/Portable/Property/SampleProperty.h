#pragma once

#include "DiskIO/Sample.h"
#include "DiskIO/SampleLoadParameters.h"
#include "DiskIO/Soundfile.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTraits.h"

#include <memory>

// The descriptor of a sample property: adds how its samples are loaded,
// handed to the sample pool with each sound file.
class SamplePropertyTraits : public PropertyTraits
{
public:
    SamplePropertyTraits(const char* name, uint32_t flags, const SampleLoadParameters& options)
        : PropertyTraits(name, flags), options_(options)
    {
    }
    const SampleLoadParameters& options() const { return options_; }

private:
    SampleLoadParameters options_;
};

// A property holding a sample: a sound file decoded whole into memory, shared
// through the engine's sample pool (the sample-based generators use it). It
// persists as the same "soundfile" element as the sound-file property.
//
// Thread: written on the GUI thread; the handles are counted, so mementos may
// be copied and destroyed on any thread. Setting a sound file needs the
// sound-file engine.
class SampleProperty : public Property
{
public:
    class Memento : public Property::Memento
    {
    public:
        Memento(const SamplePropertyTraits* traits, Sample sample);
        const Sample& sample() const { return sample_; }
        std::unique_ptr<Property::Memento> clone() const override;
        void readXml(const InstancePtr<DOM::Element>& propertyElement) override;
        void writeXml(XmlWriter& writer) const override;

    private:
        const SamplePropertyTraits* traits_;
        Sample sample_;
    };

    SampleProperty() = default;

    int32_t typeCode() const override { return samplePropertyType; }

    const Sample& sample() const { return sample_; }
    // The sample pool's sample of soundfile with the descriptor's options, or
    // the null sample for the null sound file; the counter moves in any case.
    void setSoundfile(const Soundfile& soundfile);
    // The held sample's sound file, or the null sound file.
    Soundfile soundfile() const;

    std::unique_ptr<Property::Memento> createMemento() const override;
    void restoreMemento(const Property::Memento& memento) override;
    void readXml(const InstancePtr<DOM::Element>& propertyElement) override;
    void writeXml(XmlWriter& writer) const override;

    // The loading options of a descriptor; the defaults for a plain one.
    static const SampleLoadParameters& optionsOf(const PropertyTraits* traits);

private:
    Sample sample_;
};
