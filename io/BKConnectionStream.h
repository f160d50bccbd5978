// A byte stream that a series of peers feed one after another (the editing
// connection): readers can tell which peer the bytes of the last read came
// from, and hang up on that peer.
#pragma once

#include <cstdint>

namespace Brakko::IO {

class IBKConnectionStream {
public:
    virtual ~IBKConnectionStream() = default;
    // The connection the bytes of the last read came from; 0 before any.
    virtual std::uint64_t GetReadConnection() const = 0;
    // Hangs up on that connection: what it sent and was not read yet is
    // dropped, and reading goes on with the next peer.
    virtual void CloseReadConnection() = 0;
    // Sends the written bytes now (writes are collected until the reader
    // needs more input, so the replies to a batch of messages go out in
    // one piece).
    virtual void Flush() = 0;
};

}  // namespace Brakko::IO
