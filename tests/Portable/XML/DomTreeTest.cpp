/*
 * Tests the editing and walking of a node tree: inserting, replacing, moving, removing, searching
 * and copying, and what is left when a parent goes away. The fixture supplies one document and a
 * small standard tree, and the tests compare comma-joined child names, parent and sibling links
 * and reference counts. Refused edits are read as codes through domErrorOf, and the tree is then
 * checked for being unchanged. One long randomised test keeps a plain vector beside the real child
 * list, so that errors that depend on earlier edits show up too.
 */
#include "XmlTestSupport.h"

#include "Portable/XML/BasicDom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using xmltest::domErrorOf;
using xmltest::namesOf;

std::string childNames(const InstancePtr<DOM::Node>& node)
{
    return namesOf(node->getChildNodes());
}

class DomTree : public ::testing::Test
{
protected:
    InstancePtr<DOM::Element> element(const std::string& name) { return document_->createElement(name); }

    // root holding a, b, c; b holding b1
    InstancePtr<DOM::Element> buildRoot()
    {
        InstancePtr<DOM::Element> root = element("root");
        document_->appendChild(root);
        for (const char* name : {"a", "b", "c"})
            root->appendChild(element(name));
        // Index 1 is b. The returned root is also held by the document, so a test that drops its
        // pointer does not destroy the tree.
        root->getChildNodes()->item(1)->appendChild(element("b1"));
        return root;
    }

    InstancePtr<DOM::Document> document_ = BasicDOMImplementation::instance()->createDocument("", "", "");
};

TEST_F(DomTree, RefusesNewChildrenThatAlreadyLieBelowOrAboveTheParent)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Node> c = root->getLastChild();
    InstancePtr<DOM::Node> b = c->getPreviousSibling();
    InstancePtr<DOM::Node> b1 = b->getFirstChild();

    // Already the last child, a grandchild, the node itself, an ancestor:
    // nothing moves, nothing changes. A cycle would make every later walk
    // up the tree endless, so those cases stop the test at once.
    EXPECT_EQ(domErrorOf([&] { root->appendChild(c); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(domErrorOf([&] { root->insertBefore(b1, c); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    ASSERT_EQ(domErrorOf([&] { b->appendChild(b); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    ASSERT_EQ(domErrorOf([&] { b1->appendChild(root); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    // The document is an ancestor of b1 here, and that is found before its kind matters; where it
    // is no ancestor, inserting it trips an assertion instead.
    ASSERT_EQ(domErrorOf([&] { b1->appendChild(document_); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(domErrorOf([&] { root->replaceChild(c, b); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(childNames(root), "a,b,c");
    EXPECT_EQ(childNames(b), "b1");
    EXPECT_EQ(b1->getParentNode(), b);
    EXPECT_EQ(root->getParentNode(), document_);

    // Moving within the same parent takes a removal first.
    EXPECT_EQ(root->removeChild(c), c);
    // After the removal c has no parent, so it counts as a new child and can go to the front.
    EXPECT_EQ(root->insertBefore(c, root->getFirstChild()), c);
    EXPECT_EQ(childNames(root), "c,a,b");
}

TEST_F(DomTree, AppendingAChildOfAnotherParentMovesItWithItsReference)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Element> other = element("other");
    InstancePtr<DOM::Node> b = root->getChildNodes()->item(1);
    // The count covers the pointer of the test and the reference in the child list. A move swaps
    // one list for another, so a higher count afterwards would mean a leak and a lower one a
    // missing reference.
    const int32_t countBefore = b->referenceCount();

    other->appendChild(b);

    EXPECT_EQ(b->referenceCount(), countBefore);
    EXPECT_EQ(b->getParentNode(), other);
    EXPECT_EQ(childNames(root), "a,c");
    EXPECT_EQ(childNames(other), "b");
    EXPECT_EQ(childNames(b), "b1");
}

TEST_F(DomTree, InsertBeforeAndReplaceChildKeepPositions)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Node> a = root->getFirstChild();
    InstancePtr<DOM::Node> b = a->getNextSibling();

    root->insertBefore(element("x"), b);
    // A null reference node means the end of the list.
    root->insertBefore(element("end"), nullptr);
    EXPECT_EQ(childNames(root), "a,x,b,c,end");

    InstancePtr<DOM::Element> y = element("y");
    EXPECT_EQ(root->replaceChild(y, b), b);
    EXPECT_EQ(childNames(root), "a,x,y,c,end");
    EXPECT_EQ(b->getParentNode(), nullptr);
    EXPECT_EQ(y->getParentNode(), root);

    InstancePtr<DOM::DocumentFragment> fragment = document_->createDocumentFragment();
    fragment->appendChild(element("f1"));
    fragment->appendChild(element("f2"));
    // The fragment's children take the place of y, not the fragment itself: one child goes, two
    // come, and the length grows from 5 to 6. The fragment is left empty.
    root->replaceChild(fragment, y);
    EXPECT_EQ(childNames(root), "a,x,f1,f2,c,end");
    EXPECT_FALSE(fragment->hasChildNodes());
    EXPECT_EQ(root->getChildNodes()->item(2)->getParentNode(), root);
}

// Every child's parent and both siblings agree with the list, walked from
// either end; the names of the children in order.
std::string checkedChildNames(const InstancePtr<DOM::Node>& parent)
{
    const InstancePtr<DOM::NodeList> children = parent->getChildNodes();
    const int32_t count = children->getLength();
    for (int32_t i = 0; i < count; ++i) {
        // Non-fatal checks are needed here, since the fatal ASSERT forms of googletest work only
        // in functions returning void.
        const InstancePtr<DOM::Node> child = children->item(i);
        EXPECT_EQ(child->getParentNode(), parent) << i;
        EXPECT_EQ(child->getPreviousSibling(), i == 0 ? nullptr : children->item(i - 1)) << i;
        EXPECT_EQ(child->getNextSibling(), i + 1 == count ? nullptr : children->item(i + 1)) << i;
    }
    // The two walks follow sibling links instead of indexes. The backward one puts each name in
    // front, so both strings read the same when the links are consistent.
    std::string forward;
    for (InstancePtr<DOM::Node> child = parent->getFirstChild(); child; child = child->getNextSibling())
        forward += (forward.empty() ? "" : ",") + child->getNodeName();
    std::string backward;
    for (InstancePtr<DOM::Node> child = parent->getLastChild(); child; child = child->getPreviousSibling())
        backward = child->getNodeName() + (backward.empty() ? "" : ",") + backward;
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward, namesOf(children));
    return forward;
}

TEST_F(DomTree, ReplacingAndRemovingAtEitherEndAndInTheMiddle)
{
    struct Case
    {
        bool replace;
        int32_t index;
        const char* expected;
    };
    // With five children, index 0 is the front, 2 the middle and 4 the end, each tried once with a
    // replacement and once with a plain removal.
    const Case cases[] = {
        {true, 0, "new,c1,c2,c3,c4"}, {true, 2, "c0,c1,new,c3,c4"}, {true, 4, "c0,c1,c2,c3,new"},
        {false, 0, "c1,c2,c3,c4"},    {false, 2, "c0,c1,c3,c4"},    {false, 4, "c0,c1,c2,c3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.replace ? "replace " : "remove ") + std::to_string(c.index));
        InstancePtr<DOM::Element> parent = element("parent");
        for (int i = 0; i < 5; ++i)
            parent->appendChild(element("c" + std::to_string(i)));
        checkedChildNames(parent); // every sibling looked up once before the change
        const InstancePtr<DOM::Node> old = parent->getChildNodes()->item(c.index);
        const InstancePtr<DOM::Element> replacement = element("new");

        const InstancePtr<DOM::Node> result =
            c.replace ? parent->replaceChild(replacement, old) : parent->removeChild(old);

        EXPECT_EQ(result, old);
        EXPECT_EQ(checkedChildNames(parent), c.expected);
        EXPECT_EQ(old->getParentNode(), nullptr);
        EXPECT_EQ(old->getPreviousSibling(), nullptr);
        EXPECT_EQ(old->getNextSibling(), nullptr);
        // Only the list and the two pointers of the test hold the old child.
        EXPECT_EQ(old->referenceCount(), 2);
        EXPECT_EQ(replacement->getParentNode(), c.replace ? InstancePtr<DOM::Node>(parent) : nullptr);
        // Inserted, the new element is held by the test and by the list, which makes 2; in the
        // removal cases it is never inserted and stays at 1.
        EXPECT_EQ(replacement->referenceCount(), c.replace ? 2 : 1);
    }
}

TEST_F(DomTree, ReplacingByAChildOfAnotherParentMovesIt)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Element> other = element("other");
    for (const char* name : {"x", "y", "z"})
        other->appendChild(element(name));
    InstancePtr<DOM::Node> b = root->getChildNodes()->item(1);
    InstancePtr<DOM::Node> y = other->getChildNodes()->item(1);
    const int32_t countBefore = y->referenceCount();

    // The node y leaves its first parent as part of the replacement, so other closes the gap to
    // "x,z" while y takes the middle place in root.
    EXPECT_EQ(root->replaceChild(y, b), b);

    EXPECT_EQ(y->referenceCount(), countBefore);
    EXPECT_EQ(checkedChildNames(root), "a,y,c");
    EXPECT_EQ(checkedChildNames(other), "x,z");
    EXPECT_EQ(b->getParentNode(), nullptr);
    EXPECT_EQ(childNames(b), "b1");

    // And back: the old child takes its place again, and the one it
    // replaced goes to the front of its first parent.
    EXPECT_EQ(root->replaceChild(b, y), y);
    EXPECT_EQ(y->getParentNode(), nullptr);
    InstancePtr<DOM::Node> x = other->getFirstChild();
    EXPECT_EQ(other->replaceChild(y, x), x);
    EXPECT_EQ(checkedChildNames(root), "a,b,c");
    EXPECT_EQ(checkedChildNames(other), "y,z");
    EXPECT_EQ(y->referenceCount(), countBefore);
}

// Many edits of every kind on one long child list, against a plain list of
// the same nodes: after each one the children, their parents and their
// siblings agree with it.
TEST_F(DomTree, SiblingsStayRightThroughManyEditsOfALongList)
{
    InstancePtr<DOM::Element> parent = element("parent");
    InstancePtr<DOM::Element> elsewhere = element("elsewhere");
    // The model holds the same nodes in the expected order, and others does so for elsewhere. Each
    // step changes tree and vectors in the same way.
    std::vector<InstancePtr<DOM::Node>> model;
    int made = 0;
    // Running numbers keep the names distinct, so equal name lists mean the same nodes in the same
    // order.
    auto fresh = [&] { return InstancePtr<DOM::Node>(element("n" + std::to_string(made++))); };
    for (int i = 0; i < 300; ++i) {
        model.push_back(fresh());
        parent->appendChild(model.back());
    }
    std::vector<InstancePtr<DOM::Node>> others;
    for (int i = 0; i < 20; ++i) {
        others.push_back(fresh());
        elsewhere->appendChild(others.back());
    }

    // The fixed seed repeats the same edits on every run with the same standard library, so a
    // failing step can be reached again.
    std::mt19937 random(20261217);
    auto pick = [&](std::size_t size) {
        // The size must not be 0, or size - 1 would wrap to a huge bound. The model stays well
        // clear of that: each round of six steps leaves it one node longer, from 300 to 400 over
        // the 600 steps.
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const std::size_t at = pick(model.size());
        switch (step % 6) {
        case 0: { // replace by a new node
            InstancePtr<DOM::Node> node = fresh();
            parent->replaceChild(node, model[at]);
            model[at] = node;
            break;
        }
        case 1: { // replace by a node of another parent, which moves here
            // The others vector swings between 20 and 19 nodes, as this step takes one and the
            // next gives one back; the guard keeps pick from ever seeing an empty vector.
            if (others.empty())
                break;
            const std::size_t from = pick(others.size());
            InstancePtr<DOM::Node> node = others[from];
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(from));
            parent->replaceChild(node, model[at]);
            model[at] = node;
            break;
        }
        case 2: // remove, the removed node going to the other parent
            parent->removeChild(model[at]);
            elsewhere->appendChild(model[at]);
            others.push_back(model[at]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 3: { // insert a new node before a child
            InstancePtr<DOM::Node> node = fresh();
            parent->insertBefore(node, model[at]);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), node);
            break;
        }
        case 4: { // a fragment of two in place of a child
            InstancePtr<DOM::DocumentFragment> fragment = document_->createDocumentFragment();
            InstancePtr<DOM::Node> first = fresh();
            InstancePtr<DOM::Node> second = fresh();
            fragment->appendChild(first);
            fragment->appendChild(second);
            parent->replaceChild(fragment, model[at]);
            // One entry becomes two: first takes over the slot and second goes in right behind it,
            // in the fragment's order.
            model[at] = first;
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at) + 1, second);
            break;
        }
        case 5: // move a child to the end
            // A child that is already in the list cannot be appended again, so it is removed
            // first.
            parent->removeChild(model[at]);
            parent->appendChild(model[at]);
            // Pushing before erasing matters: the push does not shift the entry being moved,
            // whereas after the erase its index would name the next node or lie past the end.
            model.push_back(model[at]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        ASSERT_EQ(parent->getChildNodes()->getLength(), static_cast<int32_t>(model.size()));
        // The edited place and a few around it, then, now and then, all of them.
        for (std::size_t i = at > 2 ? at - 2 : 0; i < std::min(model.size(), at + 3); ++i) {
            // For a chosen index of 10 the loop covers 8 to 12, for 1 it covers 0 to 3; the lower
            // bound avoids going below zero in an unsigned type. The checks are fatal because
            // later steps build on this list.
            ASSERT_EQ(parent->getChildNodes()->item(static_cast<int32_t>(i)), model[i]) << i;
            ASSERT_EQ(model[i]->getPreviousSibling(), i == 0 ? nullptr : model[i - 1]) << i;
            ASSERT_EQ(model[i]->getNextSibling(), i + 1 == model.size() ? nullptr : model[i + 1]) << i;
        }
        // True at steps 49, 99 and so on up to 599, twelve times, so the final list gets a full
        // check as well.
        if (step % 50 == 49) {
            std::string expected;
            for (const InstancePtr<DOM::Node>& node : model)
                expected += (expected.empty() ? "" : ",") + node->getNodeName();
            ASSERT_EQ(checkedChildNames(parent), expected);
        }
    }
    std::string elsewhereNames;
    for (const InstancePtr<DOM::Node>& node : others)
        elsewhereNames += (elsewhereNames.empty() ? "" : ",") + node->getNodeName();
    // The other list is compared once, at the end, after a hundred nodes left it and a hundred
    // joined.
    EXPECT_EQ(checkedChildNames(elsewhere), elsewhereNames);
}

TEST_F(DomTree, FailedOperationsReportTheirCodeAndChangeNothing)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Node> b = root->getChildNodes()->item(1);
    InstancePtr<DOM::Node> b1 = b->getFirstChild();
    InstancePtr<DOM::Element> loose = element("loose");
    InstancePtr<DOM::Document> otherDocument = BasicDOMImplementation::instance()->createDocument("", "", "");
    InstancePtr<DOM::Element> foreign = otherDocument->createElement("foreign");

    struct Case
    {
        const char* what;
        // The lambdas capture by reference and run later in the loop, all against one tree. That
        // works because each is expected to be refused; an edit that got through would also upset
        // the checks of the cases after it.
        std::function<void()> operation;
        int32_t code;
    };
    // The order of checks shows in the codes: b1 is no child of root, so replacing it by itself
    // could be NOT_FOUND_ERR, but the test on the new child comes first and gives
    // HIERARCHY_REQUEST_ERR.
    const Case cases[] = {
        {"insertBefore with a reference of another parent", [&] { root->insertBefore(loose, b1); },
         DOM::DOMException::NOT_FOUND_ERR},
        {"replaceChild of a node that is not a child", [&] { root->replaceChild(loose, b1); },
         DOM::DOMException::NOT_FOUND_ERR},
        {"replaceChild of null", [&] { root->replaceChild(loose, nullptr); },
         DOM::DOMException::NOT_FOUND_ERR},
        {"replaceChild of a child by itself", [&] { root->replaceChild(b, b); },
         DOM::DOMException::HIERARCHY_REQUEST_ERR},
        {"replaceChild of a grandchild by itself", [&] { root->replaceChild(b1, b1); },
         DOM::DOMException::HIERARCHY_REQUEST_ERR},
        {"replaceChild of a child by another document's node", [&] { root->replaceChild(foreign, b); },
         DOM::DOMException::WRONG_DOCUMENT_ERR},
        {"removeChild of a grandchild", [&] { root->removeChild(b1); }, DOM::DOMException::NOT_FOUND_ERR},
        {"removeChild of null", [&] { root->removeChild(nullptr); }, DOM::DOMException::NOT_FOUND_ERR},
        {"appendChild of another document's node", [&] { root->appendChild(foreign); },
         DOM::DOMException::WRONG_DOCUMENT_ERR},
        {"insertBefore of another document's node", [&] { root->insertBefore(foreign, b); },
         DOM::DOMException::WRONG_DOCUMENT_ERR},
        {"another document's node into a document", [&] { otherDocument->appendChild(loose); },
         DOM::DOMException::WRONG_DOCUMENT_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(domErrorOf(c.operation), c.code);
        EXPECT_EQ(childNames(root), "a,b,c");
        EXPECT_EQ(b1->getParentNode(), b);
        EXPECT_EQ(loose->getParentNode(), nullptr);
        EXPECT_EQ(foreign->getParentNode(), nullptr);
        EXPECT_FALSE(otherDocument->hasChildNodes());
    }
}

TEST_F(DomTree, RemovedChildHasNoParentOrSiblings)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Node> b = root->getChildNodes()->item(1);
    EXPECT_EQ(b->getPreviousSibling(), root->getFirstChild());
    EXPECT_EQ(b->getNextSibling(), root->getLastChild());
    EXPECT_EQ(root->getFirstChild()->getPreviousSibling(), nullptr);
    EXPECT_EQ(root->getLastChild()->getNextSibling(), nullptr);

    InstancePtr<DOM::Node> removed = root->removeChild(b);
    EXPECT_EQ(removed, b);
    EXPECT_EQ(b->getParentNode(), nullptr);
    EXPECT_EQ(b->getPreviousSibling(), nullptr);
    EXPECT_EQ(b->getNextSibling(), nullptr);
    EXPECT_EQ(childNames(root), "a,c");
    EXPECT_EQ(childNames(b), "b1");
}

TEST_F(DomTree, FragmentHandsOverItsChildrenInOrder)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::DocumentFragment> fragment = document_->createDocumentFragment();
    for (const char* name : {"f1", "f2", "f3"})
        fragment->appendChild(element(name));

    root->insertBefore(fragment, root->getFirstChild());
    EXPECT_EQ(childNames(root), "f1,f2,f3,a,b,c");
    EXPECT_EQ(fragment->getChildNodes()->getLength(), 0);
    EXPECT_EQ(fragment->getParentNode(), nullptr);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(root->getChildNodes()->item(i)->getParentNode(), root);

    root->appendChild(fragment); // now empty
    EXPECT_EQ(childNames(root), "f1,f2,f3,a,b,c");

    // A fragment above the new parent would hold itself.
    InstancePtr<DOM::Element> inner = element("inner");
    // An emptied fragment can be filled again. Here it is the parent of inner, so putting it below
    // inner would close a cycle.
    fragment->appendChild(inner);
    EXPECT_EQ(domErrorOf([&] { inner->appendChild(fragment); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(childNames(fragment), "inner");
}

TEST_F(DomTree, ChildListsAreLiveAndSearchResultsAreNot)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::NodeList> children = root->getChildNodes();
    // The search result is a fixed snapshot, so d, added later, is missing from it, while children
    // is the one live list that getChildNodes returns again on the next call.
    InstancePtr<DOM::NodeList> found = root->getElementsByTagName("*");
    EXPECT_EQ(children, root->getChildNodes());

    root->appendChild(element("d"));
    EXPECT_EQ(namesOf(children), "a,b,c,d");
    EXPECT_EQ(namesOf(found), "a,b,b1,c");

    EXPECT_EQ(children->item(-1), nullptr);
    EXPECT_EQ(children->item(children->getLength()), nullptr);
}

TEST_F(DomTree, ElementSearchIsPreOrderExactAndExcludesTheStart)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Node> b = root->getChildNodes()->item(1);
    b->appendChild(document_->createTextNode("text"));
    b->appendChild(element("a"));
    b->appendChild(element("A"));
    document_->appendChild(document_->createComment("after"));

    // Pre-order visits b before its children and those before c. The star matches elements of any
    // name but skips the text and the comment.
    EXPECT_EQ(namesOf(document_->getElementsByTagName("*")), "root,a,b,b1,a,A,c");
    EXPECT_EQ(namesOf(document_->getElementsByTagName("root")), "root");
    EXPECT_EQ(namesOf(root->getElementsByTagName("root")), "");
    InstancePtr<DOM::NodeList> as = root->getElementsByTagName("a");
    ASSERT_EQ(as->getLength(), 2);
    EXPECT_EQ(as->item(0), root->getFirstChild());
    EXPECT_EQ(as->item(1)->getParentNode(), b);
}

TEST_F(DomTree, LeafNodesHaveNoChildrenAndShareOneEmptyList)
{
    InstancePtr<DOM::Text> text = document_->createTextNode("t");
    InstancePtr<DOM::Comment> comment = document_->createComment("c");
    InstancePtr<DOM::Element> e = element("e");

    EXPECT_EQ(text->getChildNodes()->getLength(), 0);
    EXPECT_EQ(text->getChildNodes()->item(0), nullptr);
    EXPECT_EQ(text->getChildNodes(), comment->getChildNodes());
    EXPECT_FALSE(text->hasChildNodes());
    EXPECT_EQ(text->getFirstChild(), nullptr);
    EXPECT_EQ(text->getAttributes(), nullptr);

    EXPECT_EQ(domErrorOf([&] { text->appendChild(e); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(domErrorOf([&] { text->insertBefore(e, nullptr); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    // The comment is not a child of text either, but the refusal to take children at all decides
    // the code; removal has no such rule and reports the missing child.
    EXPECT_EQ(domErrorOf([&] { text->replaceChild(e, comment); }), DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(domErrorOf([&] { text->removeChild(e); }), DOM::DOMException::NOT_FOUND_ERR);
    EXPECT_EQ(e->getParentNode(), nullptr);
}

TEST_F(DomTree, ChildrenOutlivingTheirParentReportNoParent)
{
    InstancePtr<DOM::Element> parent = element("parent");
    InstancePtr<DOM::Element> kept = element("kept");
    parent->appendChild(kept);
    parent->appendChild(element("listed"));
    InstancePtr<DOM::NodeList> list = parent->getChildNodes();

    // This drops the last reference to the parent, while list keeps the child list and its nodes
    // alive. The back pointers must be cleared, or getParentNode would return a destroyed object.
    parent = nullptr;
    EXPECT_EQ(kept->getParentNode(), nullptr);
    // The node "listed" still stands behind it in the list, yet without a parent the sibling
    // answer is null.
    EXPECT_EQ(kept->getNextSibling(), nullptr);
    ASSERT_EQ(list->getLength(), 2);
    EXPECT_EQ(list->item(1)->getParentNode(), nullptr);

    // A node of the orphaned list can join another parent, and it keeps that
    // parent when the orphaned list goes.
    InstancePtr<DOM::Element> adopter = element("adopter");
    adopter->appendChild(kept);
    // The kept node has a new parent by now, so the end of the old list must not reset its parent
    // pointer.
    list = nullptr;
    EXPECT_EQ(kept->getParentNode(), adopter);
    EXPECT_EQ(childNames(adopter), "kept");
}

TEST_F(DomTree, ParentAssignedItsOwnOnlyChildKeepsTheChildAlive)
{
    InstancePtr<DOM::Node> cursor = element("parent");
    cursor->appendChild(element("child"));
    DOM::Node* child = cursor->getFirstChild().get(); // held by the parent alone

    // The new reference has to be taken before the parent is released; the other order would
    // destroy the child along with its parent and store a dead address.
    cursor.reset(child);
    EXPECT_EQ(cursor->getNodeName(), "child");
    EXPECT_EQ(cursor->getParentNode(), nullptr);
    EXPECT_EQ(cursor->referenceCount(), 1);
}

TEST_F(DomTree, CloneCopiesTheSubtreeOnlyWhenDeep)
{
    InstancePtr<DOM::Element> root = buildRoot();
    root->setAttribute("k", "v");
    root->appendChild(document_->createTextNode("tail"));

    InstancePtr<DOM::Node> shallow = root->cloneNode(false);
    EXPECT_FALSE(shallow->hasChildNodes());
    // Attributes are part of the element itself and come along without the children.
    EXPECT_EQ(shallow.castToElement()->getAttribute("k"), "v");

    InstancePtr<DOM::Node> deep = root->cloneNode(true);
    EXPECT_EQ(deep->getParentNode(), nullptr);
    EXPECT_EQ(deep->getOwnerDocument(), document_);
    EXPECT_EQ(childNames(deep), "a,b,c,#text");
    EXPECT_EQ(deep->getLastChild()->getNodeValue(), "tail");
    InstancePtr<DOM::Node> copiedB = deep->getChildNodes()->item(1);
    EXPECT_NE(copiedB, root->getChildNodes()->item(1));
    EXPECT_EQ(copiedB->getParentNode(), deep);
    EXPECT_EQ(childNames(copiedB), "b1");

    // The copy is independent of the original.
    deep->removeChild(copiedB);
    EXPECT_EQ(childNames(root), "a,b,c,#text");

    InstancePtr<DOM::DocumentFragment> fragment = document_->createDocumentFragment();
    fragment->appendChild(element("f"));
    EXPECT_EQ(childNames(fragment->cloneNode(true)), "f");
    EXPECT_EQ(childNames(fragment->cloneNode(false)), "");
}

// Death tests run the statement in a child process, so a crash there leaves the tree of this
// process untouched. The second argument is a pattern for the error output, so these lines depend
// on the assertions being compiled in and on their wording.
TEST_F(DomTree, NodesThatNeverHaveAParentAssertWhenInsertedAsChildren)
{
    InstancePtr<DOM::Element> root = buildRoot();
    InstancePtr<DOM::Attr> attribute = document_->createAttribute("x");
    EXPECT_DEATH(root->appendChild(attribute), "Assertion failed: false");
    InstancePtr<DOM::Element> loose = element("loose");
    // The loose element is not below the document, so the ancestor check does not apply and the
    // assertion is reached, unlike the refusal for b1 in the first test.
    EXPECT_DEATH(loose->appendChild(document_), "Assertion failed: false");
    EXPECT_DEATH(root->appendChild(nullptr), "Assertion failed: newChildInstancePtr != NULL");
}

} // namespace
