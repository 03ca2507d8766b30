/*
 * Cooks point clouds into convex hulls and triangle lists into meshes with a bounding-volume tree,
 * both handed to `writeCookedMesh` as the last step. Input is checked and copied out of the
 * caller's strided arrays first; each refusal returns false with a reason and leaves the output
 * buffer as it was. The convex path computes a hull, thins it when it has too many vertices, then
 * renumbers and sorts it into one fixed form. The triangle path keeps the triangles in the given
 * order and sorts only a separate list of triangle numbers for the tree.
 */
#include "LumaraEngine/PhysX/PhysXCooking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#include <LinearMath/btConvexHullComputer.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEngine/PhysX/PhysXCookedMesh.h"
#include "LumaraEngine/PhysX/PhysXFoundation.h"

namespace LumaraEngine::Data {

namespace {

/* Leaves of the triangle tree hold at most this many triangles */
constexpr std::uint32_t MaxLeafTriangles = 4;
/* A hull whose volume is below this share of its bounding cube's is flat */
constexpr float FlatHullVolumeRatio = 1.0e-9f;

bool refuse(std::string* error, std::string message) {
    if(error) *error = std::move(message);
    return false;
}

// Copies with memcpy because a stride need not keep the floats aligned. The caller must have
// checked the pointer and the stride. On failure `out` is left partly filled.
bool readPoints(const PhysXBoundedData& points, std::vector<Vector3>& out, std::string* error) {
    const char* data = static_cast<const char*>(points.data);
    out.resize(points.count);
    for(std::uint32_t i = 0; i != points.count; ++i) {
        float xyz[3];
        std::memcpy(xyz, data + std::size_t(i)*points.stride, sizeof(xyz));
        if(!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
            return refuse(error, format("point {} is not finite", i));
        out[i] = Vector3{xyz[0], xyz[1], xyz[2]};
    }
    return true;
}

/* A hull as Bullet computes it: per hull vertex the point it is, per face its hull vertices */
struct Hull {
    // Indices into the full point array given to `computeHull`, even when only a subset was used.
    std::vector<std::uint32_t> points;
    // These index `points` above, not the original point array.
    std::vector<std::vector<std::uint32_t>> faces;
};

/* The hull of the points `subset` names */
Hull computeHull(const std::vector<Vector3>& points, const std::vector<std::uint32_t>& subset) {
    std::vector<float> coordinates;
    coordinates.reserve(subset.size()*3);
    for(const std::uint32_t i: subset) coordinates.insert(coordinates.end(), {points[i].x, points[i].y, points[i].z});

    btConvexHullComputer computer;
    computer.compute(coordinates.data(), 3*sizeof(float), int(subset.size()), 0.0f, 0.0f);

    Hull hull;
    // Bullet numbers its input from 0 within the subset; going through `subset` turns that back
    // into the caller's numbering, so a hull of a hull still names the original points.
    for(int i = 0; i != computer.vertices.size(); ++i)
        hull.points.push_back(subset[std::size_t(computer.original_vertex_index[i])]);
    for(int i = 0; i != computer.faces.size(); ++i) {
        std::vector<std::uint32_t> face;
        const btConvexHullComputer::Edge* const start = &computer.edges[computer.faces[i]];
        const btConvexHullComputer::Edge* edge = start;
        do {
            face.push_back(std::uint32_t(edge->getSourceVertex()));
            edge = edge->getNextEdgeOfFace();
        } while(edge != start);
        hull.faces.push_back(std::move(face));
    }
    return hull;
}

/* `limit` of the hull's points, spread out: each next one the farthest from those already taken */
std::vector<std::uint32_t> spreadPoints(const std::vector<Vector3>& points, const std::vector<std::uint32_t>& candidates, std::size_t limit) {
    // Sorting makes the choice independent of the order in which the hull lists its vertices, as
    // ties go to the lower point index.
    std::vector<std::uint32_t> sorted = candidates;
    std::sort(sorted.begin(), sorted.end());
    std::vector<float> distance(sorted.size(), INFINITY);
    std::vector<std::uint32_t> taken;
    std::size_t next = 0;
    for(std::size_t i = 1; i < sorted.size(); ++i)
        if(points[sorted[i]].x < points[sorted[next]].x) next = i;
    while(taken.size() < limit) {
        taken.push_back(sorted[next]);
        // A negative distance marks a point as taken. For the others the value is the squared
        // distance to the nearest taken point, so each round needs to compare only with the newest
        // one. For points at x = 0, 1 and 10 and a limit of 2, the start is 0, the distances
        // become 1 and 100, and 10 is taken.
        distance[next] = -1.0f;
        std::size_t farthest = next;
        float farthestDistance = -1.0f;
        for(std::size_t i = 0; i != sorted.size(); ++i) {
            if(distance[i] < 0.0f) continue;
            const Vector3 d = points[sorted[i]] - points[sorted[next]];
            distance[i] = std::min(distance[i], glm::dot(d, d));
            if(distance[i] > farthestDistance) {
                farthestDistance = distance[i];
                farthest = i;
            }
        }
        // Nothing was left to pick, so fewer than `limit` points are returned.
        if(farthest == next) break;
        next = farthest;
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

/* Twice the area-weighted normal of a polygon (Newell's method) */
Vector3 polygonNormal(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& polygon) {
    // The sign follows the winding: the unit square (0,0), (1,0), (1,1), (0,1) at z = 0 sums to
    // (0, 0, 2), pointing at the side from which it runs counter-clockwise. Using all edges keeps
    // the result usable when some corners lie on one line.
    Vector3 normal{};
    for(std::size_t i = 0; i != polygon.size(); ++i) {
        const Vector3& a = vertices[polygon[i]];
        const Vector3& b = vertices[polygon[(i + 1) % polygon.size()]];
        normal.x += (a.y - b.y)*(a.z + b.z);
        normal.y += (a.z - b.z)*(a.x + b.x);
        normal.z += (a.x - b.x)*(a.y + b.y);
    }
    return normal;
}

}

// Checks the description alone, without reading the arrays; finite points and index ranges are
// checked while cooking copies them.
bool PhysXTriangleMeshDesc::isValid(std::string* reason) const {
    const bool sixteenBit = flags & SixteenBitIndices;
    if(points.count < 3) return refuse(reason, format("the mesh has {} vertices, at least 3 are needed", points.count));
    if(!points.data) return refuse(reason, "the mesh has no vertex data");
    if(points.stride < 3*sizeof(float)) return refuse(reason, format("the vertex stride of {} bytes is below 12", points.stride));
    if(triangles.count < 1) return refuse(reason, "the mesh has no triangles");
    if(!triangles.data) return refuse(reason, "the mesh has no index data");
    if(sixteenBit && points.count > 0xffff)
        return refuse(reason, format("the mesh has {} vertices, more than 65535 with 16-bit indices", points.count));
    const std::uint32_t indexSize = sixteenBit ? 2 : 4;
    if(triangles.stride < 3*indexSize)
        return refuse(reason, format("the triangle stride of {} bytes is below three {}-bit indices", triangles.stride, indexSize*8));
    return true;
}

std::unique_ptr<PhysXCooking> PhysXCooking::create(std::uint32_t version, PhysXFoundation* foundation) {
    if(!foundation) {
        Error{} << "PhysXCooking::create(): no foundation";
        return nullptr;
    }
    // Both versions have to agree with the one compiled in, not just with each other.
    if(version != PhysXVersion || version != foundation->version()) {
        Error{} << "PhysXCooking::create(): version" << version << "does not match the foundation's" << foundation->version();
        return nullptr;
    }
    return std::unique_ptr<PhysXCooking>{new PhysXCooking{*foundation}};
}

bool PhysXCooking::cookConvexMesh(const PhysXConvexMeshDesc& desc, std::vector<char>& out, std::string* error) const {
    if(!(desc.flags & PhysXConvexMeshDesc::ComputeConvex))
        return refuse(error, "only hulls computed from points can be cooked");
    if(desc.vertexLimit < 4) return refuse(error, format("the vertex limit {} is below 4", desc.vertexLimit));
    if(desc.points.count < 4) return refuse(error, format("{} points span no volume", desc.points.count));
    if(!desc.points.data || desc.points.stride < 3*sizeof(float)) return refuse(error, "the points are not three floats each");
    std::vector<Vector3> points;
    if(!readPoints(desc.points, points, error)) return false;

    std::vector<std::uint32_t> all(points.size());
    std::iota(all.begin(), all.end(), 0u);
    Hull hull = computeHull(points, all);
    // A larger limit is lowered to 255 and not refused, as face indices are stored in one byte.
    const std::size_t limit = std::min<std::size_t>(desc.vertexLimit, CookedMesh::MaxConvexVertices);
    if(hull.points.size() > limit) {
        const Hull full = std::move(hull);
        // Thinning picks among the hull's own vertices, so the new hull lies within the full one
        // and can be slightly smaller. It may also come out flat, which is why the checks below
        // run after it.
        hull = computeHull(points, spreadPoints(points, full.points, limit));
    }
    if(hull.points.size() < 4 || hull.faces.size() < 4) return refuse(error, "the points span no volume");

    /* Canonical form: vertices in the order of the points they are, each face counter-clockwise
       from outside starting at its lowest vertex, faces in lexicographic order */
    std::vector<std::uint32_t> order(hull.points.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return hull.points[a] < hull.points[b]; });
    // Maps a hull vertex to its place in the sorted order. Hull points 7, 2, 5, 9 give the order
    // 1, 2, 0, 3, so hull vertex 0 (point 7) becomes vertex 2.
    std::vector<std::uint32_t> renumbered(order.size());
    CookedMesh mesh;
    mesh.type = PhysXData::Type::ConvexMesh;
    for(std::uint32_t i = 0; i != order.size(); ++i) {
        renumbered[order[i]] = i;
        mesh.vertices.push_back(points[hull.points[order[i]]]);
    }
    Vector3 centre{}, min = mesh.vertices[0], max = mesh.vertices[0];
    for(const Vector3& vertex: mesh.vertices) {
        centre += vertex;
        min = glm::min(min, vertex);
        max = glm::max(max, vertex);
    }
    // The mean of the vertices of a solid hull lies inside it, which lets the sign test below tell
    // outside from inside.
    centre /= float(mesh.vertices.size());

    float volume = 0.0f;
    for(std::vector<std::uint32_t>& face: hull.faces) {
        for(std::uint32_t& vertex: face) vertex = renumbered[vertex];
        Vector3 faceCentre{};
        for(const std::uint32_t vertex: face) faceCentre += mesh.vertices[vertex];
        faceCentre /= float(face.size());
        if(glm::dot(polygonNormal(mesh.vertices, face), faceCentre - centre) < 0.0f) std::reverse(face.begin(), face.end());
        // Rotating keeps the winding, which sorting the vertices would destroy: 2, 5, 0, 3 becomes
        // 0, 3, 2, 5.
        std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
        // Splits the face into a fan of triangles, each forming a tetrahedron with the centre; a
        // sixth of the triple product is its volume. The faces must already point outwards, or
        // their shares would cancel.
        for(std::size_t i = 1; i + 1 < face.size(); ++i)
            volume += glm::dot(mesh.vertices[face[0]] - centre,
                glm::cross(mesh.vertices[face[i]] - centre, mesh.vertices[face[i + 1]] - centre))/6.0f;
    }
    const float extent = std::max({max.x - min.x, max.y - min.y, max.z - min.z});
    // The limit grows with the cube of the extent, so the verdict does not depend on the units: an
    // extent of 10 needs a volume above 0.000001. Written as a negated comparison so that a NaN
    // volume is refused too.
    if(!(volume > FlatHullVolumeRatio*extent*extent*extent)) return refuse(error, "the points span no volume");
    // Safe for the windings, as it moves whole faces. It has to come before the loop below, which
    // assigns each face its first index.
    std::sort(hull.faces.begin(), hull.faces.end());

    for(const std::vector<std::uint32_t>& face: hull.faces) {
        CookedMesh::Face cooked;
        cooked.normal = glm::normalize(polygonNormal(mesh.vertices, face));
        /* Subtracted from +0 rather than negated, so that a plane through the origin stores +0 */
        cooked.distance = 0.0f - glm::dot(cooked.normal, mesh.vertices[face[0]]);
        // Fits 16 bits: a hull of 255 vertices has at most 3 × 255 - 6 = 759 edges, each used by
        // two faces, so at most 1518 entries.
        cooked.firstIndex = std::uint16_t(mesh.faceIndices.size());
        cooked.indexCount = std::uint16_t(face.size());
        for(const std::uint32_t vertex: face) mesh.faceIndices.push_back(std::uint8_t(vertex));
        mesh.faces.push_back(cooked);
    }

    out = writeCookedMesh(mesh);
    return true;
}

bool PhysXCooking::cookTriangleMesh(const PhysXTriangleMeshDesc& desc, std::vector<char>& out, std::string* error) const {
    if(!desc.isValid(error)) return false;
    CookedMesh mesh;
    mesh.type = PhysXData::Type::TriangleMesh;
    if(!readPoints(desc.points, mesh.vertices, error)) return false;

    mesh.sixteenBitIndices = desc.flags & PhysXTriangleMeshDesc::SixteenBitIndices;
    const std::uint32_t triangleCount = desc.triangles.count;
    const char* const indexData = static_cast<const char*>(desc.triangles.data);
    mesh.triangles.resize(std::size_t(triangleCount)*3);
    for(std::uint32_t t = 0; t != triangleCount; ++t) {
        const char* const triangle = indexData + std::size_t(t)*desc.triangles.stride;
        for(std::uint32_t k = 0; k != 3; ++k) {
            std::uint32_t index;
            if(mesh.sixteenBitIndices) {
                std::uint16_t index16;
                std::memcpy(&index16, triangle + 2*k, 2);
                index = index16;
            } else std::memcpy(&index, triangle + 4*k, 4);
            // Has to pass before the centres are computed, which use these indices without a
            // check.
            if(index >= desc.points.count)
                return refuse(error, format("index {} of triangle {} is not below the vertex count {}", index, t, desc.points.count));
            mesh.triangles[std::size_t(t)*3 + k] = index;
        }
    }

    /* The tree: top-down, each inner node split at the median triangle centre along the longest
       axis of its centres' bounds, children stored after their parent */
    std::vector<Vector3> centres(triangleCount);
    // The sum of the corners, not divided by three: the centres are only compared with each other,
    // so the common factor changes neither the longest axis nor the order.
    for(std::uint32_t t = 0; t != triangleCount; ++t)
        centres[t] = mesh.vertices[mesh.triangles[3*t]] + mesh.vertices[mesh.triangles[3*t + 1]] + mesh.vertices[mesh.triangles[3*t + 2]];
    mesh.treeTriangles.resize(triangleCount);
    std::iota(mesh.treeTriangles.begin(), mesh.treeTriangles.end(), 0u);
    mesh.nodes.emplace_back();
    struct Pending { std::uint32_t node, first, count; };
    std::vector<Pending> pending{{0, 0, triangleCount}};
    while(!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        const auto begin = mesh.treeTriangles.begin() + at.first, end = begin + at.count;
        // Starts inside out, so the first triangle sets both corners. The box covers whole
        // triangles, while the centre bounds serve only to choose the split axis.
        Vector3 min{INFINITY}, max{-INFINITY}, centreMin{INFINITY}, centreMax{-INFINITY};
        for(auto it = begin; it != end; ++it) {
            for(std::uint32_t k = 0; k != 3; ++k) {
                min = glm::min(min, mesh.vertices[mesh.triangles[3*std::size_t(*it) + k]]);
                max = glm::max(max, mesh.vertices[mesh.triangles[3*std::size_t(*it) + k]]);
            }
            centreMin = glm::min(centreMin, centres[*it]);
            centreMax = glm::max(centreMax, centres[*it]);
        }
        mesh.nodes[at.node].min = min;
        mesh.nodes[at.node].max = max;
        // A leaf's count is at least 1, which keeps 0 free to mark inner nodes. A mesh of up to 4
        // triangles is a single leaf, the root.
        if(at.count <= MaxLeafTriangles) {
            mesh.nodes[at.node].first = at.first;
            mesh.nodes[at.node].count = at.count;
            continue;
        }
        const Vector3 size = centreMax - centreMin;
        const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
        // Splitting by count gives both halves at least 2 triangles, as at least 5 arrive here, so
        // the loop ends even when all centres coincide.
        const std::uint32_t half = at.count/2;
        // Equal centres are ordered by triangle number, which fixes the set of triangles on each
        // side of the split.
        std::nth_element(begin, begin + half, end, [&](std::uint32_t a, std::uint32_t b) {
            return centres[a][axis] < centres[b][axis] || (centres[a][axis] == centres[b][axis] && a < b);
        });
        const std::uint32_t left = std::uint32_t(mesh.nodes.size());
        // This can move the nodes in memory, so they are reached by index and no reference is held
        // across it.
        mesh.nodes.resize(mesh.nodes.size() + 2);
        mesh.nodes[at.node].first = left;
        mesh.nodes[at.node].count = 0;
        pending.push_back({left + 1, at.first + half, at.count - half});
        // Pushed last, so the left half is handled first. Ten triangles split 5 and 5 into nodes 1
        // and 2; node 1 then splits 2 and 3 into nodes 3 and 4, and node 2 into nodes 5 and 6, all
        // leaves. Swapping the two pushes would number the nodes differently.
        pending.push_back({left, at.first, half});
    }

    out = writeCookedMesh(mesh);
    return true;
}

}
