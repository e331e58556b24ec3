/*
 * Drives UndoHistory against a small in-memory document that doubles as its ModificationMonitor.
 * The document turns the changes made between beginMonitoring and endMonitoring into a heap record
 * of old values, and checks in passing that the monitoring calls pair up and that a record is
 * released once. A table of scripted scenarios goes through runStep and is compared by document
 * text, stack sizes, top names and notification count. Two further tests walk four verbs back and
 * forth and check the assertions for calls made in the wrong state.
 */
#include "Portable/Foundation/UndoHistory.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A document of named integers whose monitor records each change as the
// value it replaced, so that applying a record restores the old values.
class FakeDocument : public ModificationMonitor
{
public:
    using Change = std::pair<std::string, std::optional<int>>;
    struct Record
    {
        std::vector<Change> changes;
    };

    // The old value must be read before the write. applyRecord comes through here too, so an undo
    // applied under monitoring produces the record that can redo it. An empty value removes the
    // key.
    void set(const std::string& key, std::optional<int> value)
    {
        if (monitoring_)
            pending_.push_back({key, value_(key)});
        if (value)
            values_[key] = *value;
        else
            values_.erase(key);
    }

    std::string text() const
    {
        std::ostringstream out;
        for (const auto& [key, value] : values_)
            out << key << "=" << value << " ";
        return out.str();
    }

    void beginMonitoring() override
    {
        EXPECT_FALSE(monitoring_) << "monitoring begun twice";
        monitoring_ = true;
        pending_.clear();
    }

    // Null means that nothing was set since beginMonitoring. Otherwise the caller holds the record
    // until it hands it back to releaseRecord.
    void* endMonitoring() override
    {
        EXPECT_TRUE(monitoring_) << "monitoring ended while idle";
        monitoring_ = false;
        if (pending_.empty())
            return nullptr;
        auto* record = new Record{std::move(pending_)};
        // A moved-from vector has unspecified contents, so it is emptied explicitly.
        pending_.clear();
        live_.insert(record);
        return record;
    }

    void applyRecord(void* record) override
    {
        EXPECT_TRUE(live_.count(record) == 1) << "applying a released record";
        // Nothing reaches set() here, so monitoring around this call ends with a null record.
        if (ignoreApply)
            return;
        const auto& changes = static_cast<Record*>(record)->changes;
        // Newest change first: if a verb sets a=1 and then a=2 in an empty document, the record
        // holds (a, none), (a, 1). Walking backwards sets a=1 and then removes a; walking forwards
        // would leave a=1 behind.
        for (auto change = changes.rbegin(); change != changes.rend(); ++change)
            set(change->first, change->second);
    }

    void releaseRecord(void* record) override
    {
        // The pointer is looked up before it is deleted, so a repeated release becomes a test
        // failure instead of a double delete.
        if (live_.erase(record) != 1) {
            ADD_FAILURE() << "record released twice or never made";
            return;
        }
        delete static_cast<Record*>(record);
    }

    std::size_t liveRecords() const { return live_.size(); }
    bool monitoring() const { return monitoring_; }

    bool ignoreApply = false;

private:
    // Tells an absent key from one holding 0, which is what lets an undo remove a key the verb had
    // added.
    std::optional<int> value_(const std::string& key) const
    {
        const auto found = values_.find(key);
        return found == values_.end() ? std::nullopt : std::optional<int>(found->second);
    }

    std::map<std::string, int> values_;
    bool monitoring_ = false;
    std::vector<Change> pending_;
    // Records handed out by endMonitoring and not yet released; its size shows leaks, its
    // membership shows stale pointers.
    std::set<void*> live_;
};

class NotificationCounter
{
public:
    void changed(const Notification<UndoHistory>& notification)
    {
        ++count;
        subject = notification.subject();
    }
    int count = 0;
    UndoHistory* subject = nullptr;
};

struct Scenario
{
    const char* name;
    // Steps separated by ';': "V verb k=v ..." records a verb setting values
    // ("k=-" removes k), "N verb" a verb that changes nothing, "C verb k=v"
    // a cancelled verb, "U" / "R" undo / redo expecting true, "U!" / "R!"
    // undo / redo whose apply records nothing, expecting false.
    const char* steps;
    // Compared with FakeDocument::text(), hence the sorted keys and the trailing space.
    const char* document;
    const char* undoTop; // "" when the stack is empty
    std::size_t undoSize;
    const char* redoTop;
    std::size_t redoSize;
    int notifications;
};

// In "redo keeps the entries below", three verbs and two undos leave A to undo and C, B to redo;
// the redo brings B back, so the stacks hold 2 and 1, after 3 + 2 + 1 = 6 notifications. The "U!"
// and "R!" rows show that a failed undo or redo still notifies and leaves its entry where it was,
// while cancelled and empty verbs do not notify.
const Scenario kScenarios[] = {
    {"two verbs, one undone", "V Add a=1; V Move a=2; U", "a=1 ", "Add", 1, "Move", 1, 3},
    {"a new verb empties the redo stack", "V Add a=1; V Move a=2; U; V Color b=5", "a=1 b=5 ", "Color", 2, "",
     0, 4},
    {"a verb that changes nothing", "V Add a=1; N Nothing", "a=1 ", "Add", 1, "", 0, 1},
    {"a verb that changes nothing keeps redo", "V Add a=1; U; N Nothing", "", "", 0, "Add", 1, 2},
    {"undo then redo", "V Add a=1; V Move a=2 b=3; U; R", "a=2 b=3 ", "Move", 2, "", 0, 4},
    {"redo keeps the entries below", "V A a=1; V B a=2; V C a=3; U; U; R", "a=2 ", "B", 2, "C", 1, 6},
    {"cancel reverts", "V Add a=1; C Move a=7 b=3", "a=1 ", "Add", 1, "", 0, 1},
    {"cancel of nothing", "C Nothing", "", "", 0, "", 0, 0},
    {"undo that records nothing", "V Add a=1; U!", "a=1 ", "Add", 1, "", 0, 2},
    {"redo that records nothing", "V Add a=1; U; R!", "", "", 0, "Add", 1, 3},
    {"undo down to the start", "V A a=1; V B a=-; U; U", "", "", 0, "A", 2, 4},
};

void runStep(UndoHistory& history, FakeDocument& document, const std::string& step)
{
    std::istringstream words(step);
    std::string op;
    std::string verb;
    words >> op;
    if (op == "U" || op == "R" || op == "U!" || op == "R!") {
        // A lone letter expects success; the added '!' makes the length 2 and switches the
        // document to ignoring the apply.
        const bool expectDone = op.size() == 1;
        document.ignoreApply = !expectDone;
        EXPECT_EQ(op[0] == 'U' ? history.undo() : history.redo(), expectDone) << step;
        document.ignoreApply = false;
        return;
    }
    words >> verb;
    history.beginVerb(verb);
    EXPECT_TRUE(history.isVerbOpen());
    // An "N" step has no assignments, so the verb is opened and ended without a change.
    for (std::string assignment; words >> assignment;) {
        const std::size_t equals = assignment.find('=');
        const std::string value = assignment.substr(equals + 1);
        document.set(assignment.substr(0, equals),
                     value == "-" ? std::nullopt : std::optional<int>(std::stoi(value)));
    }
    if (op == "C")
        history.cancelVerb();
    else
        history.endVerb();
    EXPECT_FALSE(history.isVerbOpen());
}

TEST(UndoHistory, Scenarios)
{
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        // Declared outside the inner block because the history releases its records through the
        // document when it is destroyed, and the count is read after that.
        FakeDocument document;
        NotificationCounter counter;
        {
            UndoHistory history(&document);
            history.notifier().addListener(&counter, &NotificationCounter::changed);

            std::string steps = scenario.steps;
            // For "V Add a=1; U!" the first step spans 0 to 9 and the next starts at 10, with a
            // leading space that the stream extraction skips. The last step has no ';' and ends at
            // the text's size, so start then passes it and the loop stops.
            for (std::size_t start = 0; start < steps.size();) {
                std::size_t end = steps.find(';', start);
                if (end == std::string::npos)
                    end = steps.size();
                runStep(history, document, steps.substr(start, end - start));
                start = end + 1;
            }

            EXPECT_EQ(document.text(), scenario.document);
            EXPECT_EQ(history.undoStackSize(), scenario.undoSize);
            EXPECT_EQ(history.redoStackSize(), scenario.redoSize);
            // The names may be asked for only when the stack has entries, since undoVerbName
            // asserts on an empty one.
            if (scenario.undoSize > 0) {
                EXPECT_EQ(history.undoVerbName(), scenario.undoTop);
            }
            if (scenario.redoSize > 0) {
                EXPECT_EQ(history.redoVerbName(), scenario.redoTop);
            }
            EXPECT_EQ(counter.count, scenario.notifications);
            if (counter.count > 0) {
                EXPECT_EQ(counter.subject, &history);
            }
            // Every record held is one of the stacks' entries.
            EXPECT_EQ(document.liveRecords(), scenario.undoSize + scenario.redoSize);
            EXPECT_FALSE(document.monitoring());
            history.notifier().removeListener(&counter, &NotificationCounter::changed);
        }
        // Destruction released every record exactly once (a second release
        // fails inside the monitor).
        EXPECT_EQ(document.liveRecords(), 0u);
    }
}

TEST(UndoHistory, UndoRedoWalkRestoresEveryState)
{
    FakeDocument document;
    UndoHistory history(&document);
    std::vector<std::string> states = {document.text()};
    for (int i = 1; i <= 4; ++i) {
        history.beginVerb("Step " + std::to_string(i));
        // The keys alternate between k1 and k0, so steps 3 and 4 overwrite earlier values while
        // steps 1 and 2 add keys. states[i] is the text after step i, with states[0] the empty
        // document.
        document.set("k" + std::to_string(i % 2), i);
        history.endVerb();
        states.push_back(document.text());
    }
    for (int i = 4; i >= 1; --i) {
        EXPECT_EQ(history.undoVerbName(), "Step " + std::to_string(i));
        EXPECT_TRUE(history.undo());
        EXPECT_EQ(document.text(), states[static_cast<std::size_t>(i - 1)]);
    }
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(history.redoVerbName(), "Step " + std::to_string(i));
        EXPECT_TRUE(history.redo());
        EXPECT_EQ(document.text(), states[static_cast<std::size_t>(i)]);
    }
    // After the redos all four entries are back on the undo stack, so clearing that stack alone
    // must release every record.
    history.clearUndoStack();
    EXPECT_EQ(history.undoStackSize(), 0u);
    EXPECT_EQ(document.liveRecords(), 0u);
}

TEST(UndoHistoryDeathTest, MisuseAsserts)
{
    FakeDocument document;
    UndoHistory history(&document);
    // EXPECT_DEATH runs its statement in a child process, so the history here stays usable and its
    // stacks stay empty for the following checks.
    EXPECT_DEATH(history.endVerb(), "Assertion failed: currentVerb_ != 0");
    EXPECT_DEATH(history.cancelVerb(), "Assertion failed: currentVerb_ != 0");
    EXPECT_DEATH(history.undo(), "Assertion failed: undoStack_.size\\(\\) > 0");
    EXPECT_DEATH(history.redo(), "Assertion failed: redoStack_.size\\(\\) > 0");
    EXPECT_DEATH(history.undoVerbName(), "Assertion failed: undoStack_.size\\(\\) > 0");
    // Opened in this process, not in a death test, so that the nested beginVerb meets an open
    // verb; it is still open afterwards and gets ended below.
    history.beginVerb("Outer");
    EXPECT_DEATH(history.beginVerb("Inner"), "Assertion failed: currentVerb_ == 0");
    history.endVerb();
}

} // namespace
