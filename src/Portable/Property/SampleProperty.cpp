/*
 * Keeps a pooled sample as a property value and moves it between sound files, mementos and XML. A
 * sound file becomes a sample in sampleOf, which asks the sample pool with the descriptor's
 * loading options. XML holds just the sound file, so both readXml methods go back through the
 * pool. The property's own writes swap the handle when the representation differs and then advance
 * the change counter.
 */
#include "Portable/Property/SampleProperty.h"

#include "DiskIO/SamplePool.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Property/SoundfileProperty.h"

namespace {

Sample sampleOf(const Soundfile& soundfile, const PropertyTraits* traits)
{
    // Answers before the sample pool is reached, so clearing the file loads nothing.
    if (soundfile.isNull())
        return Sample();
    return SoundfileEngine::samplePool().sample(SampleProperty::optionsOf(traits), soundfile);
}

} // namespace

const SampleLoadParameters& SampleProperty::optionsOf(const PropertyTraits* traits)
{
    static const SampleLoadParameters defaults;
    // The cast also yields null for null traits, so a memento without a sample descriptor gets the
    // defaults.
    const auto* sampleTraits = dynamic_cast<const SamplePropertyTraits*>(traits);
    return sampleTraits != nullptr ? sampleTraits->options() : defaults;
}

void SampleProperty::setSoundfile(const Soundfile& soundfile)
{
    Sample next = sampleOf(soundfile, traits());
    if (next.representation() != sample_.representation())
        sample_ = next;
    incrementChangeCounter();
}

Soundfile SampleProperty::soundfile() const
{
    return sample_.isNull() ? Soundfile::null() : sample_.soundfile();
}

std::unique_ptr<Property::Memento> SampleProperty::createMemento() const
{
    // The memento keeps the descriptor because its readXml must ask the pool for a sample without
    // the property at hand.
    return std::make_unique<Memento>(dynamic_cast<const SamplePropertyTraits*>(traits()), sample_);
}

void SampleProperty::restoreMemento(const Property::Memento& memento)
{
    const auto* typed = dynamic_cast<const SampleProperty::Memento*>(&memento);
    VL_ASSERT_MSG(typed != nullptr, "dynamic_cast<const SampleProperty::Memento*>( memento )");
    if (typed->sample().representation() != sample_.representation())
        sample_ = typed->sample();
    incrementChangeCounter();
}

void SampleProperty::readXml(const InstancePtr<DOM::Element>& propertyElement)
{
    Soundfile soundfile = this->soundfile();
    // Without a soundfile element the held sample stays, yet the counter below still moves.
    if (readSoundfileValueXml(propertyElement, soundfile)) {
        Sample next = sampleOf(soundfile, traits());
        if (next.representation() != sample_.representation())
            sample_ = next;
    }
    incrementChangeCounter();
}

void SampleProperty::writeXml(XmlWriter& writer) const
{
    Property::writeXml(writer);
    writeSoundfileValueXml(soundfile(), writer);
}

SampleProperty::Memento::Memento(const SamplePropertyTraits* traits, Sample sample)
    : traits_(traits), sample_(std::move(sample))
{
}

std::unique_ptr<Property::Memento> SampleProperty::Memento::clone() const
{
    return std::make_unique<Memento>(traits_, sample_);
}

void SampleProperty::Memento::readXml(const InstancePtr<DOM::Element>& propertyElement)
{
    Soundfile soundfile = sample_.isNull() ? Soundfile::null() : sample_.soundfile();
    if (readSoundfileValueXml(propertyElement, soundfile))
        sample_ = sampleOf(soundfile, traits_);
}

void SampleProperty::Memento::writeXml(XmlWriter& writer) const
{
    writeSoundfileValueXml(sample_.isNull() ? Soundfile::null() : sample_.soundfile(), writer);
}
