/*
 * Drains the GL error flags after a call and logs each under the caller's label, so the wrappers
 * can turn GL's sticky error state into a plain bool.
 */
#include "Base/GL/OpenGL.h"

#include <cstdio>

#include "Base/Debug.h"

namespace LumaraEngine::GL {

namespace {

const char* errorName(GLenum error) {
    switch(error) {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
        case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
        default: return "unknown error";
    }
}

}

// GL errors stay set until read, so one raised by an earlier unchecked call is reported here too,
// under this caller's label. Several pending flags give several messages and a single false.
bool checkError(std::string_view where) {
    bool ok = true;
    /* GL keeps one flag per kind of error; read until clear, bounded in case of a lost context */
    for(int i = 0; i != 16; ++i) {
        // Each read returns one flag and clears it, which is why one call isn't enough.
        const GLenum error = glGetError();
        if(error == GL_NO_ERROR) break;
        char text[64];
        std::snprintf(text, sizeof(text), "GL error 0x%04X (%s) in", unsigned(error), errorName(error));
        Error{} << text << where;
        ok = false;
    }
    return ok;
}

}
