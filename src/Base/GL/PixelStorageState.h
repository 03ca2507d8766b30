#pragma once
// Internal to the GL layer: sets GL's pixel unpack and pack state from the tree's pixel storage
// before a transfer, so that every upload and read-back sees exactly the layout of its image.

#include "Base/GL/OpenGL.h"
#include "Base/PixelStorage.h"

namespace LumaraEngine::GL::Implementation {

inline void applyUnpackStorage(const PixelStorage& storage) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, storage.alignment());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, storage.rowLength());
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, storage.imageHeight());
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, storage.skip().x);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, storage.skip().y);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, storage.skip().z);
}

inline void applyPackStorage(const PixelStorage& storage) {
    glPixelStorei(GL_PACK_ALIGNMENT, storage.alignment());
    glPixelStorei(GL_PACK_ROW_LENGTH, storage.rowLength());
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, storage.imageHeight());
    glPixelStorei(GL_PACK_SKIP_PIXELS, storage.skip().x);
    glPixelStorei(GL_PACK_SKIP_ROWS, storage.skip().y);
    glPixelStorei(GL_PACK_SKIP_IMAGES, storage.skip().z);
}

}
