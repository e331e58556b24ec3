#pragma once

#include <type_traits>

// For the document's parts that start and stop hearing many notifiers in one
// place (when they attach and when they let go): each pair is named once, and
// the same lines register and unregister it.
template <class N, class L, class A>
void setListening(bool on, N& notifier, std::type_identity_t<L>* listener, void (L::*callback)(A))
{
    if (on)
        notifier.addListener(listener, callback);
    else
        notifier.removeListener(listener, callback);
}
