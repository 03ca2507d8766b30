#ifndef LumaraEditor_SceneLoader_TinyGltf_h
#define LumaraEditor_SceneLoader_TinyGltf_h

/* The glTF reader, compiled into this library (TinyGltf.cpp) under a namespace of its own.
   Assimp's Draco library carries another build of the same reader whose objects have another
   layout; with the shared reader library, calls went to whichever of the two the dynamic loader
   had found first, and when that was Draco's (as in the sanitizer builds) they wrote our objects
   with its layout. Images are handed to the importer's own loader, so the reader's image codecs
   stay out. */
#define tinygltf lumaraTinyGltf
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#endif
