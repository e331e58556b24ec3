/*
 * Pins down the counting rules of InstancePtr, the texts of DOMException and the behaviour of
 * objects that are shared between trees. The tests read counts directly, often through raw
 * pointers that hold no reference themselves, so something else has to keep the target alive.
 */
#include "Portable/XML/BasicDom.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A counted object that reports its destruction and may hold another one.
class Probe : public CountedObject
{
public:
    // The flag belongs to the test and has to outlive the probe, because the destructor writes
    // through the reference.
    explicit Probe(bool& destroyed) : destroyed_(destroyed) {}
    ~Probe() override { destroyed_ = true; }

    InstancePtr<Probe> held_;

private:
    bool& destroyed_;
};

TEST(InstancePtr, CountsCopiesAssignmentsAndMoves)
{
    bool destroyed = false;
    auto* raw = new Probe(destroyed);
    {
        InstancePtr<Probe> first(raw);
        EXPECT_EQ(raw->referenceCount(), 1);
        InstancePtr<Probe> second = first;
        EXPECT_EQ(raw->referenceCount(), 2);
        second = first; // the same object: unchanged
        EXPECT_EQ(raw->referenceCount(), 2);
        // Resetting to the object already held must not end with one reference fewer.
        second.reset(raw);
        EXPECT_EQ(raw->referenceCount(), 2);
        // A move hands the reference over: the count stays 2 and the source becomes empty.
        InstancePtr<Probe> third = std::move(second);
        EXPECT_EQ(raw->referenceCount(), 2);
        EXPECT_FALSE(second);

        InstancePtr<Probe> empty;
        InstancePtr<Probe> alsoEmpty = empty;
        empty = alsoEmpty;
        empty.reset();
        EXPECT_EQ(empty, nullptr);
        EXPECT_EQ(raw->referenceCount(), 2);

        // The move emptied second, so third now holds the last reference and the closing brace
        // destroys the probe.
        first = nullptr;
        EXPECT_EQ(raw->referenceCount(), 1);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(InstancePtr, AssignmentKeepsANewObjectThatOnlyTheOldOneHeld)
{
    bool outerDestroyed = false;
    bool innerDestroyed = false;
    InstancePtr<Probe> cursor(new Probe(outerDestroyed));
    cursor->held_.reset(new Probe(innerDestroyed));

    // The right-hand side lives inside the object that this assignment releases. The new reference
    // has to be taken before the old one is dropped, or the inner probe would die with the outer
    // one. Afterwards the count is 1, as held_ went with the outer probe.
    cursor = cursor->held_;
    EXPECT_TRUE(outerDestroyed);
    EXPECT_FALSE(innerDestroyed);
    EXPECT_EQ(cursor->referenceCount(), 1);
    cursor = nullptr;
    EXPECT_TRUE(innerDestroyed);
}

TEST(InstancePtr, CheckedConversionsTakeAReferenceOnlyOnSuccess)
{
    InstancePtr<DOM::Document> document = BasicDOMImplementation::instance()->createDocument("", "", "");
    InstancePtr<DOM::Node> text = document->createTextNode("t");
    InstancePtr<DOM::Node> element = document->createElement("e");
    InstancePtr<DOM::Node> attribute = document->createAttribute("a");

    // A failed conversion gives null and leaves the count at 1; the successful one below adds a
    // reference that ends with its scope.
    EXPECT_EQ(text.castToElement(), nullptr);
    EXPECT_EQ(text->referenceCount(), 1);
    EXPECT_EQ(InstancePtr<DOM::Node>().castToElement(), nullptr);
    {
        InstancePtr<DOM::Element> asElement = element.castToElement();
        ASSERT_TRUE(asElement);
        EXPECT_EQ(asElement, element);
        EXPECT_EQ(element->referenceCount(), 2);
    }
    EXPECT_EQ(element->referenceCount(), 1);
    EXPECT_EQ(attribute.castToAttr(), attribute);
    EXPECT_EQ(element.castToAttr(), nullptr);
    EXPECT_EQ(InstancePtr<DOM::Node>(document->getDoctype()).castToDocumentType(), document->getDoctype());
    EXPECT_EQ(text.castToDocumentType(), nullptr);

    // These functions take and return raw pointers, so the count is still 1 at the end.
    EXPECT_EQ(castNodeToElement(element.get()), element.get());
    EXPECT_EQ(castNodeToElement(text.get()), nullptr);
    EXPECT_EQ(castNodeToElement(nullptr), nullptr);
    EXPECT_EQ(castNodeToDocument(document.get()), document.get());
    EXPECT_EQ(castNodeToDocument(element.get()), nullptr);
    EXPECT_EQ(element->referenceCount(), 1);
}

TEST(DOMException, TextNamesTheCode)
{
    // Named codes run from 1 to 10; 0, 11 and -1 lie just outside and share the fallback text.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "DOMException: unknown exception code"},  {1, "DOMException: INDEX_SIZE_ERR"},
        {2, "DOMException: DOMSTRING_SIZE_ERR"},      {3, "DOMException: HIERARCHY_REQUEST_ERR"},
        {4, "DOMException: WRONG_DOCUMENT_ERR"},      {5, "DOMException: INVALID_CHARACTER_ERR"},
        {6, "DOMException: NO_DATA_ALLOWED_ERR"},     {7, "DOMException: NO_MODIFICATION_ALLOWED_ERR"},
        {8, "DOMException: NOT_FOUND_ERR"},           {9, "DOMException: NOT_SUPPORTED_ERR"},
        {10, "DOMException: INUSE_ATTRIBUTE_ERR"},    {11, "DOMException: unknown exception code"},
        {-1, "DOMException: unknown exception code"},
    };
    for (const auto& [code, text] : cases) {
        const DOM::DOMException exception(code);
        // The text is read from a copy and through the base class, as a handler for std::exception
        // would see it.
        const DOM::DOMException copy = exception;
        EXPECT_EQ(copy.code(), code);
        EXPECT_STREQ(static_cast<const std::exception&>(copy).what(), text);
    }
}

TEST(DomSharedObjects, AreNeitherCountedNorDestroyed)
{
    InstancePtr<DOM::DOMImplementation> implementation = BasicDOMImplementation::instance();
    DOM::DOMImplementation* raw = implementation.get();
    // The counts are recorded rather than assumed, as what matters is that they stay the same.
    const int32_t implementationCount = raw->referenceCount();
    InstancePtr<DOM::Document> document = implementation->createDocument("", "", "");
    InstancePtr<DOM::Text> text = document->createTextNode("t");
    DOM::NodeList* emptyList = text->getChildNodes().get();
    const int32_t listCount = emptyList->referenceCount();

    // Taking references from any tree writes nothing, so trees on different
    // threads never touch a shared count.
    {
        InstancePtr<DOM::NodeList> held = text->getChildNodes();
        InstancePtr<DOM::DOMImplementation> again = BasicDOMImplementation::instance();
        EXPECT_EQ(emptyList->referenceCount(), listCount);
        EXPECT_EQ(raw->referenceCount(), implementationCount);
    }
    // On a counted object these unmatched releases would use up the references and destroy it;
    // here the same addresses have to work afterwards.
    for (int i = 0; i < 5; ++i) {
        raw->releaseReference();
        emptyList->releaseReference();
    }
    implementation = nullptr;

    EXPECT_EQ(BasicDOMImplementation::instance().get(), raw);
    EXPECT_FALSE(raw->hasFeature("Core", "1.0"));
    EXPECT_TRUE(raw->createDocument("", "", ""));
    EXPECT_EQ(document->createComment("c")->getChildNodes().get(), emptyList);
    EXPECT_EQ(emptyList->getLength(), 0);
}

} // namespace
