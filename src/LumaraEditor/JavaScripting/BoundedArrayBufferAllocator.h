#pragma once
// The array buffer allocator of the isolate that code of a project the user has not trusted runs
// in: it refuses any allocation that would make the buffers it holds at once exceed its limit, so
// that no single builtin call (a typed array of 4 GiB, say) takes more memory than the limit
// before the script limits can stop the script. JS::BareIsolate gives it to V8.

#include <atomic>
#include <cstddef>

#include <v8.h>

namespace LumaraEngine::JS {

class BoundedArrayBufferAllocator: public v8::ArrayBuffer::Allocator {
public:
    // Holds at most `limit` bytes of buffers at once.
    explicit BoundedArrayBufferAllocator(std::size_t limit);

    // Zeroed memory of `length` bytes; null when it would pass the limit (V8 then collects
    // garbage and asks again, and throws a RangeError when the last try is refused too) or when
    // the system has no memory for it.
    void* Allocate(std::size_t length) override;
    // The same without zeroing the memory.
    void* AllocateUninitialized(std::size_t length) override;
    // Frees a buffer of this allocator; any thread (V8 frees buffers on its sweeper threads).
    void Free(void* data, std::size_t length) override;

    // Whether the latest allocation was refused for the limit: a script holding this isolate's
    // buffers tried to grow past it. Cleared by the next allocation that succeeds.
    bool refusedLast() const { return _refusedLast; }
    // The bytes of the buffers held now.
    std::size_t allocated() const { return _allocated; }
    // The most bytes the buffers may hold at once.
    std::size_t limit() const { return _limit; }
    // Counts a reservation refused elsewhere for this limit (a WebAssembly memory, which V8
    // reserves itself, past the bare context's budget) as a refused allocation.
    void noteRefused() { _refusedLast = true; }

private:
    // Counts `length` bytes in when they fit the limit; false (and refusedLast()) when not.
    bool reserve(std::size_t length);

    const std::size_t _limit;
    std::atomic<std::size_t> _allocated{0};
    std::atomic<bool> _refusedLast{false};
};

}
