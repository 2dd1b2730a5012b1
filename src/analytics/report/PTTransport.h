// A byte sink and source under a protocol. Reads either deliver every byte asked for or
// throw PTTransportException having consumed nothing. An instance belongs to one
// serialisation on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class PTTransport {
  public:
    virtual ~PTTransport() = default;

    // Copies exactly `length` bytes to destination+offset and returns `length`.
    virtual std::int32_t readAll(std::uint8_t* destination, std::size_t offset,
                                 std::int32_t length) = 0;
    // Appends `length` bytes taken from source+offset.
    virtual void write(const std::uint8_t* source, std::size_t offset, std::size_t length) = 0;
    virtual void flush() = 0;

    // How many bytes a read can still deliver, when the transport knows. Lets the
    // protocol refuse an announced length before allocating room for it.
    virtual std::optional<std::size_t> remainingBytes() const { return std::nullopt; }
};
