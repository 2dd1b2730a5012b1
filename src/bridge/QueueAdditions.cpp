/*
 * Free functions treating a JSON array as a queue: append at the back, read and remove at the
 * front.
 */
#include "bridge/QueueAdditions.h"

void enqueue(platform::Json& queue, platform::Json value) {
    queue.push_back(std::move(value));
}

std::optional<platform::Json> queueHead(const platform::Json& queue) {
    // A value that is not an array, null included, reads as empty.
    if (!queue.is_array() || queue.empty()) return std::nullopt;
    return queue.front();
}

std::optional<platform::Json> dequeue(platform::Json& queue) {
    if (!queue.is_array() || queue.empty()) return std::nullopt;
    platform::Json head = std::move(queue.front());
    queue.erase(queue.begin());
    return head;
}

std::optional<platform::Json> pop(platform::Json& queue) {
    return dequeue(queue);
}
