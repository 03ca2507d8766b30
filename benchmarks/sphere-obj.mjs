// Geometry the benchmark scripts share: a vertex grid's triangles and the UV sphere as an OBJ file.
import fs from 'node:fs';
import path from 'node:path';

// Indices of a (rows + 1) × (columns + 1) vertex grid, two triangles per cell.
export function gridIndices(rows, columns) {
    const indices = new Uint32Array(rows*columns*6);
    let n = 0;
    for(let r = 0; r < rows; ++r) for(let c = 0; c < columns; ++c) {
        const a = r*(columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
        indices.set([a, d, b, b, d, e], n);
        n += 6;
    }
    return indices;
}

// The UV sphere of mesh-benchmark.mjs as an OBJ file: one object "sphere" with positions, texture
// coordinates and normals, 2 × rings × segments triangles. With `mtl`, the faces use the material
// "Painted" of that material file, written beside.
export function sphereObj(file, rings, segments, mtl) {
    const positions = [], uvs = [], normals = [], faces = [];
    for(let r = 0; r <= rings; ++r) for(let s = 0; s <= segments; ++s) {
        const theta = Math.PI*r/rings, phi = 2*Math.PI*s/segments;
        const p = [Math.sin(theta)*Math.sin(phi), -Math.cos(theta), Math.sin(theta)*Math.cos(phi)].map(c => c.toFixed(6)).join(' ');
        positions.push(`v ${p}`);
        uvs.push(`vt ${(s/segments).toFixed(6)} ${(1 - r/rings).toFixed(6)}`);
        normals.push(`vn ${p}`);
    }
    const indices = gridIndices(rings, segments);
    for(let i = 0; i < indices.length; i += 3) {
        const [a, b, c] = [indices[i] + 1, indices[i + 1] + 1, indices[i + 2] + 1];
        faces.push(`f ${a}/${a}/${a} ${b}/${b}/${b} ${c}/${c}/${c}`);
    }
    const lines = ['o sphere', positions.join('\n'), uvs.join('\n'), normals.join('\n'), faces.join('\n')];
    if(mtl) {
        lines.unshift(`mtllib ${path.basename(mtl)}`);
        lines.splice(lines.length - 1, 0, 'usemtl Painted');
        fs.writeFileSync(mtl, 'newmtl Painted\nKd 0.8 0.4 0.2\n');
    }
    fs.writeFileSync(file, lines.join('\n') + '\n');
}
