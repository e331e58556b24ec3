/*
 * Builds connections and nodes, deletes a node when its last reference is given back, and takes
 * connections out of lists whose order is not kept.
 */
#include "Portable/PatchCore/ProcessingNode.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/SignalProcessor.h"

#include <algorithm>

// Both nodes must be non-null, as their contraptions are read here. The connection retains
// neither.
ProcessingConnection::ProcessingConnection(ProcessingNode* fromNode, int32_t fromOutlet,
                                           ProcessingNode* toNode, int32_t toInlet)
    : fromNode_(fromNode), toNode_(toNode), fromContraption_(fromNode->contraption()),
      toContraption_(toNode->contraption()), fromOutlet_(fromOutlet), toInlet_(toInlet)
{
}

ProcessingNode::ProcessingNode(std::unique_ptr<SignalProcessor> contraption, int32_t lastVisitedPass)
    : contraption_(std::move(contraption)), lastVisitedPass_(lastVisitedPass)
{
    VL_ASSERT(contraption_ != nullptr);
}

// Defined here, where SignalProcessor is a complete type, as the unique_ptr needs to delete it.
ProcessingNode::~ProcessingNode() = default;

void ProcessingNode::release()
{
    VL_ASSERT(referenceCount_ > 0);
    if (--referenceCount_ == 0)
        delete this;
}

void ProcessingNode::eraseConnection(std::vector<ProcessingConnection*>& collection,
                                     ProcessingConnection* connection)
{
    // From the end: clearing a patch removes its connections from the end of
    // the graph's list, which a search from the start made quadratic.
    const auto i = std::find(collection.rbegin(), collection.rend(), connection);
    VL_ASSERT_MSG(i != collection.rend(), "i != collection.end()");
    *i = collection.back();
    // Removing b from {a, b, c, d} leaves {a, d, c}.
    collection.pop_back();
}
