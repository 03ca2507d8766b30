/*
 * Takes the size from fstat(), fills a buffer of that size and gives it out only when the file
 * ends exactly there.
 */
#include "LumaraEditor/SceneLoader/TextMemory.h"

#include <cerrno>
#include <new>

#include <sys/stat.h>
#include <unistd.h>


namespace LumaraEngine::Trade {

std::optional<PageArray<char>> readText(const int descriptor) {
    struct stat status{};
    std::optional<PageArray<char>> text;
    if(fstat(descriptor, &status) == 0) try {
        text.emplace();
        text->resize(std::size_t(status.st_size));
    } catch(const std::bad_alloc&) {
        text.reset();
    }
    std::size_t done = 0;
    bool read = text.has_value();
    while(read && done != text->size()) {
        const ssize_t n = ::read(descriptor, text->data() + done, text->size() - done);
        // A read() of 0 before the buffer is full means the file shrank, which fails; one
        // interrupted by a signal is tried again.
        if(n > 0) done += std::size_t(n);
        else read = n < 0 && errno == EINTR;
    }
    char extra;
    if(read && ::read(descriptor, &extra, 1) != 0) read = false;
    close(descriptor);
    if(!read) return std::nullopt;
    return text;
}

}
