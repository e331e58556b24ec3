#pragma once

#include "Portable/Foundation/Notifier.h"

#include <cstddef>
#include <memory>
#include <string>

// Records the changes made to a document while an action runs and replays a
// recorded set to revert them. The document supplies it; the undo history
// never looks inside a record. A record is an opaque handle, owned by
// whoever holds it and freed only through releaseRecord.
class ModificationMonitor
{
public:
    virtual ~ModificationMonitor() = default;

    // Starts collecting changes. Never called while already collecting.
    virtual void beginMonitoring() = 0;
    // Stops collecting; the record of the changes, or null when nothing changed.
    virtual void* endMonitoring() = 0;
    // Performs the record's changes (which, while monitoring, are collected
    // as their inverse).
    virtual void applyRecord(void* record) = 0;
    virtual void releaseRecord(void* record) = 0;
};

// The undo and redo stacks of one document. Each user action runs between
// beginVerb and endVerb under a verb name that the Edit menu shows.
//
// Thread: GUI thread only. Misuse (nested verbs, ending without a verb, undo
// or redo of an empty stack) is a programming error and asserts.
class UndoHistory
{
public:
    // The monitor is not owned and must outlive the history.
    explicit UndoHistory(ModificationMonitor* monitor);
    // Releases every record of both stacks through the monitor.
    ~UndoHistory();

    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Starts recording an action; verbs do not nest.
    void beginVerb(const std::string& name);
    // Ends the action. When it changed something it becomes the newest undo
    // entry, the redo stack is cleared and the history notifies; otherwise
    // nothing else happens.
    void endVerb();
    // Ends the action and reverts whatever it changed; the stacks stay as
    // they were and nothing is sent.
    void cancelVerb();

    // Reverts the newest undo entry and moves it to the redo stack. False
    // (entry left in place) when reverting recorded nothing. Notifies in
    // both cases.
    bool undo();
    // The mirror image of undo.
    bool redo();

    // The verb of the newest entry; the stack must not be empty.
    std::string undoVerbName() const;
    std::string redoVerbName() const;
    std::size_t undoStackSize() const;
    std::size_t redoStackSize() const;
    // Whether an action is being recorded (between beginVerb and its end).
    bool isVerbOpen() const;

    void clearUndoStack();
    void clearRedoStack();

    // Sends a Notification<UndoHistory> carrying this history.
    void notifyChanged();
    // Not chained by the history; an owner may set its parent.
    ChainingNotifier<Notification<UndoHistory>>& notifier() { return notifier_; }

private:
    struct Implementation;
    std::unique_ptr<Implementation> impl_;
    ChainingNotifier<Notification<UndoHistory>> notifier_;
};
