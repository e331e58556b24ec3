/*
 * Steps through a node's child elements of one tag name; the constructor makes the first step, and
 * current_ is null once no match is left.
 */
#include "Portable/XML/ChildElementIterator.h"

ChildElementIterator::ChildElementIterator(const InstancePtr<DOM::Node>& node, const char* tagName)
    : tagName_(tagName)
{
    if (node)
        childNodes_ = node->getChildNodes();
    next();
}

void ChildElementIterator::next()
{
    current_ = nullptr;
    if (!childNodes_)
        return;
    const int32_t length = childNodes_->getLength();
    while (index_ < length) {
        // Advanced before the lookup, so the next call resumes behind the match.
        ++index_;
        InstancePtr<DOM::Node> child = childNodes_->item(index_);
        if (child && child->getNodeType() == DOM::Node::ELEMENT_NODE && child->getNodeName() == tagName_) {
            current_ = child.castToElement();
            return;
        }
    }
}
