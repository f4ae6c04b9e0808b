// The bounded channel: channel.h's, with a capacity. A send waits while the
// queue holds `capacity` values, so a fast producer is held to the pace of
// its consumer.
//
//   auto [tx, rx] = make_bounded_channel<Frame>(4);
//   tx.send_for(frame, 5s);                       // waits for room, at most 5 s
//   while (auto f = rx.receive()) write(*f);      // until every sender is gone
#pragma once

#include <cstddef>
#include <utility>

#include "platform/channel.h"

namespace vandrel {

template <class T>
using BoundedSender = Sender<T>;
template <class T>
using BoundedReceiver = Receiver<T>;

template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
    return make_channel<T>(capacity);
}

}  // namespace vandrel
