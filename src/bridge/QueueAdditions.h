// A JSON array used as a first-in first-out queue.
//
// Not synchronised: the caller guards a queue shared between threads.
#pragma once

#include <optional>

#include "platform/Json.h"

// Appends the value (an array is created from null).
void enqueue(platform::Json& queue, platform::Json value);
// The first element, or nothing when empty.
std::optional<platform::Json> queueHead(const platform::Json& queue);
// Removes and returns the first element, nothing when empty.
std::optional<platform::Json> dequeue(platform::Json& queue);
// Same as dequeue.
std::optional<platform::Json> pop(platform::Json& queue);
