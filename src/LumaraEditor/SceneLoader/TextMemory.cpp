#include "LumaraEditor/SceneLoader/TextMemory.h"

#include <algorithm>
#include <cerrno>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/RegularFile.h"

namespace LumaraEngine::Trade {

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

}

TextMemory::TextMemory(std::size_t size): size{size} {
    capacity = (std::max<std::size_t>(size, 1) + HugePage - 1)/HugePage*HugePage;
    void* memory = mmap(nullptr, capacity, PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0);
    if(memory == MAP_FAILED) return;
    data = static_cast<char*>(memory);
    madvise(data, capacity, MADV_HUGEPAGE);
}

TextMemory::~TextMemory() { if(data) munmap(data, capacity); }

std::unique_ptr<TextMemory> readText(const std::string& path) {
    const int descriptor = openRegularFile(path);
    if(descriptor < 0) return nullptr;
    struct stat status{};
    std::unique_ptr<TextMemory> text;
    if(fstat(descriptor, &status) == 0) text = std::make_unique<TextMemory>(std::size_t(status.st_size));
    std::size_t done = 0;
    bool read = text && text->data;
    while(read && done != text->size) {
        const ssize_t n = ::read(descriptor, text->data + done, text->size - done);
        if(n > 0) done += std::size_t(n);
        else read = n < 0 && errno == EINTR;
    }
    char extra;
    if(read && ::read(descriptor, &extra, 1) != 0) read = false;
    close(descriptor);
    if(!read) return nullptr;
    return text;
}

}
