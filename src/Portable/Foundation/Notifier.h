#pragma once

#include <iterator>
#include <list>
#include <memory>
#include <type_traits>

// Base of most notifications: the subject that sent it. Specific notifications
// derive from it and add their own fields. A notification lives on the
// sender's stack for the duration of one notify call; listeners must not keep
// a reference to it.
template <class T>
class Notification
{
public:
    explicit Notification(T* subject) : subject_(subject) {}
    virtual ~Notification() = default;

    // The object that sent the notification; not owned.
    T* subject() const { return subject_; }

private:
    T* subject_;
};

// A list of listeners, each an object and one of its member functions, called
// in registration order by notify. A subject keeps one notifier per kind of
// event as a plain member; concrete notifiers are NonChainingNotifier and
// ChainingNotifier.
//
// Thread: every operation of one notifier runs on one thread; nothing is
// locked. Listeners are held by raw pointer and must unregister before they
// die; the notifier does not tell them when it dies.
//
// Callbacks may add or remove listeners, themselves included, and may notify
// the same notifier again: each walk keeps its own position, and a node that
// a walk stands on is only unlinked once no walk stands on it any more.
template <class N>
class Notifier
{
public:
    class NotificationAdapter
    {
    public:
        virtual ~NotificationAdapter() = default;
        virtual void notify(N const& notification) = 0;
    };

    // A is the callback's parameter type: N const & for notification classes,
    // or N itself for pointer and bool notifications.
    template <class L, class A>
    class NotificationAdapterImpl final : public NotificationAdapter
    {
    public:
        using Callback = void (L::*)(A);

        NotificationAdapterImpl(L* listener, Callback callback) : listener_(listener), callback_(callback) {}

        void notify(N const& notification) override { (listener_->*callback_)(notification); }

        bool matches(L const* listener, Callback callback) const
        {
            return listener_ == listener && callback_ == callback;
        }

    private:
        L* listener_;
        Callback callback_;
    };

    virtual ~Notifier() = default;

    Notifier(Notifier const&) = delete;
    Notifier& operator=(Notifier const&) = delete;

    // Appends the pair at the end of the list; the same pair may be added
    // twice and is then called twice. The listener class is taken from the
    // callback, so a member inherited from a base class registers under the
    // base. Allocates; not for the audio thread. A pair added during a walk
    // is called later in that walk.
    template <class L, class A>
    void addListener(std::type_identity_t<L>* listener, void (L::*callback)(A))
    {
        listeners_.push_back(Node{std::make_unique<NotificationAdapterImpl<L, A>>(listener, callback), 0});
    }

    // Removes the first registration of the pair (matched only against
    // registrations with the same listener class and parameter type). A pair
    // that is not registered is ignored. A listener removed during a walk
    // before the walk reached it is not called in that walk.
    template <class L, class A>
    void removeListener(std::type_identity_t<L> const* listener, void (L::*callback)(A))
    {
        for (auto position = listeners_.begin(); position != listeners_.end(); ++position) {
            auto* adapter = dynamic_cast<NotificationAdapterImpl<L, A>*>(position->adapter.get());
            if (adapter == nullptr || !adapter->matches(listener, callback))
                continue;
            position->adapter.reset();
            // A walk standing on the node unlinks it when it moves on.
            if (position->walks == 0)
                listeners_.erase(position);
            return;
        }
    }

    // Calls every listener in list order. Allocates nothing.
    virtual void notify(N const& notification)
    {
        auto position = listeners_.begin();
        while (position != listeners_.end()) {
            if (!position->adapter) {
                // Removed while an enclosing walk stands on it.
                ++position;
                continue;
            }
            ++position->walks;
            try {
                position->adapter->notify(notification);
            } catch (...) {
                leave(position);
                throw;
            }
            position = leave(position);
        }
    }

protected:
    Notifier() = default;

private:
    struct Node
    {
        std::unique_ptr<NotificationAdapter> adapter; // null once removed during a walk
        int walks = 0;                                // walks currently standing on this node
    };
    using Position = typename std::list<Node>::iterator;

    // Ends a walk's stay on a node and returns the node to visit next.
    Position leave(Position position)
    {
        --position->walks;
        if (position->adapter || position->walks > 0)
            return std::next(position);
        return listeners_.erase(position);
    }

    std::list<Node> listeners_;
};

// A notifier that calls only its own listeners.
template <class N>
class NonChainingNotifier : public Notifier<N>
{
public:
    NonChainingNotifier() = default;
};

// A notifier that, after its own listeners, passes the notification on to
// parent_, so that a listener on a parent hears the events of every child.
// The owner sets parent_ after construction (null: not chained); the parent
// must outlive the chain.
template <class N>
class ChainingNotifier : public Notifier<N>
{
public:
    ChainingNotifier() = default;

    void notify(N const& notification) override
    {
        Notifier<N>::notify(notification);
        if (parent_ != nullptr)
            parent_->notify(notification);
    }

    Notifier<N>* parent_ = nullptr;
};
