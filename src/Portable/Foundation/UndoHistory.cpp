/*
 * Turns the change records a monitor hands out into undo and redo. A verb brackets one monitoring
 * session, and its record goes on the undo stack; undoing applies that record under a session of
 * its own, whose record, the inverse, becomes the redo entry, so one routine serves both
 * directions. After undoing C of A, B, C the stacks are A, B and C; after undoing B as well they
 * are A and C, B, so redo takes B first. Each entry owns its record until that is handed back to
 * the monitor.
 */
#include "Portable/Foundation/UndoHistory.h"

#include "Portable/Foundation/Assert.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

struct Entry
{
    std::string verb;
    void* record;
};

} // namespace

struct UndoHistory::Implementation
{
    ModificationMonitor* monitor_;
    std::vector<Entry> undoStack_; // oldest first
    std::vector<Entry> redoStack_; // oldest first
    std::optional<std::string> currentVerb_;

    // Frees the records newest first. Each entry leaves the stack before its record is released,
    // so the stack never holds a freed handle.
    void clear(std::vector<Entry>& stack)
    {
        while (!stack.empty()) {
            void* record = stack.back().record;
            stack.pop_back();
            monitor_->releaseRecord(record);
        }
    }

    // Applies the top entry of from and, when that recorded an inverse,
    // moves the entry with the inverse onto to.
    bool replayTop(std::vector<Entry>& from, std::vector<Entry>& to)
    {
        monitor_->beginMonitoring();
        monitor_->applyRecord(from.back().record);
        void* inverse = monitor_->endMonitoring();
        // Without an inverse the step could not be replayed the other way, so the entry and its
        // record stay on from, and to is untouched.
        if (inverse == nullptr)
            return false;
        Entry applied = std::move(from.back());
        from.pop_back();
        to.push_back(Entry{std::move(applied.verb), inverse});
        monitor_->releaseRecord(applied.record);
        return true;
    }
};

UndoHistory::UndoHistory(ModificationMonitor* monitor)
    : impl_(std::make_unique<Implementation>(Implementation{monitor, {}, {}, std::nullopt}))
{
}

UndoHistory::~UndoHistory()
{
    impl_->clear(impl_->undoStack_);
    impl_->clear(impl_->redoStack_);
}

void UndoHistory::beginVerb(const std::string& name)
{
    VL_ASSERT_MSG(!impl_->currentVerb_, "currentVerb_ == 0");
    impl_->currentVerb_ = name;
    impl_->monitor_->beginMonitoring();
}

void UndoHistory::endVerb()
{
    VL_ASSERT_MSG(impl_->currentVerb_, "currentVerb_ != 0");
    void* record = impl_->monitor_->endMonitoring();
    std::string verb = std::move(*impl_->currentVerb_);
    // Moving the string out leaves the optional engaged, so it takes this reset for isVerbOpen to
    // turn false.
    impl_->currentVerb_.reset();
    if (record == nullptr)
        return;
    // The redo records belong to a state this verb has just left; a verb that changed nothing
    // returned above and keeps them.
    clearRedoStack();
    impl_->undoStack_.push_back(Entry{std::move(verb), record});
    notifyChanged();
}

void UndoHistory::cancelVerb()
{
    VL_ASSERT_MSG(impl_->currentVerb_, "currentVerb_ != 0");
    ModificationMonitor* monitor = impl_->monitor_;
    void* record = monitor->endMonitoring();
    impl_->currentVerb_.reset();
    if (record == nullptr)
        return;
    // The revert is monitored like any replay, but its inverse is released unused, since a
    // cancelled verb offers no redo.
    monitor->beginMonitoring();
    monitor->applyRecord(record);
    void* revertRecord = monitor->endMonitoring();
    monitor->releaseRecord(record);
    if (revertRecord != nullptr)
        monitor->releaseRecord(revertRecord);
}

bool UndoHistory::undo()
{
    VL_ASSERT_MSG(!impl_->undoStack_.empty(), "undoStack_.size() > 0");
    const bool done = impl_->replayTop(impl_->undoStack_, impl_->redoStack_);
    notifyChanged();
    return done;
}

bool UndoHistory::redo()
{
    VL_ASSERT_MSG(!impl_->redoStack_.empty(), "redoStack_.size() > 0");
    const bool done = impl_->replayTop(impl_->redoStack_, impl_->undoStack_);
    notifyChanged();
    return done;
}

std::string UndoHistory::undoVerbName() const
{
    VL_ASSERT_MSG(!impl_->undoStack_.empty(), "undoStack_.size() > 0");
    return impl_->undoStack_.back().verb;
}

std::string UndoHistory::redoVerbName() const
{
    VL_ASSERT_MSG(!impl_->redoStack_.empty(), "redoStack_.size() > 0");
    return impl_->redoStack_.back().verb;
}

std::size_t UndoHistory::undoStackSize() const
{
    return impl_->undoStack_.size();
}

std::size_t UndoHistory::redoStackSize() const
{
    return impl_->redoStack_.size();
}

bool UndoHistory::isVerbOpen() const
{
    return impl_->currentVerb_.has_value();
}

void UndoHistory::clearUndoStack()
{
    impl_->clear(impl_->undoStack_);
}

void UndoHistory::clearRedoStack()
{
    impl_->clear(impl_->redoStack_);
}

void UndoHistory::notifyChanged()
{
    const Notification<UndoHistory> notification(this);
    notifier_.notify(notification);
}
