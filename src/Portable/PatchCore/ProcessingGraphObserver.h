#pragma once

class ProcessingConnection;
class ProcessingNode;

// The one listener of a processing graph's edits: the graph compiler. The
// patch also calls retain and release around a batch of edits, so that the
// observer reacts once at the end. GUI thread.
class ProcessingGraphObserver
{
public:
    virtual ~ProcessingGraphObserver() = default;

    // The graph's sample rate changed (after every contraption was told).
    virtual void sampleRateChanged(double sampleRate) = 0;
    // Open and close a batch of edits; they nest.
    virtual void retain() = 0;
    virtual void release() = 0;
    virtual void nodeAdded(ProcessingNode* node) = 0;
    // Before the node's connections are deleted and the node leaves the graph.
    virtual void nodeRemoving(ProcessingNode* node) = 0;
    // After it left the graph, while the graph still holds its reference.
    virtual void nodeRemoved(ProcessingNode* node) = 0;
    virtual void audioConnectionAdded(ProcessingConnection* connection) = 0;
    // The connection is already unlinked and is deleted after the call.
    virtual void audioConnectionRemoved(ProcessingConnection* connection) = 0;
    virtual void midiConnectionAdded(ProcessingConnection* connection) = 0;
    virtual void midiConnectionRemoved(ProcessingConnection* connection) = 0;
};
