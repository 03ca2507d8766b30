// Reads a scene file with the web runtime's reader and prints what it found, one line each:
//   node read-scene.cjs <LumaraRuntime.js> <scene file>
// "object <index> <id> <parent> <name> <x> <y> <z>" per object (world translation, 3 decimals),
// "component <object index> <mesh> <material>" per mesh component and
// "mesh <index> <vertex count> <index count> <first three indices>" per mesh; on a file it
// cannot read, "error <message>" and exit code 1.
'use strict';

const fs = require('fs');

const [runtimePath, scenePath] = process.argv.slice(2);
const LumaraRuntime = require(runtimePath);
const bytes = fs.readFileSync(scenePath);
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

LumaraRuntime.readScene(buffer, LumaraRuntime.decoder()).then((scene) => {
    const lines = [];
    for(const object of scene.objects) lines.push(['object', object.index, object.id, object.parent, object.name || '-',
        ...object.translation.map((value) => value.toFixed(3))].join(' '));
    for(const component of scene.meshComponents)
        lines.push(['component', component.objectIndex, component.mesh, component.material].join(' '));
    scene.meshes.forEach((mesh, index) => {
        if(!mesh) return;
        const first = mesh.indexData ? Array.from(mesh.indexData.slice(0, 3)) : [];
        lines.push(['mesh', index, mesh.vertexCount, mesh.indexCount, ...first].join(' '));
    });
    console.log(lines.join('\n'));
}, (error) => {
    console.log('error ' + error.message);
    process.exit(1);
});
