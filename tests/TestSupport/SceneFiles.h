#pragma once
// Small scene files of the formats the Assimp importer reads, written by the tests themselves: an
// OBJ quad of two triangles with its .mtl and a texture, a PLY triangle with vertex colours, a
// COLLADA two-node hierarchy with an animation and a textured material, an OpenGEX triangle, and
// an FBX written by Assimp's exporter from the COLLADA one. A test that uses `writeFbx` links
// Assimp.

#include <string>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "TestSupport.h"

namespace LumaraEngine::TestSupport {

// The OBJ quad "Quad" (4 vertices, 6 indices) with material "Painted" from `mtl`; `faces` replaces
// its two faces.
inline std::string objQuad(const std::string& mtl = "quad.mtl",
    const std::string& faces = "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n")
{
    return "mtllib " + mtl + "\no Quad\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "vn 0 0 1\nusemtl Painted\n" + faces;
}

// The material "Painted" with `texture` as its diffuse map.
inline std::string objMaterial(const std::string& texture = "quad.png") {
    return "newmtl Painted\nKd 0.5 0.25 1\nmap_Kd " + texture + "\n";
}

// A PLY triangle with red, green and blue vertices (3 vertices, 3 indices); `x` is the second
// vertex's x.
inline std::string plyTriangle(const std::string& x = "1") {
    return "ply\nformat ascii 1.0\nelement vertex 3\n"
        "property float x\nproperty float y\nproperty float z\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
        "0 0 0 255 0 0\n" + x + " 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n";
}

// A COLLADA scene: "Parent" (at y = 1) holding "Child" (at x = `childX`) with the triangle
// "Triangle" (3 vertices, 3 indices) and the material "Paint" whose diffuse texture is `texture`;
// the animation "Move" moves the child from x = 1 to x = 2 in one second.
inline std::string colladaHierarchy(const std::string& texture = "paint.png", const std::string& childX = "1") {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="paint" name="paint"><init_from>)" + texture + R"(</init_from></image></library_images>
  <library_effects><effect id="paint-effect"><profile_COMMON>
    <newparam sid="paint-surface"><surface type="2D"><init_from>paint</init_from></surface></newparam>
    <newparam sid="paint-sampler"><sampler2D><source>paint-surface</source></sampler2D></newparam>
    <technique sid="common"><lambert><diffuse><texture texture="paint-sampler" texcoord="UVMap"/></diffuse></lambert></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="Paint" name="Paint"><instance_effect url="#paint-effect"/></material></library_materials>
  <library_geometries><geometry id="tri" name="Triangle"><mesh>
    <source id="tri-positions"><float_array id="tri-positions-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#tri-positions-array" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="tri-uvs"><float_array id="tri-uvs-array" count="6">0 0 1 0 0 1</float_array>
      <technique_common><accessor source="#tri-uvs-array" count="3" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
    <vertices id="tri-vertices"><input semantic="POSITION" source="#tri-positions"/></vertices>
    <triangles material="PaintSymbol" count="1">
      <input semantic="VERTEX" source="#tri-vertices" offset="0"/><input semantic="TEXCOORD" source="#tri-uvs" offset="0" set="0"/>
      <p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_animations><animation id="Move" name="Move">
    <source id="move-input"><float_array id="move-input-array" count="2">0 1</float_array>
      <technique_common><accessor source="#move-input-array" count="2" stride="1"><param name="TIME" type="float"/></accessor></technique_common></source>
    <source id="move-output"><float_array id="move-output-array" count="6">1 0 0 2 0 0</float_array>
      <technique_common><accessor source="#move-output-array" count="2" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="move-interpolation"><Name_array id="move-interpolation-array" count="2">LINEAR LINEAR</Name_array>
      <technique_common><accessor source="#move-interpolation-array" count="2" stride="1"><param name="INTERPOLATION" type="name"/></accessor></technique_common></source>
    <sampler id="move-sampler"><input semantic="INPUT" source="#move-input"/><input semantic="OUTPUT" source="#move-output"/>
      <input semantic="INTERPOLATION" source="#move-interpolation"/></sampler>
    <channel source="#move-sampler" target="Child/location"/>
  </animation></library_animations>
  <library_visual_scenes><visual_scene id="Scene" name="Scene">
    <node id="Parent" name="Parent" sid="Parent"><translate sid="location">0 1 0</translate>
      <node id="Child" name="Child" sid="Child"><translate sid="location">)" + childX + R"( 0 0</translate>
        <instance_geometry url="#tri"><bind_material><technique_common>
          <instance_material symbol="PaintSymbol" target="#Paint"><bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/></instance_material>
        </technique_common></bind_material></instance_geometry>
      </node>
    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

// An OpenGEX node "Box" with one triangle (3 vertices, 3 indices); `x` is the second vertex's x.
inline std::string ogexTriangle(const std::string& x = "1") {
    return R"(Metric (key = "distance") {float {1.0}}
Metric (key = "up") {string {"y"}}
GeometryNode $node1
{
    Name {string {"Box"}}
    ObjectRef {ref {$geometry1}}
}
GeometryObject $geometry1
{
    Mesh (primitive = "triangles")
    {
        VertexArray (attrib = "position") { float[3] {{0, 0, 0}, {)" + x + R"(, 0, 0}, {0, 1, 0}} }
        IndexArray { unsigned_int32[3] {{0, 1, 2}} }
    }
}
)";
}

// The COLLADA scene `collada` written as an FBX file `name` in `folder` by Assimp's exporter, in
// its ASCII form (the binary form of this Assimp version cannot be read back); the path, or an
// empty one when the export failed.
inline std::string writeFbx(const TemporaryFolder& folder, const std::string& collada, const std::string& name) {
    const std::string source = folder.write(name + ".source.dae", collada).string();
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(source, 0);
    if(!scene) return {};
    const std::string path = (folder.path()/name).string();
    Assimp::Exporter exporter;
    if(exporter.Export(scene, "fbxa", path) != AI_SUCCESS) return {};
    return path;
}

}
