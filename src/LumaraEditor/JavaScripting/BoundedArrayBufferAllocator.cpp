/*
 * Counts bytes in an atomic before asking the C heap for memory, and takes them off again when the
 * heap fails or a buffer is freed, so concurrent calls cannot together pass the limit.
 */
#include "LumaraEditor/JavaScripting/BoundedArrayBufferAllocator.h"

#include <cstdlib>

namespace LumaraEngine::JS {

BoundedArrayBufferAllocator::BoundedArrayBufferAllocator(std::size_t limit): _limit{limit} {}

bool BoundedArrayBufferAllocator::reserve(std::size_t length) {
    std::size_t allocated = _allocated.load();
    do {
        // Subtracting avoids the overflow that adding a huge length could cause: with limit 100
        // and 60 held, 50 is refused because only 40 remain.
        if(length > _limit - allocated) {
            _refusedLast = true;
            return false;
        }
    } while(!_allocated.compare_exchange_weak(allocated, allocated + length));
    _refusedLast = false;
    return true;
}

void* BoundedArrayBufferAllocator::Allocate(std::size_t length) {
    if(!reserve(length)) return nullptr;
    /* A buffer of no bytes still needs a pointer of its own to free */
    void* const data = std::calloc(length ? length : 1, 1);
    if(!data) _allocated -= length;
    return data;
}

void* BoundedArrayBufferAllocator::AllocateUninitialized(std::size_t length) {
    if(!reserve(length)) return nullptr;
    void* const data = std::malloc(length ? length : 1);
    if(!data) _allocated -= length;
    return data;
}

void BoundedArrayBufferAllocator::Free(void* data, std::size_t length) {
    if(!data) return;
    std::free(data);
    _allocated -= length;
}

}
