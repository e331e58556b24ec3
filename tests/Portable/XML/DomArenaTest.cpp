// The nodes of a document share its arena: memory of released nodes is
// reused for new ones, texts replaced over and over go to the heap, and the
// arena lives on while any node made in it is held.

#include "Portable/XML/XmlParser.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using xmltest::dump;
using xmltest::newDocument;

// Nodes of every kind and size are made and released in a random order;
// memory handed back must never be handed out while its node is alive, so
// every node still held keeps the value it was given.
TEST(DomArena, ReleasedMemoryIsReusedWithoutDisturbingLiveNodes)
{
    const InstancePtr<DOM::Document> document = newDocument();
    std::mt19937 random(7);
    struct Held
    {
        InstancePtr<DOM::Node> node;
        std::string value;
    };
    std::vector<Held> held;
    for (int round = 0; round < 4000; ++round) {
        const std::string value = "v" + std::to_string(round) + std::string(random() % 40, 'x');
        InstancePtr<DOM::Node> node;
        switch (random() % 5) {
        case 0: {
            InstancePtr<DOM::Element> element = document->createElement("e" + std::to_string(random() % 50));
            element->setAttribute("a", value);
            node = element;
            break;
        }
        case 1:
            node = document->createTextNode(value);
            break;
        case 2:
            node = document->createComment(value);
            break;
        case 3:
            node = document->createCDATASection(value);
            break;
        default: {
            InstancePtr<DOM::Attr> attribute = document->createAttribute("x");
            attribute->setValue(value);
            node = attribute;
            break;
        }
        }
        held.push_back(Held{node, value});
        if (random() % 3 == 0) {
            const std::size_t gone = random() % held.size();
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(gone));
        }
    }
    for (const Held& h : held) {
        if (h.node->getNodeType() == DOM::Node::ELEMENT_NODE)
            EXPECT_EQ(h.node.castToElement()->getAttribute("a"), h.value);
        else
            EXPECT_EQ(h.node->getNodeValue(), h.value);
    }
}

TEST(DomArena, NodesHeldAfterTheirDocumentStayUsable)
{
    InstancePtr<DOM::Element> kept;
    {
        const InstancePtr<DOM::Document> document = newDocument();
        XmlParser::parseText(document, "<a x=\"1\"><b>text</b><c/></a>");
        kept = document->getDocumentElement();
    }
    kept->setAttribute("y", "2");
    kept->setAttribute("x", std::string(100, 'z'));
    kept->getFirstChild()->getFirstChild()->setNodeValue("changed");
    kept->removeChild(kept->getLastChild());
    const InstancePtr<DOM::Node> copy = kept->cloneNode(true);
    EXPECT_EQ(dump(kept), "<a x='" + std::string(100, 'z') + "' y='2'><b>#text(changed)</b></a>");
    EXPECT_EQ(dump(copy), dump(kept));
}

// A document dropped whole frees its arena in one step, without a release per
// node; that is only right when nothing outside the tree holds any of its
// objects. For each kind of object one may hold, the document is dropped
// while it is held, and the object must still read as it did. The document is
// large, so that its arena's blocks are unmapped when freed: a wrong decision
// to free them faults instead of reading stale memory.
TEST(DomArena, ObjectsHeldWhenTheirDocumentGoesStayUsable)
{
    std::string text = "<root>";
    for (int i = 0; i < 20000; ++i)
        text += "<item n=\"" + std::to_string(i) + "\">value " + std::to_string(i) + "</item>";
    text += "<last a=\"1\">tail</last></root>";

    struct Case
    {
        const char* what;
        // Takes what is held from the document; returns how it reads.
        std::function<std::function<std::string()>(const InstancePtr<DOM::Document>&)> hold;
        std::string expected;
    };
    auto last = [](const InstancePtr<DOM::Document>& d) {
        return InstancePtr<DOM::Element>(d->getDocumentElement()->getLastChild().castToElement());
    };
    const Case cases[] = {
        {"an element",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::Element> e = last(d);
             return std::function<std::string()>([e] { return dump(e); });
         },
         "<last a='1'>#text(tail)</last>"},
        {"a text node",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::Node> t = last(d)->getFirstChild();
             return std::function<std::string()>([t] { return t->getNodeValue(); });
         },
         "tail"},
        {"an attribute",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::Attr> a = last(d)->getAttributeNode("a");
             return std::function<std::string()>([a] { return a->getValue(); });
         },
         "1"},
        {"an attribute map",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::NamedNodeMap> m = last(d)->getAttributes();
             return std::function<std::string()>([m] { return m->item(0)->getNodeValue(); });
         },
         "1"},
        {"a child list",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::NodeList> l = last(d)->getChildNodes();
             return std::function<std::string()>([l] { return l->item(0)->getNodeValue(); });
         },
         "tail"},
        {"the result of a search",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::NodeList> l = d->getElementsByTagName("last");
             return std::function<std::string()>([l] { return dump(l->item(0)); });
         },
         "<last a='1'>#text(tail)</last>"},
        {"a node made and never inserted",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::Node> t = d->createTextNode("alone");
             return std::function<std::string()>([t] { return t->getNodeValue(); });
         },
         "alone"},
        {"a subtree taken out",
         [&](const InstancePtr<DOM::Document>& d) {
             InstancePtr<DOM::Element> root = d->getDocumentElement();
             InstancePtr<DOM::Node> removed = root->removeChild(root->getLastChild());
             return std::function<std::string()>([removed] { return dump(removed); });
         },
         "<last a='1'>#text(tail)</last>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::function<std::string()> read;
        {
            const InstancePtr<DOM::Document> document = newDocument();
            XmlParser::parseText(document, text);
            // A value replaced lives on the heap: freed with the document.
            document->getDocumentElement()->getFirstChild()->getFirstChild()->setNodeValue(std::string(100, 'h'));
            read = c.hold(document);
        }
        EXPECT_EQ(read(), c.expected);
    }
}

// A value set again and again lives on the heap and is freed as it is
// replaced, so that the document does not grow with every change.
TEST(DomArena, ReplacedValuesReadBackWhateverTheirSize)
{
    const InstancePtr<DOM::Document> document = newDocument();
    const InstancePtr<DOM::Text> text = document->createTextNode("first");
    const InstancePtr<DOM::Attr> attribute = document->createAttribute("a");
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 3u, 0u, 64u}) {
        const std::string value(size, static_cast<char>('a' + size % 26));
        text->setData(value);
        attribute->setValue(value);
        EXPECT_EQ(text->getData(), value);
        EXPECT_EQ(attribute->getValue(), value);
    }
    text->appendData("+");
    text->insertData(0, "<");
    text->replaceData(1, 64, "x");
    EXPECT_EQ(text->getData(), "<x+");
}

} // namespace
