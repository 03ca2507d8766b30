#pragma once
// A renderbuffer: a render target that is never sampled (depth buffers of views, multisampled
// colour). Move-only; deleted with the object.

#include "Base/GL/TextureFormat.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::GL {

class Renderbuffer {
public:
    explicit Renderbuffer(NoCreateT) noexcept {}
    // Creates a renderbuffer object (current context required).
    Renderbuffer();
    ~Renderbuffer();
    Renderbuffer(Renderbuffer&& other) noexcept;
    Renderbuffer& operator=(Renderbuffer&& other) noexcept;
    Renderbuffer(const Renderbuffer&) = delete;
    Renderbuffer& operator=(const Renderbuffer&) = delete;

    GLuint id() const { return _id; }
    bool isCreated() const { return _id != 0; }
    Vector2i size() const { return _size; }

    // Allocates the storage (again on every call).
    Renderbuffer& setStorage(TextureFormat format, const Vector2i& size);
    Renderbuffer& setStorageMultisample(int samples, TextureFormat format, const Vector2i& size);

private:
    GLuint _id = 0;
    Vector2i _size{0};
};

}
