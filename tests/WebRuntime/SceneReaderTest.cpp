/*
 * Checks that the web runtime's JavaScript scene reader finds the same things in a scene file as
 * the engine's C++ readers. Each test takes a file from the packaging's writer and passes it,
 * whole or altered, to Node.js by way of a file in the project folder. For intact content the
 * expected text is built here from the file's chunks, so the line format has to change in both
 * printers together. Damaged input goes to the runtime's reader alone and is compared with fixed
 * messages, because the engine side here assumes a well-formed file.
 */
#include <cstring>
#include <sstream>

#include <meshoptimizer.h>

#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/MeshData.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "LumaraEngine/Data/NameManager.h"
#include "WebRuntimeFixture.h"

using namespace LumaraEngine;

namespace {

// Copies the bytes since `offset` need not be aligned for a 32-bit load. The caller makes sure
// that four bytes are there.
std::uint32_t u32At(std::string_view bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

/* The chunks of a scene file as (kind, payload) */
std::vector<std::pair<char, std::string_view>> chunksOf(std::string_view file) {
    // The payloads are views into `file`, which has to outlive them.
    std::vector<std::pair<char, std::string_view>> chunks;
    for(std::size_t offset = 0; offset + 8 <= file.size();) {
        const std::uint32_t size = u32At(file, offset + 4);
        chunks.emplace_back(file[offset + 3], file.substr(offset + 8, size));
        // The stored size leaves out the 8-byte header and the padding to four bytes: a payload of
        // 5 takes 8, so the next chunk starts 16 bytes on.
        offset += 8 + ((size + 3) & ~3u);
    }
    return chunks;
}

Array<char> copyOf(std::string_view bytes) {
    Array<char> out = ArrayAllocator<char>::allocate(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// Negative zero compares equal to 0.0 and is replaced by it, or it would print as "-0.000" and
// break the text comparison.
std::string fixed(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", double(value) == 0.0 ? 0.0 : double(value));
    return text;
}

/* What the engine's own readers find in a scene file, in the lines read-scene.cjs prints */
std::string readWithEngine(const std::string& file) {
    std::ostringstream out;
    std::string_view scene;
    std::vector<std::string_view> meshes;
    for(const auto& [kind, payload]: chunksOf(file)) {
        if(kind == 'S') scene = payload;
        if(kind == 'M') meshes.push_back(payload);
    }

    const std::uint32_t graphSize = u32At(scene, 4);
    Data::DynamicSceneGraph<unsigned short> graph{copyOf(scene.substr(20, graphSize))};
    // Has to run before the object loop below reads absolute transformations.
    graph.computeAbsoluteTransformations();

    /* The manager blocks follow the graph in registration order */
    std::vector<std::string_view> blocks;
    // A block's leading size counts the size word itself, and blocks start at multiples of four.
    // Their position in `blocks` is the index the graph gives for a manager, so none may be left
    // out.
    for(std::size_t offset = 20 + graphSize; offset < scene.size(); offset += (u32At(scene, offset) + 3) & ~3u)
        blocks.push_back(scene.substr(offset, u32At(scene, offset)));
    Data::NameManager<unsigned short> names{copyOf(blocks.at(graph.componentManagerIndex("name")))};
    Data::MeshManager<unsigned short> meshComponents{copyOf(blocks.at(graph.componentManagerIndex("mesh")))};

    for(unsigned short i = 0; i != graph.size(); ++i) {
        const std::string_view name = names.nameOf(graph.toId(i));
        const Vector3 t = graph.absoluteTransformation(i).translation();
        out << "object " << i << " " << std::uint16_t(graph.toId(i)) << " " << graph.parentIndex(i) << " "
            << (name.empty() ? "-" : name) << " " << fixed(t.x) << " " << fixed(t.y) << " " << fixed(t.z) << "\n";
    }
    // Components store object ids, while the object lines start with indices, hence the
    // conversion.
    for(unsigned short i = 0; i != meshComponents.numActiveComponents(); ++i)
        out << "component " << graph.toIndex(meshComponents.object(i)) << " " << meshComponents.mesh(i) << " "
            << meshComponents.material(i) << "\n";
    for(std::size_t m = 0; m != meshes.size(); ++m) {
        const std::optional<Data::MeshData> mesh = Data::MeshData::read({meshes[m].data(), meshes[m].size()});
        EXPECT_TRUE(mesh);
        // EXPECT_TRUE doesn't stop the function, and ASSERT_TRUE can't be used in one that returns
        // a value, so this keeps an unreadable mesh from being dereferenced.
        if(!mesh) continue;
        const Data::MeshData::Header header = mesh->header();
        EXPECT_TRUE(header.flags & Data::MeshData::IndexDataEncoded);
        // Decoding into 32-bit values lets the cube with 16-bit indices print the same way as the
        // other one.
        std::vector<std::uint32_t> indices(header.indexCount);
        EXPECT_EQ(meshopt_decodeIndexBuffer(indices.data(), indices.size(), reinterpret_cast<const unsigned char*>(mesh->indexData().data()),
            mesh->indexData().size()), 0);
        // Mesh numbers start at 1, as do the mesh ids the fixture assigns.
        out << "mesh " << m + 1 << " " << header.vertexCount << " " << header.indexCount << " "
            << indices[0] << " " << indices[1] << " " << indices[2] << "\n";
    }
    return out.str();
}

}

/* The runtime's scene reader (read-scene.cjs on the build's LumaraRuntime.js) in Node.js on scene
   files from the packaging's writer */
struct WebRuntimeSceneReader: WebRuntimeFixture {
    // Runs the reader on `file`; its exit status and output.
    std::pair<int, std::string> readWithRuntime(const std::string& file) {
        // Every call overwrites the same scene.bin.
        const std::string path = projectRoot.write("scene.bin", file).string();
        std::string output;
        const int status = runProgramCapture({"node", (TestSupport::sourceDirectory()/"tests/WebRuntime/read-scene.cjs").string(),
            (sourceDeploy()/"LumaraRuntime.js").string(), path}, output, {}, std::chrono::seconds{30}, {}, true);
        return {status, output};
    }

    std::string fixtureScene() {
        makeProject();
        EXPECT_TRUE(writeScene(projectRoot.path()/"Fixture.bin"));
        return TestSupport::readFile(projectRoot.path()/"Fixture.bin");
    }
};

TEST_F(WebRuntimeSceneReader, ListsWhatTheEngineReadersList) {
    const std::string file = fixtureScene();
    const std::string expected = readWithEngine(file);
    /* The root, the camera, Left, Group and Right (at (2, 0, 0) through its scaled parent); two
       mesh components; the float and the quantized cube, 24 vertices and 36 indices each */
    EXPECT_THAT(expected, testing::HasSubstr(" Right 2.000 0.000 0.000\n"));
    // These two checks keep the comparison below from passing merely because both readers found
    // nothing. Right's x comes from Group: 1 + 2 * 0.5 = 2.
    EXPECT_THAT(expected, testing::HasSubstr("mesh 2 24 36 "));

    const auto [status, output] = readWithRuntime(file);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, expected);
}

TEST_F(WebRuntimeSceneReader, SkipsAChunkOfAnUnknownKind) {
    const std::string file = fixtureScene();
    /* A 5-byte chunk of kind "Z" (padded to 8) right behind the version chunk */
    std::string extended = file.substr(0, 16);
    // The explicit length of 16 keeps the zero bytes, at the first of which a plain C string would
    // end.
    extended += std::string{"LMEZ\x05\0\0\0hello\0\0\0", 16};
    extended += file.substr(16);

    const auto [status, output] = readWithRuntime(extended);
    EXPECT_EQ(status, 0);
    // The expected text comes from the unaltered file, so the extra chunk must leave no trace in
    // the output.
    EXPECT_EQ(output, readWithEngine(file));
}

TEST_F(WebRuntimeSceneReader, DamagedFilesAreErrors) {
    const std::string file = fixtureScene();
    // The version chunk fills the first 16 bytes. Keeping 20 leaves half of the next 8-byte
    // header, and keeping 16 leaves a well-formed file without a scene. The HTML text is long
    // enough for a header, so it fails on its content and not its length.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[]{
        {"cut in half", file.substr(0, file.size()/2), "error the file is truncated: "},
        {"cut inside a chunk header", file.substr(0, 20), "error the file is truncated: 4 bytes of a chunk header at offset 16\n"},
        {"not a scene file", "<html></html>\n\n\n", "error no chunk starts at offset 0: this is not a scene file or it is damaged\n"},
        {"no scene chunk", file.substr(0, 16), "error the file has no scene chunk\n"},
        {"empty", "", "error the file has no version chunk\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const auto [status, output] = readWithRuntime(c.bytes);
        EXPECT_NE(status, 0);
        // Only the start is compared, as the message for the halved file goes on with details this
        // table leaves out.
        EXPECT_THAT(output, testing::StartsWith(c.message));
    }
}
