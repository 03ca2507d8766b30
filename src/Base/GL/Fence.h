#pragma once
// A GL sync object: inserted after commands (an asynchronous read-back, an upload), polled or
// waited on later. Move-only; the sync object is deleted with it.

#include <cstdint>

#include "Base/GL/OpenGL.h"

namespace LumaraEngine::GL {

class Fence {
public:
    // No sync object yet.
    Fence() noexcept = default;
    ~Fence();
    Fence(Fence&& other) noexcept;
    Fence& operator=(Fence&& other) noexcept;
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

    // Inserts a new sync object behind the commands issued so far (replacing an earlier one) and
    // flushes so that it gets signaled.
    Fence& insert();
    bool isInserted() const { return _sync != nullptr; }
    // Whether the commands before it have finished; never blocks. False when not inserted.
    bool isSignaled();
    // Waits up to `timeoutNanoseconds` for the commands before it; true when they finished.
    bool wait(std::uint64_t timeoutNanoseconds);
    // One glClientWaitSync() without flags (a timeout of 0 polls): GL_ALREADY_SIGNALED,
    // GL_CONDITION_SATISFIED, GL_TIMEOUT_EXPIRED or GL_WAIT_FAILED; GL_WAIT_FAILED when not inserted.
    GLenum clientWaitSync(std::uint64_t timeoutNanoseconds);

private:
    GLsync _sync = nullptr;
};

}
