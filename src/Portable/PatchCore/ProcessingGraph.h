#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class ProcessingConnection;
class ProcessingGraphObserver;
class ProcessingNode;
class SignalProcessor;

// The contraptions of a patch and their audio and MIDI connections. The graph
// runs nothing: it keeps the structure and reports every edit to its one
// observer (the graph compiler), which turns it into evaluation schedules.
//
// Thread: the GUI thread. Edits never take the patch lock: the audio thread
// sees them only through a newly compiled schedule.
class ProcessingGraph
{
public:
    ProcessingGraph();
    // Releases the graph's reference to every node (a node still held by a
    // schedule lives on until that schedule goes) and deletes every
    // connection. The observer is not told.
    ~ProcessingGraph();

    ProcessingGraph(const ProcessingGraph&) = delete;
    ProcessingGraph& operator=(const ProcessingGraph&) = delete;

    double sampleRate() const { return sampleRate_; }
    // Sets the rate: nothing when it is the current one; otherwise every
    // contraption's setSampleRate in node order, then the observer's
    // sampleRateChanged.
    void setSampleRate(double sampleRate);

    // Device channels; a schedule has half as many channel pairs.
    int32_t maximumInputChannelCount() const { return maximumInputChannelCount_; }
    int32_t maximumOutputChannelCount() const { return maximumOutputChannelCount_; }

    ProcessingGraphObserver* observer() const { return observer_; }
    // Registers the one observer (not owned); there must be none yet.
    void setObserver(ProcessingGraphObserver* observer);
    // Unregisters it; it must be the registered one.
    void clearObserver(ProcessingGraphObserver* observer);

    // The number of the latest compile; 0 before the first.
    int32_t passCounter() const { return passCounter_; }
    // Starts a compile: increments the counter and returns its new value.
    int32_t beginPass() { return ++passCounter_; }

    const std::vector<ProcessingNode*>& nodes() const { return nodes_; }
    // Nodes whose contraption has no audio outlet and no MIDI outlet.
    const std::vector<ProcessingNode*>& terminalNodes() const { return terminalNodes_; }
    // Nodes whose contraption must run although it has outlets.
    const std::vector<ProcessingNode*>& semiTerminalNodes() const { return semiTerminalNodes_; }
    const std::vector<ProcessingConnection*>& audioConnections() const { return audioConnections_; }
    const std::vector<ProcessingConnection*>& midiConnections() const { return midiConnections_; }

    // Takes the contraption (not null) into a new node, then tells the
    // observer. Returns the node (owned by the graph).
    ProcessingNode* addNode(std::unique_ptr<SignalProcessor> contraption);
    // Removes the contraption's node (it must be in the graph): tells the
    // observer, deletes the node's connections (telling the observer of each),
    // takes the node out of the lists, tells the observer again and releases
    // the graph's reference. The contraption is deleted with the last
    // reference.
    void removeNode(SignalProcessor* contraption);
    // The contraption's node, or null.
    ProcessingNode* findNode(const SignalProcessor* contraption) const;
    // The same search; the caller compares the node's last visited pass with
    // passCounter to tell whether the contraption is in the current schedule.
    ProcessingNode* findNodeForSchedule(const SignalProcessor* contraption) const;

    // Connects an outlet to an inlet (both contraptions in the graph) and
    // tells the observer. Indices and duplicates are the caller's to check.
    // Returns the connection (owned by the graph).
    ProcessingConnection* connectAudio(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                       int32_t toInlet);
    ProcessingConnection* connectMidi(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                      int32_t toInlet);
    // The connection, or null; from must be in the graph.
    ProcessingConnection* findAudioConnection(const SignalProcessor* from, int32_t fromOutlet,
                                              const SignalProcessor* to, int32_t toInlet) const;
    ProcessingConnection* findMidiConnection(const SignalProcessor* from, int32_t fromOutlet,
                                             const SignalProcessor* to, int32_t toInlet) const;
    // Unlinks the connection from the graph and from both nodes, tells the
    // observer and deletes it.
    void removeAudioConnection(ProcessingConnection* connection);
    void removeMidiConnection(ProcessingConnection* connection);

    // Exchange the places of two entries of the lists (indices in range),
    // telling no one: removals move the last entry into the gap, and undo
    // puts a restored entry back where it was, so that the saved order of
    // nodes and connections comes back too.
    void swapNodes(int32_t first, int32_t second);
    void swapAudioConnections(int32_t first, int32_t second);
    void swapMidiConnections(int32_t first, int32_t second);

    // Removes a connection from a list by moving the last one into its place;
    // it must be there.
    static void eraseConnection(std::vector<ProcessingConnection*>& collection,
                                ProcessingConnection* connection);

private:
    ProcessingConnection* connect(std::vector<ProcessingConnection*>& list, bool midi, SignalProcessor* from,
                                  int32_t fromOutlet, SignalProcessor* to, int32_t toInlet);
    void unlinkAudio(ProcessingConnection* connection);
    void unlinkMidi(ProcessingConnection* connection);

    double sampleRate_ = 44100.0;
    int32_t maximumInputChannelCount_ = 256;
    int32_t maximumOutputChannelCount_ = 256;
    ProcessingGraphObserver* observer_ = nullptr;
    int32_t passCounter_ = 0;
    std::vector<ProcessingNode*> nodes_;
    // The node of each contraption in nodes_: every connection made or looked
    // up finds its ends here, which a scan of the nodes made quadratic for a
    // large patch.
    std::unordered_map<const SignalProcessor*, ProcessingNode*> nodeOfContraption_;
    std::vector<ProcessingNode*> terminalNodes_;
    std::vector<ProcessingNode*> semiTerminalNodes_;
    std::vector<ProcessingConnection*> audioConnections_;
    std::vector<ProcessingConnection*> midiConnections_;
};
