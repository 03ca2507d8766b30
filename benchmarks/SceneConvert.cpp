/* SceneConvert <input> <output> <format>: writes the scene file <input> as <output> in another
   format with Assimp's exporter, for scene-cache-benchmark.mjs, which makes its FBX model from its
   OBJ one ("fbxa", the ASCII FBX that this Assimp reads back), identical vertices joined. Exits 1,
   printing Assimp's reason, when the read or the write fails. */

#include <cstdio>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

int main(int argc, char** argv) {
    if(argc != 4) {
        std::fprintf(stderr, "Usage: SceneConvert <input> <output> <format>\n");
        return 2;
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(argv[1], aiProcess_JoinIdenticalVertices);
    if(!scene) {
        std::fprintf(stderr, "SceneConvert: cannot read %s: %s\n", argv[1], importer.GetErrorString());
        return 1;
    }
    Assimp::Exporter exporter;
    if(exporter.Export(scene, argv[3], argv[2]) != AI_SUCCESS) {
        std::fprintf(stderr, "SceneConvert: cannot write %s: %s\n", argv[2], exporter.GetErrorString());
        return 1;
    }
    return 0;
}
