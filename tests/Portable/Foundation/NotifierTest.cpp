/*
 * Checks how notifiers call their listeners, above all when a callback changes the list being
 * walked. Listeners write their names to a shared log, so one comparison shows both who was called
 * and in what order. The fixture's send clears that log, runs one walk and returns the result; an
 * action stored in a listener adds, removes, notifies again or throws from inside the walk. Later
 * tests cover notifiers linked to parents, and notifications that are plain values.
 */
#include "Portable/Foundation/Notifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Subject
{
};

struct ValueNotification : Notification<Subject>
{
    ValueNotification(Subject* subject, int value) : Notification<Subject>(subject), value(value) {}
    int value;
};

using Log = std::vector<std::string>;

// Logs "<name>" on every call and then runs its action, through which a test
// changes the notifier from inside a walk.
struct Listener
{
    Listener(Log& log, std::string name) : log(log), name(std::move(name)) {}

    void onNotification(ValueNotification const& notification)
    {
        log.push_back(name);
        lastSubject = notification.subject();
        lastValue = notification.value;
        if (action)
            action();
    }
    void onOther(ValueNotification const&) { log.push_back(name + "/other"); }

    Log& log;
    std::string name;
    std::function<void()> action;
    Subject* lastSubject = nullptr;
    int lastValue = 0;
};

// Public so that the case table's actions can reach it.
class NotifierTest : public ::testing::Test
{
public:
    void add(Listener& listener) { notifier.addListener(&listener, &Listener::onNotification); }
    void remove(Listener& listener) { notifier.removeListener(&listener, &Listener::onNotification); }
    // Starts each walk with an empty log. Actions that notify from inside a callback call the
    // notifier directly, because going through send would wipe what the outer walk has logged.
    Log send(int value = 1)
    {
        log.clear();
        notifier.notify(ValueNotification(&subject, value));
        return log;
    }

    Subject subject;
    Log log;
    NonChainingNotifier<ValueNotification> notifier;
    Listener a{log, "a"}, b{log, "b"}, c{log, "c"}, d{log, "d"};
};

TEST_F(NotifierTest, CallsListenersInRegistrationOrderWithTheNotification)
{
    EXPECT_EQ(send(), Log{});
    add(b);
    add(a);
    add(c);
    EXPECT_EQ(send(42), (Log{"b", "a", "c"}));
    EXPECT_EQ(a.lastSubject, &subject);
    EXPECT_EQ(a.lastValue, 42);
}

TEST_F(NotifierTest, DuplicatesAreCalledTwiceAndRemovedOneAtATime)
{
    add(a);
    add(b);
    add(a);
    EXPECT_EQ(send(), (Log{"a", "b", "a"}));

    // Removal takes out one registration, the earliest that matches: a, b, a becomes b, a.
    remove(a);
    EXPECT_EQ(send(), (Log{"b", "a"}));

    // Pairs that were never registered: another object, another callback.
    remove(c);
    // A registration is matched by object and callback together, so b under another callback
    // removes nothing.
    notifier.removeListener(&b, &Listener::onOther);
    EXPECT_EQ(send(), (Log{"b", "a"}));

    remove(a);
    remove(b);
    // The second removal finds nothing left and must have no effect.
    remove(b);
    EXPECT_EQ(send(), Log{});
}

TEST_F(NotifierTest, DistinguishesCallbacksOfOneListener)
{
    notifier.addListener(&a, &Listener::onOther);
    add(a);
    EXPECT_EQ(send(), (Log{"a/other", "a"}));
    notifier.removeListener(&a, &Listener::onOther);
    EXPECT_EQ(send(), (Log{"a"}));
}

TEST_F(NotifierTest, ListenerRemovingItselfIsCalledOnceAndTheNextStillRuns)
{
    add(a);
    add(b);
    add(c);
    // The removal happens while b is being called, so the entries behind it move up; c must
    // neither be skipped nor called twice.
    b.action = [&] { remove(b); };
    EXPECT_EQ(send(), (Log{"a", "b", "c"}));
    EXPECT_EQ(send(), (Log{"a", "c"}));
}

TEST_F(NotifierTest, RemovalsDuringAWalk)
{
    struct Case
    {
        const char* what;
        std::function<void(NotifierTest&)> action; // run by b's callback
        // What the walk logs while the action changes the list. A listener removed before its turn
        // is missing already here, while one removed after its call still shows and is missing
        // from secondWalk.
        Log firstWalk;
        Log secondWalk;
    };
    const std::vector<Case> cases = {
        {"next listener", [](NotifierTest& t) { t.remove(t.c); }, {"a", "b", "d"}, {"a", "b", "d"}},
        {"later listener", [](NotifierTest& t) { t.remove(t.d); }, {"a", "b", "c"}, {"a", "b", "c"}},
        {"earlier listener", [](NotifierTest& t) { t.remove(t.a); }, {"a", "b", "c", "d"}, {"b", "c", "d"}},
        {"itself and the next",
         [](NotifierTest& t) {
             t.remove(t.b);
             t.remove(t.c);
         },
         {"a", "b", "d"},
         {"a", "d"}},
        {"every listener",
         [](NotifierTest& t) {
             for (Listener* l : {&t.a, &t.b, &t.c, &t.d})
                 t.remove(*l);
         },
         {"a", "b"},
         {}},
    };
    for (Case const& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Fresh registrations for each case; removing absent pairs is harmless.
        for (Listener* l : {&a, &b, &c, &d}) {
            remove(*l);
            l->action = nullptr;
        }
        for (Listener* l : {&a, &b, &c, &d})
            add(*l);
        // Lets the action run in the first walk only, so the second walk shows the list as the
        // first one left it.
        bool done = false;
        b.action = [&] {
            if (!done) {
                done = true;
                testCase.action(*this);
            }
        };
        EXPECT_EQ(send(), testCase.firstWalk);
        EXPECT_EQ(send(), testCase.secondWalk);
    }
}

TEST_F(NotifierTest, ListenerAddedDuringAWalkIsCalledInThatWalk)
{
    add(a);
    add(b);
    int aCalls = 0, cCalls = 0;
    // The counters limit each addition to the first call. Without them the second walk would
    // register c and d again and log them more than once.
    a.action = [&] {
        if (aCalls++ == 0)
            add(c);
    };
    c.action = [&] {
        if (cCalls++ == 0)
            add(d);
    };
    EXPECT_EQ(send(), (Log{"a", "b", "c", "d"}));
    EXPECT_EQ(send(), (Log{"a", "b", "c", "d"}));
}

TEST_F(NotifierTest, NestedWalksKeepTheirOwnPlace)
{
    add(a);
    add(b);
    add(c);
    // a notifies again from inside its callback; in the inner walk b removes
    // itself. The outer walk must neither call b again nor lose its place.
    int aCalls = 0;
    a.action = [&] {
        if (aCalls++ > 0)
            return;
        b.action = [&] { remove(b); };
        // The inner walk logs a, b, c, with b leaving the list during its call. The outer walk
        // then goes on from a straight to c, which gives a, a, b, c, c in all.
        notifier.notify(ValueNotification(&subject, 2));
    };
    EXPECT_EQ(send(), (Log{"a", "a", "b", "c", "c"}));
    EXPECT_EQ(send(), (Log{"a", "c"}));
}

TEST_F(NotifierTest, ListenerRemovedWhileTwoWalksStandOnIt)
{
    add(a);
    add(b);
    int depth = 0;
    // The inner walk reaches a while the outer one is still inside a's call.
    a.action = [&] {
        // At depth 1 a starts the inner walk, and at depth 2 it removes itself while both walks
        // are on its entry. Each walk must then go on to b, so the log reads a, a, b, b.
        if (++depth == 1)
            notifier.notify(ValueNotification(&subject, 2));
        else
            remove(a);
        --depth;
    };
    EXPECT_EQ(send(), (Log{"a", "a", "b", "b"}));
    EXPECT_EQ(send(), (Log{"b"}));
    remove(b);
    EXPECT_EQ(send(), Log{});
}

TEST_F(NotifierTest, ThrowingListenerLeavesTheListConsistent)
{
    add(a);
    add(b);
    a.action = [&] {
        // The removal comes before the throw, so the exception leaves the walk with a change just
        // made to the list. The next send must find a gone and still reach b.
        remove(a);
        throw std::runtime_error("listener failed");
    };
    EXPECT_THROW(send(), std::runtime_error);
    EXPECT_EQ(send(), (Log{"b"}));
}

TEST(ChainingNotifier, DeliversToChildThenEachParentInTurn)
{
    Subject subject;
    Log log;
    ChainingNotifier<ValueNotification> grandparent, parent, child;
    // The links decide the path: each notifier calls its own listeners first and then hands the
    // notification to parent_.
    child.parent_ = &parent;
    parent.parent_ = &grandparent;
    Listener p1(log, "p1"), p2(log, "p2"), g1(log, "g1"), c1(log, "c1"), c2(log, "c2");
    grandparent.addListener(&g1, &Listener::onNotification);
    parent.addListener(&p1, &Listener::onNotification);
    parent.addListener(&p2, &Listener::onNotification);

    // A child without listeners still forwards.
    child.notify(ValueNotification(&subject, 7));
    EXPECT_EQ(log, (Log{"p1", "p2", "g1"}));
    EXPECT_EQ(g1.lastValue, 7);

    child.addListener(&c2, &Listener::onNotification);
    child.addListener(&c1, &Listener::onNotification);
    log.clear();
    child.notify(ValueNotification(&subject, 8));
    EXPECT_EQ(log, (Log{"c2", "c1", "p1", "p2", "g1"}));

    // Notifying a parent reaches only it and its own parents.
    log.clear();
    parent.notify(ValueNotification(&subject, 9));
    EXPECT_EQ(log, (Log{"p1", "p2", "g1"}));
}

struct BaseListener
{
    void onFlag(bool flag) { flags.push_back(flag); }
    std::vector<bool> flags;
};

struct DerivedListener : BaseListener
{
    void onSubject(Subject* subject) { subjects.push_back(subject); }
    std::vector<Subject*> subjects;
};

TEST(Notifier, PlainValueNotificationsAndInheritedCallbacks)
{
    DerivedListener listener;
    NonChainingNotifier<bool> flags;
    // A pointer to an inherited member has the base class in its type, so addListener has to
    // accept a DerivedListener object with a BaseListener callback. Removal below names the
    // callback through the base and must match the same registration.
    flags.addListener(&listener, &DerivedListener::onFlag);
    flags.notify(true);
    flags.notify(false);
    flags.removeListener(&listener, &BaseListener::onFlag);
    flags.notify(true);
    EXPECT_EQ(listener.flags, (std::vector<bool>{true, false}));

    Subject subject;
    // The notification type may be a bare pointer or a bool; it need not derive from Notification.
    ChainingNotifier<Subject*> pointers;
    pointers.addListener(&listener, &DerivedListener::onSubject);
    pointers.notify(&subject);
    EXPECT_EQ(listener.subjects, (std::vector<Subject*>{&subject}));
}

} // namespace
