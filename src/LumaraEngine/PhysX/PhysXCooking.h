#pragma once
// `Data::PhysXCooking`: turns collision geometry into cooked mesh streams (PhysXCookedMesh.h) that
// the PhysX manager makes meshes from: the convex hull of a point cloud, and triangle meshes with a
// bounding-volume tree. The asset compiler owns one, made at its construction for the shared
// foundation, and cooks the meshes of "convexMesh" and "triangleMesh" physics components with it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LumaraEngine::Data {

class PhysXFoundation;

// `count` positions of three 32-bit floats, `stride` bytes apart, from `data`.
struct PhysXBoundedData {
    std::uint32_t count = 0;
    std::uint32_t stride = 0;
    const void* data = nullptr;
};

struct PhysXConvexMeshDesc {
    // The hull is computed from the points (the only way convex meshes are cooked here).
    static constexpr std::uint16_t ComputeConvex = 2;

    PhysXBoundedData points;
    std::uint16_t flags = 0;
    // The most vertices the hull may keep, 4 to 255; a hull with more is reduced to this many.
    std::uint16_t vertexLimit = 255;
};

struct PhysXTriangleMeshDesc {
    // The triangles have 16-bit indices (else 32-bit).
    static constexpr std::uint16_t SixteenBitIndices = 2;

    PhysXBoundedData points;
    // `count` triangles of three indices, `stride` bytes apart.
    PhysXBoundedData triangles;
    std::uint16_t flags = 0;

    // Whether the cooking accepts the descriptor: at least 3 points and 1 triangle, data for both,
    // a point stride of at least 12 bytes, a triangle stride of at least three indices, and with
    // 16-bit indices at most 65535 points. When not, `reason` (when given) says which rule fails.
    bool isValid(std::string* reason = nullptr) const;
};

class PhysXCooking {
public:
    // Cooking for `version` on `foundation`; null, with an error printed, when the foundation is
    // null or the version differs from the foundation's or the library's.
    static std::unique_ptr<PhysXCooking> create(std::uint32_t version, PhysXFoundation* foundation);

    PhysXFoundation& foundation() const { return *_foundation; }

    // Cooks the convex hull of the points into `out` (replacing its contents). False, with `error`
    // (when given) saying why, when the flags lack ComputeConvex, the vertex limit is below 4, a
    // point is not finite, or the points have no volume; `out` is then unchanged.
    bool cookConvexMesh(const PhysXConvexMeshDesc& desc, std::vector<char>& out, std::string* error = nullptr) const;

    // Cooks the triangles, copied as given, with a bounding-volume tree over them into `out`
    // (replacing its contents). False, with `error` (when given) saying why, for a descriptor that
    // is not valid, a point that is not finite or an index not below the point count; `out` is
    // then unchanged.
    bool cookTriangleMesh(const PhysXTriangleMeshDesc& desc, std::vector<char>& out, std::string* error = nullptr) const;

private:
    explicit PhysXCooking(PhysXFoundation& foundation): _foundation{&foundation} {}

    PhysXFoundation* _foundation;
};

}
