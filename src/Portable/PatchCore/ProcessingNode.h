#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class EvaluationOperation;
class ProcessingConnection;
class SignalProcessor;

// One contraption in the processing graph, with its connections and what the
// graph compiler notes about it while it compiles. The node owns the
// contraption and is reference counted: the graph holds one reference while
// the contraption is in the patch and every compiled operation of it holds
// another, so a contraption that leaves the patch lives on until the last
// schedule that runs it is deleted.
//
// Thread: the GUI thread, except lastRunPass and setLastRunPass, which belong
// to the thread that runs schedules (the audio thread, or the GUI thread while
// it exports).
class ProcessingNode
{
public:
    // No schedule has run the node yet.
    static constexpr int32_t neverRun = std::numeric_limits<int32_t>::min();

    // Takes the contraption (not null). The count starts at 1.
    ProcessingNode(std::unique_ptr<SignalProcessor> contraption, int32_t lastVisitedPass);

    ProcessingNode(const ProcessingNode&) = delete;
    ProcessingNode& operator=(const ProcessingNode&) = delete;

    void retain() { ++referenceCount_; }
    // Deletes the node and its contraption when the count reaches 0.
    void release();
    int32_t referenceCount() const { return referenceCount_; }

    SignalProcessor* contraption() const { return contraption_.get(); }

    // The number of the last compile that scheduled the node.
    int32_t lastVisitedPass() const { return lastVisitedPass_; }
    void setLastVisitedPass(int32_t pass) { lastVisitedPass_ = pass; }

    bool isCurrentlyBeingTraversed() const { return isCurrentlyBeingTraversed_; }
    void setCurrentlyBeingTraversed(bool traversed) { isCurrentlyBeingTraversed_ = traversed; }

    // The operation built for the node in the compile that visited it last;
    // meaningful only while lastVisitedPass is that compile's number.
    EvaluationOperation* currentOperation() const { return currentOperation_; }
    void setCurrentOperation(EvaluationOperation* operation) { currentOperation_ = operation; }

    std::vector<ProcessingConnection*>& audioInputs() { return audioInputs_; }
    std::vector<ProcessingConnection*>& audioOutputs() { return audioOutputs_; }
    std::vector<ProcessingConnection*>& midiInputs() { return midiInputs_; }
    std::vector<ProcessingConnection*>& midiOutputs() { return midiOutputs_; }

    // The compile number of the last schedule that ran with this node, or
    // neverRun. Lets a schedule tell, at its first run, which contraptions
    // the previously running schedule did not have.
    int32_t lastRunPass() const { return lastRunPass_; }
    void setLastRunPass(int32_t pass) { lastRunPass_ = pass; }

    // Removes a connection from a list by moving the last one into its place;
    // it must be there.
    static void eraseConnection(std::vector<ProcessingConnection*>& collection,
                                ProcessingConnection* connection);

private:
    ~ProcessingNode();

    int32_t referenceCount_ = 1;
    std::unique_ptr<SignalProcessor> contraption_;
    int32_t lastVisitedPass_;
    bool isCurrentlyBeingTraversed_ = false;
    EvaluationOperation* currentOperation_ = nullptr;
    std::vector<ProcessingConnection*> audioInputs_;
    std::vector<ProcessingConnection*> audioOutputs_;
    std::vector<ProcessingConnection*> midiInputs_;
    std::vector<ProcessingConnection*> midiOutputs_;
    int32_t lastRunPass_ = neverRun;
};
