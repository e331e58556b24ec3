/*
 * Keeps the nodes and connections of a patch in step across several lists: the graph's own, those
 * inside each node, and a map from contraption to node. Adding puts an entry into all its lists
 * before the observer hears of it; removing a connection unlinks it everywhere, tells the observer
 * and only then deletes it. Removing a node first removes its connections by the same path. Nodes
 * are reference counted, so they are released here, not deleted, while connections are deleted
 * outright.
 */
#include "Portable/PatchCore/ProcessingGraph.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraphObserver.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/SignalProcessor.h"

#include <algorithm>

namespace {

// Both counts must be zero: a contraption with a MIDI outlet alone is not terminal. Whether
// anything is connected plays no part.
bool isTerminal(const SignalProcessor* contraption)
{
    return contraption->audioOutletCount() == 0 && contraption->midiOutletCount() == 0;
}

// Searches one node's outputs rather than the whole graph. If the same connection was made twice,
// the one nearer the front of the list is returned.
ProcessingConnection* findConnection(const std::vector<ProcessingConnection*>& outputs, int32_t fromOutlet,
                                     const SignalProcessor* to, int32_t toInlet)
{
    for (ProcessingConnection* connection : outputs)
        if (connection->fromOutlet() == fromOutlet && connection->toContraption() == to &&
            connection->toInlet() == toInlet)
            return connection;
    return nullptr;
}

} // namespace

ProcessingGraph::ProcessingGraph() = default;

ProcessingGraph::~ProcessingGraph()
{
    for (ProcessingConnection* connection : audioConnections_)
        delete connection;
    for (ProcessingConnection* connection : midiConnections_)
        delete connection;
    // A released node may live on in a schedule, so its lists are emptied first: they still point
    // at the connections deleted above.
    for (ProcessingNode* node : nodes_) {
        node->audioInputs().clear();
        node->audioOutputs().clear();
        node->midiInputs().clear();
        node->midiOutputs().clear();
        node->release();
    }
}

void ProcessingGraph::setSampleRate(double sampleRate)
{
    if (sampleRate == sampleRate_)
        return;
    // Stored before anyone is told, so that a contraption or observer asking the graph during the
    // calls gets the new rate.
    sampleRate_ = sampleRate;
    for (ProcessingNode* node : nodes_)
        node->contraption()->setSampleRate(sampleRate);
    if (observer_ != nullptr)
        observer_->sampleRateChanged(sampleRate);
}

void ProcessingGraph::setObserver(ProcessingGraphObserver* observer)
{
    // Replacing an observer takes clearObserver first, even when the new one is the same object.
    VL_ASSERT_MSG(observer_ == nullptr, "observer_ == 0");
    observer_ = observer;
}

void ProcessingGraph::clearObserver(ProcessingGraphObserver* observer)
{
    VL_ASSERT_MSG(observer_ == observer, "observer_ == observer");
    observer_ = nullptr;
}

ProcessingNode* ProcessingGraph::addNode(std::unique_ptr<SignalProcessor> contraption)
{
    // A new node's pass is one that no compile ever equals or directly
    // follows, so it counts as neither scheduled nor run last time.
    auto* node = new ProcessingNode(std::move(contraption), passCounter_ - 2);
    // With the counter at 5 the node gets pass 3, while the next compile is 6 and looks back to 5.
    // All the lists below are filled before nodeAdded, so the observer can already find the node.
    nodes_.push_back(node);
    nodeOfContraption_.emplace(node->contraption(), node);
    if (isTerminal(node->contraption()))
        terminalNodes_.push_back(node);
    // Independent of the test above. removeNode asks both questions again and asserts that it
    // finds the node, so a contraption's answers must not change while it is in the graph.
    if (node->contraption()->isSemiTerminal())
        semiTerminalNodes_.push_back(node);
    if (observer_ != nullptr)
        observer_->nodeAdded(node);
    return node;
}

void ProcessingGraph::removeNode(SignalProcessor* contraption)
{
    ProcessingNode* node = findNode(contraption);
    VL_ASSERT_MSG(node != nullptr, "nodeIterator != nodes_.end()");

    // Told while the node is still fully connected and listed.
    if (observer_ != nullptr)
        observer_->nodeRemoving(node);

    // Unlinking a connection takes it out of both its nodes' lists, so a
    // connection from the node to itself goes once.
    while (!node->audioInputs().empty())
        removeAudioConnection(node->audioInputs().back());
    // The list is read afresh each time round because the removal itself shortens it; iterators
    // into it would not survive.
    while (!node->audioOutputs().empty())
        removeAudioConnection(node->audioOutputs().back());
    while (!node->midiInputs().empty())
        removeMidiConnection(node->midiInputs().back());
    while (!node->midiOutputs().empty())
        removeMidiConnection(node->midiOutputs().back());

    // The observer may have compiled meanwhile; look the node up again, from
    // the end, where clearing a patch takes its nodes from.
    const auto nodeIterator = std::find(nodes_.rbegin(), nodes_.rend(), node);
    VL_ASSERT(nodeIterator != nodes_.rend());
    *nodeIterator = nodes_.back();
    // The last node has moved into the gap: removing B from A, B, C, D leaves A, D, C. The two
    // lists below close the gap instead and keep their order.
    nodes_.pop_back();
    nodeOfContraption_.erase(contraption);

    if (isTerminal(contraption)) {
        auto i = std::find(terminalNodes_.begin(), terminalNodes_.end(), node);
        VL_ASSERT_MSG(i != terminalNodes_.end(), "i != terminalNodes_.end()");
        terminalNodes_.erase(i);
    }
    if (contraption->isSemiTerminal()) {
        auto i = std::find(semiTerminalNodes_.begin(), semiTerminalNodes_.end(), node);
        VL_ASSERT_MSG(i != semiTerminalNodes_.end(), "i != semiTerminalNodes_.end()");
        semiTerminalNodes_.erase(i);
    }

    if (observer_ != nullptr)
        observer_->nodeRemoved(node);
    // Must come last: the tests above and the observer still use the contraption, which may be
    // deleted here.
    node->release();
}

ProcessingNode* ProcessingGraph::findNode(const SignalProcessor* contraption) const
{
    const auto found = nodeOfContraption_.find(contraption);
    return found == nodeOfContraption_.end() ? nullptr : found->second;
}

ProcessingNode* ProcessingGraph::findNodeForSchedule(const SignalProcessor* contraption) const
{
    return findNode(contraption);
}

// The list and the midi flag must name the same kind, since the unlink functions look for the
// connection in the three lists of one kind. A node connected to itself gets the connection in
// both its outputs and its inputs.
ProcessingConnection* ProcessingGraph::connect(std::vector<ProcessingConnection*>& list, bool midi,
                                               SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                               int32_t toInlet)
{
    ProcessingNode* fromNode = findNode(from);
    VL_ASSERT_MSG(fromNode, "fromNode");
    ProcessingNode* toNode = findNode(to);
    VL_ASSERT_MSG(toNode, "toNode");
    auto* connection = new ProcessingConnection(fromNode, fromOutlet, toNode, toInlet);
    list.push_back(connection);
    (midi ? fromNode->midiOutputs() : fromNode->audioOutputs()).push_back(connection);
    (midi ? toNode->midiInputs() : toNode->audioInputs()).push_back(connection);
    return connection;
}

ProcessingConnection* ProcessingGraph::connectAudio(SignalProcessor* from, int32_t fromOutlet,
                                                    SignalProcessor* to, int32_t toInlet)
{
    ProcessingConnection* connection = connect(audioConnections_, false, from, fromOutlet, to, toInlet);
    if (observer_ != nullptr)
        observer_->audioConnectionAdded(connection);
    return connection;
}

ProcessingConnection* ProcessingGraph::connectMidi(SignalProcessor* from, int32_t fromOutlet,
                                                   SignalProcessor* to, int32_t toInlet)
{
    ProcessingConnection* connection = connect(midiConnections_, true, from, fromOutlet, to, toInlet);
    if (observer_ != nullptr)
        observer_->midiConnectionAdded(connection);
    return connection;
}

// Only from needs a node; to is merely compared, so a contraption outside the graph gives null.
ProcessingConnection* ProcessingGraph::findAudioConnection(const SignalProcessor* from, int32_t fromOutlet,
                                                           const SignalProcessor* to, int32_t toInlet) const
{
    ProcessingNode* fromProcessingNode = findNode(from);
    VL_ASSERT_MSG(fromProcessingNode, "fromProcessingNode");
    return findConnection(fromProcessingNode->audioOutputs(), fromOutlet, to, toInlet);
}

ProcessingConnection* ProcessingGraph::findMidiConnection(const SignalProcessor* from, int32_t fromOutlet,
                                                          const SignalProcessor* to, int32_t toInlet) const
{
    ProcessingNode* fromProcessingNode = findNode(from);
    VL_ASSERT_MSG(fromProcessingNode, "fromProcessingNode");
    return findConnection(fromProcessingNode->midiOutputs(), fromOutlet, to, toInlet);
}

// Undoes the three insertions of connect. The connection must still be alive, as it is asked for
// its two nodes.
void ProcessingGraph::unlinkAudio(ProcessingConnection* connection)
{
    eraseConnection(audioConnections_, connection);
    ProcessingNode::eraseConnection(connection->fromNode()->audioOutputs(), connection);
    ProcessingNode::eraseConnection(connection->toNode()->audioInputs(), connection);
}

void ProcessingGraph::unlinkMidi(ProcessingConnection* connection)
{
    eraseConnection(midiConnections_, connection);
    ProcessingNode::eraseConnection(connection->fromNode()->midiOutputs(), connection);
    ProcessingNode::eraseConnection(connection->toNode()->midiInputs(), connection);
}

// During the call the observer sees a connection that is in no list but still readable; the
// pointer is dead once this returns.
void ProcessingGraph::removeAudioConnection(ProcessingConnection* connection)
{
    unlinkAudio(connection);
    if (observer_ != nullptr)
        observer_->audioConnectionRemoved(connection);
    delete connection;
}

void ProcessingGraph::removeMidiConnection(ProcessingConnection* connection)
{
    unlinkMidi(connection);
    if (observer_ != nullptr)
        observer_->midiConnectionRemoved(connection);
    delete connection;
}

void ProcessingGraph::eraseConnection(std::vector<ProcessingConnection*>& collection,
                                      ProcessingConnection* connection)
{
    ProcessingNode::eraseConnection(collection, connection);
}

// The map and the other lists hold pointers, not indices, so nothing else needs updating. If B was
// removed from A, B, C, D and added again, the order is A, D, C, B, and swapping 1 and 3 restores
// it.
void ProcessingGraph::swapNodes(int32_t first, int32_t second)
{
    VL_ASSERT(first >= 0 && first < static_cast<int32_t>(nodes_.size()));
    VL_ASSERT(second >= 0 && second < static_cast<int32_t>(nodes_.size()));
    std::swap(nodes_[first], nodes_[second]);
}

// Reorders the graph's list only; the input and output lists of the nodes keep their own order.
void ProcessingGraph::swapAudioConnections(int32_t first, int32_t second)
{
    VL_ASSERT(first >= 0 && first < static_cast<int32_t>(audioConnections_.size()));
    VL_ASSERT(second >= 0 && second < static_cast<int32_t>(audioConnections_.size()));
    std::swap(audioConnections_[first], audioConnections_[second]);
}

// The indices count within the MIDI list alone, separately from the audio one.
void ProcessingGraph::swapMidiConnections(int32_t first, int32_t second)
{
    VL_ASSERT(first >= 0 && first < static_cast<int32_t>(midiConnections_.size()));
    VL_ASSERT(second >= 0 && second < static_cast<int32_t>(midiConnections_.size()));
    std::swap(midiConnections_[first], midiConnections_[second]);
}
