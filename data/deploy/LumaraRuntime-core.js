/**
 * LumaraRuntime.js: the web runtime that packaged Lumara apps load.
 *
 * Page-facing entry. Load this file as a classic script (it defines the global `LumaraRuntime`;
 * in Node.js `require()` returns the same object), then start an engine on a canvas:
 *
 *     const engine = LumaraRuntime.createEngine({
 *         canvas: 'canvas',        // the canvas element, or its id
 *         scene: 'MyProject.bin',  // the scene file: the project name followed by ".bin"
 *         connect: true,           // talk to the preview server on the page's host; by default
 *                                  // true on http: and https: pages
 *     });
 *     engine.registerComponent(MyComponent); // records the class in engine.components
 *     engine.xrSession;                      // the running XR session, or null
 *     engine.requestXRSession('immersive-vr', {optionalFeatures: ['local']});
 *     await engine.ready;                    // resolves once the scene is up
 *
 * An element with the id "vr-button" starts an "immersive-vr" session when clicked. Pages built
 * by packaging reach this entry through the runtime API package (`loadRuntime()` of
 * "@lumaraengine/api"), which picks the runtime file of the browser's features.
 *
 * What this runtime does: it fetches the scene file, walks its chunks ("LME" and a kind letter,
 * a 32-bit size, the payload padded to 4 bytes; unknown kinds are skipped), reads the objects and
 * their mesh components from the scene chunk, decodes the mesh chunks with meshoptimizer's
 * decoder, and draws every object that has a mesh component at its world transform with one
 * simple lit shader on WebGL2. The camera is the view transform the preview server sends while
 * its benchmark pose is 0 or more, else a view that frames the meshes' bounding spheres. Over a
 * WebSocket to the page's host it applies the server's settings, reports the loaded scene, sends
 * frame timings every 30 frames and the start of an XR session, and reloads the page (full
 * reload) or the scene (reload) when the server asks; a closed socket is reopened with a growing
 * delay.
 *
 * What it does not do: it runs no components (registered classes are only recorded), simulates
 * no physics, loads no glTF at run time, and draws no textures, materials, lights, texts or
 * skins. A scene file it cannot read gives one console error; the page and its socket stay, so
 * a later reload can succeed.
 */
var LumaraRuntime = (function() {
    'use strict';

    /* Message types of the preview protocol */
    var MessageType = {
        FullReload: 1,
        SettingsUpdate: 2,
        Reload: 3,
        SceneLoaded: 4,
        FrameTimings: 5,
        HeadsetActivated: 6
    };

    /* Profiling sections, in the order of a frame record */
    var SectionNames = ['Frame', 'Meshes', 'Texts', 'Skinning', 'Render', 'JobSystem', 'PreRender',
        'Animations', 'Inputs', 'JavaScript', 'SceneGraph', 'Physics', 'Views', 'Lights', 'LightsUpload',
        'Materials', 'Shadows', 'Culling', 'PostRender', 'TextureStreaming', 'Frame (GPU)'];
    var Section = {Frame: 0, Meshes: 1, Render: 4, SceneGraph: 10};
    var FramesPerTimings = 30;
    var FrameTimingsSize = 8 + FramesPerTimings*SectionNames.length*2;
    var SettingsUpdateSize = 48;

    /* Reconnection delays in milliseconds: the first, and the most it grows to */
    var ReconnectDelay = 250;
    var MaxReconnectDelay = 8000;

    /* Mesh attribute names and index types, as the mesh chunk stores them */
    var AttributePosition = 1;
    var AttributeNormal = 4;
    var IndexTypeSizes = [0, 1, 2, 4];

    /* A scene file that cannot be read */
    function SceneError(message) {
        var error = new Error(message);
        error.name = 'SceneError';
        return error;
    }

    function roundUp4(value) {
        return (value + 3) & ~3;
    }

    /* Scene file reading */

    // The chunks of a scene file (an ArrayBuffer), in file order: {kind, offset, size, payload}
    // with the payload as a DataView. Throws a SceneError when a chunk is not framed or does not
    // fit the file.
    function readChunks(buffer) {
        var bytes = new Uint8Array(buffer);
        var view = new DataView(buffer);
        var chunks = [];
        var offset = 0;
        while(offset < bytes.length) {
            if(bytes.length - offset < 8)
                throw SceneError('the file is truncated: ' + (bytes.length - offset) + ' bytes of a chunk header at offset ' + offset);
            if(bytes[offset] !== 0x4c || bytes[offset + 1] !== 0x4d || bytes[offset + 2] !== 0x45)
                throw SceneError('no chunk starts at offset ' + offset + ': this is not a scene file or it is damaged');
            var size = view.getUint32(offset + 4, true);
            if(size > bytes.length - offset - 8)
                throw SceneError('the file is truncated: the chunk at offset ' + offset + ' holds ' + size + ' bytes, ' + (bytes.length - offset - 8) + ' are left');
            chunks.push({
                kind: String.fromCharCode(bytes[offset + 3]),
                offset: offset,
                size: size,
                payload: new DataView(buffer, offset + 8, size)
            });
            offset += 8 + roundUp4(size);
        }
        return chunks;
    }

    // A stored dual quaternion at `offset` of `view`: {real: [x, y, z, w], dual: [x, y, z, w]}.
    function readDualQuaternion(view, offset) {
        var values = [];
        for(var i = 0; i !== 8; ++i) values.push(view.getFloat32(offset + 4*i, true));
        return {real: values.slice(0, 4), dual: values.slice(4, 8)};
    }

    function quaternionMultiply(a, b) {
        return [
            a[3]*b[0] + a[0]*b[3] + a[1]*b[2] - a[2]*b[1],
            a[3]*b[1] - a[0]*b[2] + a[1]*b[3] + a[2]*b[0],
            a[3]*b[2] + a[0]*b[1] - a[1]*b[0] + a[2]*b[3],
            a[3]*b[3] - a[0]*b[0] - a[1]*b[1] - a[2]*b[2]
        ];
    }

    function conjugate(q) {
        return [-q[0], -q[1], -q[2], q[3]];
    }

    // The translation of a unit dual quaternion: the vector part of 2 · dual · conjugate(real).
    function translationOf(dq) {
        var t = quaternionMultiply(dq.dual, conjugate(dq.real));
        return [2*t[0], 2*t[1], 2*t[2]];
    }

    function dualQuaternionMultiply(a, b) {
        var dual1 = quaternionMultiply(a.real, b.dual);
        var dual2 = quaternionMultiply(a.dual, b.real);
        return {
            real: quaternionMultiply(a.real, b.real),
            dual: [dual1[0] + dual2[0], dual1[1] + dual2[1], dual1[2] + dual2[2], dual1[3] + dual2[3]]
        };
    }

    function isOne(value) {
        return Math.abs(value - 1) < 1e-5*(Math.abs(value) + 1);
    }

    // The world transform and scaling of a child from its parent's world values and its local
    // ones: the parent's scaling stretches the child's offset, scalings multiply.
    function concatenate(parent, parentScaling, child, childScaling) {
        if(isOne(parentScaling[0]) && isOne(parentScaling[1]) && isOne(parentScaling[2]))
            return {transform: dualQuaternionMultiply(parent, child), scaling: childScaling.slice()};
        var t = translationOf(child);
        var scaled = [t[0]*parentScaling[0], t[1]*parentScaling[1], t[2]*parentScaling[2], 0];
        var dual = quaternionMultiply(scaled, child.real);
        var stretched = {real: child.real, dual: [dual[0]/2, dual[1]/2, dual[2]/2, dual[3]/2]};
        return {
            transform: dualQuaternionMultiply(parent, stretched),
            scaling: [parentScaling[0]*childScaling[0], parentScaling[1]*childScaling[1], parentScaling[2]*childScaling[2]]
        };
    }

    // The 4×4 column-major matrix of a dual quaternion with a scaling of the rotation's columns.
    function matrixOf(dq, scaling) {
        var x = dq.real[0], y = dq.real[1], z = dq.real[2], w = dq.real[3];
        var t = translationOf(dq);
        var s = scaling || [1, 1, 1];
        return new Float32Array([
            (1 - 2*(y*y + z*z))*s[0], 2*(x*y + z*w)*s[0], 2*(x*z - y*w)*s[0], 0,
            2*(x*y - z*w)*s[1], (1 - 2*(x*x + z*z))*s[1], 2*(y*z + x*w)*s[1], 0,
            2*(x*z + y*w)*s[2], 2*(y*z - x*w)*s[2], (1 - 2*(x*x + y*y))*s[2], 0,
            t[0], t[1], t[2], 1
        ]);
    }

    function checkRange(what, offset, size, limit) {
        if(offset < 0 || size < 0 || offset + size > limit)
            throw SceneError(what + ' does not fit its chunk (' + (offset + size) + ' of ' + limit + ' bytes)');
    }

    // The scene graph at `offset` of the scene chunk: manager names and objects in storage order,
    // each with id, parent index, local and world transform and world matrix.
    function readSceneGraph(view, offset, size) {
        checkRange('the scene graph header', offset, 12, view.byteLength);
        var objectCount = view.getUint16(offset, true);
        var managerCount = view.getUint16(offset + 2, true);
        var capacity = objectCount + view.getUint16(offset + 4, true);
        var componentCapacity = view.getUint16(offset + 6, true) + view.getUint16(offset + 8, true);
        if(objectCount === 0) throw SceneError('the scene graph has no root object');

        /* Regions back to back behind the 12-byte header */
        var at = offset + 12;
        var names = at; at += 12*managerCount;
        var objectData = at; at += 8*capacity;
        var idToIndex = at; at += 2*capacity;
        var indexToId = at; at += 2*capacity;
        at += 4*Math.ceil(capacity/32);
        var local = at; at += 32*capacity;
        at += 32*capacity;
        var localScaling = at; at += 12*capacity;
        at += 12*capacity;
        at += 2*((capacity + 2) & ~1);
        at += 3*componentCapacity;
        checkRange('the scene graph', offset, at - offset, Math.min(view.byteLength, offset + size));

        var managers = [];
        for(var m = 0; m !== managerCount; ++m) {
            var name = '';
            for(var c = 0; c !== 12; ++c) {
                var code = view.getUint8(names + 12*m + c);
                if(code === 0) break;
                name += String.fromCharCode(code);
            }
            managers.push(name);
        }

        var objects = [];
        for(var i = 0; i !== objectCount; ++i) {
            var parent = view.getUint16(objectData + 8*i, true);
            if(i > 0 && parent >= i) throw SceneError('object ' + i + ' names parent ' + parent + ', which does not come before it');
            var localTransform = readDualQuaternion(view, local + 32*i);
            var localScale = [view.getFloat32(localScaling + 12*i, true), view.getFloat32(localScaling + 12*i + 4, true),
                view.getFloat32(localScaling + 12*i + 8, true)];
            var world;
            if(i === 0 || parent === 0) world = {transform: localTransform, scaling: localScale};
            else world = concatenate(objects[parent].world, objects[parent].worldScaling, localTransform, localScale);
            objects.push({
                index: i,
                id: view.getUint16(indexToId + 2*i, true),
                parent: parent,
                name: '',
                local: localTransform,
                localScaling: localScale,
                world: world.transform,
                worldScaling: world.scaling,
                translation: translationOf(world.transform),
                matrix: matrixOf(world.transform, world.scaling)
            });
        }

        return {
            managers: managers,
            objects: objects,
            capacity: capacity,
            indexOfId: function(id) {
                return id < capacity ? view.getUint16(idToIndex + 2*id, true) : 0xffff;
            }
        };
    }

    // The common header of a component manager block and where its child data starts.
    function managerHeader(view, offset, size) {
        var capacity = view.getUint16(offset + 4, true);
        var header = {
            capacity: capacity,
            activeCount: view.getUint16(offset + 6, true),
            size: view.getUint16(offset + 8, true),
            objects: offset + 12 + 4*capacity,
            childData: offset + 12 + 4*capacity + 2*((capacity + 1) & ~1)
        };
        checkRange('a component manager', offset, header.childData - offset, offset + size);
        return header;
    }

    // The mesh components of the "mesh" manager block: {object (id), mesh, material} for each
    // active component.
    function readMeshComponents(view, offset, size) {
        var header = managerHeader(view, offset, size);
        var capacity = header.capacity;
        checkRange('the mesh manager groups', header.childData, 4, offset + size);
        var groupCount = view.getUint32(header.childData, true) & 0xffff;
        var offsetCount = 2*groupCount + 1;
        var padded = (header.childData + 4 + 2*capacity + 2*offsetCount - offset) % 4 ? offsetCount + 1 : offsetCount;
        var meshes = header.childData + 4 + 2*capacity + 2*padded;
        var materials = meshes + 2*capacity;
        checkRange('the mesh manager', offset, materials + 2*capacity - offset, offset + size);
        if(header.activeCount > capacity) throw SceneError('the mesh manager has more active components than slots');

        var components = [];
        for(var i = 0; i !== header.activeCount; ++i) components.push({
            object: view.getUint16(header.objects + 2*i, true),
            mesh: view.getUint16(meshes + 2*i, true),
            material: view.getUint16(materials + 2*i, true)
        });
        return components;
    }

    // The object names of the "name" manager block, by object id.
    function readNames(view, offset, size) {
        var header = managerHeader(view, offset, size);
        var names = [];
        var at = header.childData;
        var end = offset + size;
        for(var i = 0; i !== header.capacity && at < end; ++i) {
            var name = [];
            while(at < end && view.getUint8(at) !== 0) name.push(view.getUint8(at++));
            ++at;
            names.push(decodeUtf8(new Uint8Array(name)));
        }
        return names;
    }

    function decodeUtf8(bytes) {
        if(typeof TextDecoder !== 'undefined') return new TextDecoder().decode(bytes);
        return String.fromCharCode.apply(null, bytes);
    }

    function encodeUtf8(text) {
        if(typeof TextEncoder !== 'undefined') return new TextEncoder().encode(text);
        var bytes = new Uint8Array(text.length);
        for(var i = 0; i !== text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xff;
        return bytes;
    }

    // The scene chunk's objects and mesh components.
    function readSceneChunk(view) {
        if(view.byteLength < 20) throw SceneError('the scene chunk is shorter than its header');
        var graphSize = view.getUint32(4, true);
        var managersSize = view.getUint32(8, true);
        checkRange('the scene graph', 20, graphSize, view.byteLength);
        checkRange('the component managers', 20 + graphSize, managersSize, view.byteLength);
        var graph = readSceneGraph(view, 20, graphSize);

        /* One block per registered manager, in the graph's registration order */
        var blocks = {};
        var at = 20 + graphSize;
        var end = 20 + graphSize + managersSize;
        graph.managers.forEach(function(name) {
            checkRange('the ' + name + ' component manager', at, 12, end);
            var size = view.getUint32(at, true);
            if(size < 12) throw SceneError('the ' + name + ' component manager block is ' + size + ' bytes long');
            checkRange('the ' + name + ' component manager', at, size, end);
            if(!(name in blocks)) blocks[name] = {offset: at, size: size};
            at += roundUp4(size);
        });

        var meshComponents = [];
        if(blocks.mesh && blocks.mesh.size > 12)
            meshComponents = readMeshComponents(view, blocks.mesh.offset, blocks.mesh.size);
        meshComponents.forEach(function(component) {
            component.objectIndex = graph.indexOfId(component.object);
            if(component.objectIndex >= graph.objects.length)
                throw SceneError('a mesh component belongs to object ' + component.object + ', which is not in the scene');
        });
        if(blocks.name && blocks.name.size > 12) {
            var names = readNames(view, blocks.name.offset, blocks.name.size);
            graph.objects.forEach(function(object) {
                if(object.id < names.length) object.name = names[object.id];
            });
        }
        return {objects: graph.objects, managers: graph.managers, meshComponents: meshComponents,
            viewComponent: view.getUint16(12, true)};
    }

    // One mesh chunk: counts, index type, attribute table, bounding sphere and the decoded
    // vertex and index bytes.
    function readMesh(view, decoder) {
        if(view.byteLength < 52) throw SceneError('a mesh chunk is shorter than its header');
        var tableSize = view.getUint32(4, true);
        var vertexSize = view.getUint32(8, true);
        var indexSize = view.getUint32(12, true);
        var mesh = {
            vertexCount: view.getUint32(16, true),
            indexCount: view.getUint32(20, true),
            indexType: view.getUint32(28, true),
            center: [view.getFloat32(36, true), view.getFloat32(40, true), view.getFloat32(44, true)],
            radius: view.getFloat32(48, true),
            attributes: []
        };
        var attributeCount = view.getUint32(24, true);
        var flags = view.getUint8(32);
        if(tableSize !== 20*attributeCount) throw SceneError('a mesh chunk has an attribute table of ' + tableSize + ' bytes for ' + attributeCount + ' attributes');
        checkRange('a mesh', 0, 52 + tableSize + roundUp4(vertexSize) + indexSize, view.byteLength);
        if(mesh.indexCount && !IndexTypeSizes[mesh.indexType]) throw SceneError('a mesh chunk has the unknown index type ' + mesh.indexType);
        for(var a = 0; a !== attributeCount; ++a) {
            var at = 52 + 20*a;
            mesh.attributes.push({
                format: view.getUint32(at, true),
                name: view.getUint16(at + 4, true),
                stride: view.getInt16(at + 12, true),
                arraySize: view.getUint16(at + 14, true),
                offset: view.getUint32(at + 16, true)
            });
        }
        var stride = mesh.attributes.length ? mesh.attributes[0].stride : 0;

        var vertexSource = new Uint8Array(view.buffer, view.byteOffset + 52 + tableSize, vertexSize);
        var indexSource = new Uint8Array(view.buffer, view.byteOffset + 52 + tableSize + roundUp4(vertexSize), indexSize);
        try {
            if(flags & 1) {
                mesh.vertexData = new Uint8Array(mesh.vertexCount*stride);
                if(mesh.vertexCount) decoder.decodeVertexBuffer(mesh.vertexData, mesh.vertexCount, stride, vertexSource);
            } else {
                if(vertexSize < mesh.vertexCount*stride) throw SceneError('a mesh chunk holds ' + vertexSize + ' vertex bytes for ' + mesh.vertexCount + ' vertices');
                mesh.vertexData = vertexSource.slice();
            }
            if(!mesh.indexCount) {
                mesh.indexData = null;
            } else if(flags & 2) {
                /* Encoded indices are always 32-bit */
                var decoded = new Uint8Array(mesh.indexCount*4);
                decoder.decodeIndexBuffer(decoded, mesh.indexCount, 4, indexSource);
                mesh.indexData = new Uint32Array(decoded.buffer);
                mesh.indexType = 3;
            } else {
                var indexBytes = IndexTypeSizes[mesh.indexType]*mesh.indexCount;
                if(indexSize < indexBytes) throw SceneError('a mesh chunk holds ' + indexSize + ' index bytes for ' + mesh.indexCount + ' indices');
                var copy = indexSource.slice(0, indexBytes);
                mesh.indexData = mesh.indexType === 1 ? copy : mesh.indexType === 2 ? new Uint16Array(copy.buffer) : new Uint32Array(copy.buffer);
            }
        } catch(error) {
            if(error.name === 'SceneError') throw error;
            throw SceneError('a mesh could not be decoded: ' + error.message);
        }
        if(mesh.indexData) for(var i = 0; i !== mesh.indexData.length; ++i)
            if(mesh.indexData[i] >= mesh.vertexCount) throw SceneError('a mesh index points past its ' + mesh.vertexCount + ' vertices');
        return mesh;
    }

    // Reads a whole scene file (an ArrayBuffer) with a meshoptimizer decoder: resolves to
    // {version, clearColor, objects, managers, meshComponents, meshes (by mesh index, 0 empty),
    // chunkKinds}. Rejects with a SceneError when the file cannot be read.
    function readScene(buffer, decoder) {
        return Promise.resolve(decoder && decoder.ready).then(function() {
            var chunks = readChunks(buffer);
            var scene = {version: null, clearColor: [0.168, 0.168, 0.168, 1], meshes: [null],
                chunkKinds: chunks.map(function(chunk) { return chunk.kind; }).join('')};
            var sceneChunk = null;
            chunks.forEach(function(chunk) {
                var view = chunk.payload;
                if(chunk.kind === 'V') {
                    if(view.byteLength < 6) throw SceneError('the version chunk is too short');
                    scene.version = [view.getUint16(0, true), view.getUint16(2, true), view.getUint16(4, true)];
                } else if(chunk.kind === 'R') {
                    if(view.byteLength < 4) throw SceneError('the rendering settings chunk is too short');
                    var color = view.getUint32(0, true);
                    scene.clearColor = [(color & 0xff)/255, ((color >>> 8) & 0xff)/255, ((color >>> 16) & 0xff)/255, (color >>> 24)/255];
                } else if(chunk.kind === 'S') {
                    if(sceneChunk) throw SceneError('the file holds two scene chunks');
                    sceneChunk = view;
                } else if(chunk.kind === 'M') {
                    scene.meshes.push(readMesh(view, decoder));
                }
                /* Every other kind, known or not, is not drawn by this runtime */
            });
            if(!scene.version) throw SceneError('the file has no version chunk');
            if(scene.version[0] !== 1) throw SceneError('the file has format version ' + scene.version.join('.') + ', this runtime reads 1.x');
            if(!sceneChunk) throw SceneError('the file has no scene chunk');
            var content = readSceneChunk(sceneChunk);
            scene.objects = content.objects;
            scene.managers = content.managers;
            scene.meshComponents = content.meshComponents;
            scene.meshComponents.forEach(function(component) {
                if(component.mesh >= scene.meshes.length)
                    throw SceneError('a mesh component names mesh ' + component.mesh + ', the file holds ' + (scene.meshes.length - 1));
            });
            return scene;
        });
    }

    /* Drawing */

    var VertexShader =
        '#version 300 es\n' +
        'layout(location = 0) in vec3 position;\n' +
        'layout(location = 1) in vec3 normal;\n' +
        'uniform mat4 model;\n' +
        'uniform mat4 viewProjection;\n' +
        'out vec3 worldPosition;\n' +
        'out vec3 worldNormal;\n' +
        'void main() {\n' +
        '    vec4 world = model*vec4(position, 1.0);\n' +
        '    worldPosition = world.xyz;\n' +
        '    worldNormal = mat3(model)*normal;\n' +
        '    gl_Position = viewProjection*world;\n' +
        '}\n';

    /* Lit from one direction with some ambient light; meshes without normals get the face's */
    var FragmentShader =
        '#version 300 es\n' +
        'precision highp float;\n' +
        'in vec3 worldPosition;\n' +
        'in vec3 worldNormal;\n' +
        'uniform bool hasNormals;\n' +
        'uniform vec3 color;\n' +
        'uniform vec3 lightDirection;\n' +
        'out vec4 fragmentColor;\n' +
        'void main() {\n' +
        '    vec3 n = hasNormals ? normalize(worldNormal) : normalize(cross(dFdx(worldPosition), dFdy(worldPosition)));\n' +
        '    float light = 0.4 + 0.6*abs(dot(n, lightDirection));\n' +
        '    fragmentColor = vec4(color*light, 1.0);\n' +
        '}\n';

    var MeshColor = [0.9, 0.55, 0.15];
    var LightDirection = (function() {
        var d = [0.3, 0.8, 0.52], l = Math.sqrt(d[0]*d[0] + d[1]*d[1] + d[2]*d[2]);
        return [d[0]/l, d[1]/l, d[2]/l];
    })();
    var FieldOfView = Math.PI/3;

    /* GL type, size in bytes and normalization of the thirteen component types of a vertex format */
    function componentType(gl, index) {
        return [
            [gl.FLOAT, 4, false], [gl.HALF_FLOAT, 2, false], null,
            [gl.UNSIGNED_BYTE, 1, false], [gl.UNSIGNED_BYTE, 1, true], [gl.BYTE, 1, false], [gl.BYTE, 1, true],
            [gl.UNSIGNED_SHORT, 2, false], [gl.UNSIGNED_SHORT, 2, true], [gl.SHORT, 2, false], [gl.SHORT, 2, true],
            [gl.UNSIGNED_INT, 4, false], [gl.INT, 4, false]
        ][index];
    }

    function compileProgram(gl) {
        function shader(type, source) {
            var s = gl.createShader(type);
            gl.shaderSource(s, source);
            gl.compileShader(s);
            if(!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error('shader compilation failed: ' + gl.getShaderInfoLog(s));
            return s;
        }
        var program = gl.createProgram();
        gl.attachShader(program, shader(gl.VERTEX_SHADER, VertexShader));
        gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FragmentShader));
        gl.linkProgram(program);
        if(!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error('shader linking failed: ' + gl.getProgramInfoLog(program));
        return {
            program: program,
            model: gl.getUniformLocation(program, 'model'),
            viewProjection: gl.getUniformLocation(program, 'viewProjection'),
            hasNormals: gl.getUniformLocation(program, 'hasNormals'),
            color: gl.getUniformLocation(program, 'color'),
            lightDirection: gl.getUniformLocation(program, 'lightDirection')
        };
    }

    // WebGL2 buffers and a vertex array of a read mesh; null when it has no usable positions.
    function uploadMesh(gl, mesh) {
        var position = null, normal = null;
        mesh.attributes.forEach(function(attribute) {
            if(attribute.arraySize) return;
            if(attribute.name === AttributePosition && !position) position = attribute;
            if(attribute.name === AttributeNormal && !normal) normal = attribute;
        });
        if(!position || !mesh.vertexCount) return null;

        var vao = gl.createVertexArray();
        gl.bindVertexArray(vao);
        var vertexBuffer = gl.createBuffer();
        gl.bindBuffer(gl.ARRAY_BUFFER, vertexBuffer);
        gl.bufferData(gl.ARRAY_BUFFER, mesh.vertexData, gl.STATIC_DRAW);
        var hasNormals = false;
        [[0, position], [1, normal]].forEach(function(entry) {
            var attribute = entry[1];
            if(!attribute) return;
            var format = attribute.format - 1;
            var type = format >= 0 && format < 52 ? componentType(gl, format % 13) : null;
            if(!type) return;
            gl.enableVertexAttribArray(entry[0]);
            gl.vertexAttribPointer(entry[0], Math.min(3, Math.floor(format/13) + 1), type[0], type[2], attribute.stride, attribute.offset);
            if(entry[0] === 1) hasNormals = true;
        });
        var indexBuffer = null;
        if(mesh.indexData) {
            indexBuffer = gl.createBuffer();
            gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, indexBuffer);
            gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, mesh.indexData, gl.STATIC_DRAW);
        }
        gl.bindVertexArray(null);
        return {
            vao: vao,
            buffers: indexBuffer ? [vertexBuffer, indexBuffer] : [vertexBuffer],
            hasNormals: hasNormals,
            count: mesh.indexData ? mesh.indexCount : mesh.vertexCount,
            indexType: mesh.indexData ? [0, gl.UNSIGNED_BYTE, gl.UNSIGNED_SHORT, gl.UNSIGNED_INT][mesh.indexType] : 0
        };
    }

    function multiply(a, b) {
        var out = new Float32Array(16);
        for(var column = 0; column !== 4; ++column) for(var row = 0; row !== 4; ++row) {
            var sum = 0;
            for(var k = 0; k !== 4; ++k) sum += a[k*4 + row]*b[column*4 + k];
            out[column*4 + row] = sum;
        }
        return out;
    }

    function perspective(aspect, near, far) {
        var f = 1/Math.tan(FieldOfView/2);
        return new Float32Array([f/aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near)/(near - far), -1, 0, 0, 2*far*near/(near - far), 0]);
    }

    // The inverse of a rigid transform (rotation and translation only).
    function rigidInverse(m) {
        var out = new Float32Array(16);
        for(var i = 0; i !== 3; ++i) for(var j = 0; j !== 3; ++j) out[j*4 + i] = m[i*4 + j];
        for(var r = 0; r !== 3; ++r) out[12 + r] = -(out[r]*m[12] + out[4 + r]*m[13] + out[8 + r]*m[14]);
        out[15] = 1;
        return out;
    }

    // The bounding sphere around the world-space bounding spheres of the drawn meshes.
    function sceneBounds(drawables) {
        var spheres = drawables.map(function(drawable) {
            var m = drawable.matrix;
            var c = drawable.mesh.center;
            var scale = Math.max(Math.hypot(m[0], m[1], m[2]), Math.hypot(m[4], m[5], m[6]), Math.hypot(m[8], m[9], m[10]));
            return {center: [m[0]*c[0] + m[4]*c[1] + m[8]*c[2] + m[12], m[1]*c[0] + m[5]*c[1] + m[9]*c[2] + m[13],
                m[2]*c[0] + m[6]*c[1] + m[10]*c[2] + m[14]], radius: drawable.mesh.radius*scale};
        });
        if(!spheres.length) return {center: [0, 0, 0], radius: 1};
        var min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
        spheres.forEach(function(s) {
            for(var i = 0; i !== 3; ++i) {
                min[i] = Math.min(min[i], s.center[i] - s.radius);
                max[i] = Math.max(max[i], s.center[i] + s.radius);
            }
        });
        var center = [(min[0] + max[0])/2, (min[1] + max[1])/2, (min[2] + max[2])/2];
        var radius = 0;
        spheres.forEach(function(s) {
            radius = Math.max(radius, Math.hypot(s.center[0] - center[0], s.center[1] - center[1], s.center[2] - center[2]) + s.radius);
        });
        return {center: center, radius: Math.max(radius, 1e-3)};
    }

    /* Preview protocol */

    function settingsFrom(view) {
        var transform = readDualQuaternion(view, 12);
        return {
            visualizeColliders: view.getUint8(4) !== 0,
            visualizePhysX: view.getUint8(5) !== 0,
            visualizeOverdraw: view.getUint8(6) !== 0,
            vrEnabled: view.getUint8(7) !== 0,
            benchmarkPose: view.getInt32(8, true),
            viewTransform: transform
        };
    }

    var DefaultSettings = {visualizeColliders: false, visualizePhysX: false, visualizeOverdraw: false, vrEnabled: true,
        benchmarkPose: -1, viewTransform: {real: [0, 0, 0, 1], dual: [0, 0, 0, 0]}};

    function fileName(path) {
        var clean = String(path).split(/[?#]/)[0];
        return clean.substring(clean.lastIndexOf('/') + 1);
    }

    function logError(message) {
        if(typeof console !== 'undefined') console.error('LumaraRuntime: ' + message);
    }

    /* The engine */

    function Engine(options) {
        var self = this;
        options = options || {};
        this.options = options;
        this.components = [];
        this.xrSession = null;
        this.scene = null;
        this.settings = DefaultSettings;
        this.sceneFile = options.scene;
        this._socket = null;
        this._sceneUp = false;
        this._sceneLoadedSentOn = null;
        this._reconnectDelay = ReconnectDelay;
        this._reconnectTimer = null;
        this._drawables = [];
        this._frames = [];
        this._lastFrameTime = null;
        this._loadGeneration = 0;
        this._headsetActivatedPending = false;

        var canvas = typeof options.canvas === 'string' || options.canvas === undefined ?
            document.getElementById(options.canvas || 'canvas') : options.canvas;
        if(!canvas) throw new Error('LumaraRuntime.createEngine(): no canvas "' + (options.canvas || 'canvas') + '"');
        this.canvas = canvas;
        this.gl = canvas.getContext('webgl2', {antialias: true, xrCompatible: true});

        var readyCallbacks = {};
        this.ready = new Promise(function(resolve, reject) {
            readyCallbacks.resolve = resolve;
            readyCallbacks.reject = reject;
        });
        this._readyCallbacks = readyCallbacks;
        /* A page that never awaits `ready` gets no unhandled rejection; the error is logged anyway */
        this.ready.catch(function() {});

        var connect = options.connect !== undefined ? options.connect :
            typeof location !== 'undefined' && (location.protocol === 'http:' || location.protocol === 'https:');
        if(connect) this._connect();

        var button = document.getElementById('vr-button');
        if(button) button.addEventListener('click', function() {
            self.requestXRSession('immersive-vr', {
                requiredFeatures: options.webxrRequiredFeatures || [],
                optionalFeatures: options.webxrOptionalFeatures || []
            }).catch(function(error) { logError('the XR session could not start: ' + error.message); });
        });

        if(!this.gl) {
            logError('WebGL2 is not available in this browser, nothing can be drawn');
            readyCallbacks.reject(new Error('WebGL2 is not available'));
            return;
        }
        this._program = compileProgram(this.gl);
        this._loadScene();
        var frame = function(time) {
            if(self.xrSession && self._xrDrawing) return;
            requestAnimationFrame(frame);
            self._frame(time);
        };
        this._animate = frame;
        requestAnimationFrame(frame);
    }

    // Records a component class. This runtime runs no components.
    Engine.prototype.registerComponent = function(componentClass) {
        if(this.components.indexOf(componentClass) === -1) this.components.push(componentClass);
        return componentClass;
    };

    // Starts an XR session through navigator.xr; resolves to the session, which is then
    // `xrSession` until it ends. The preview server hears of it.
    Engine.prototype.requestXRSession = function(mode, init) {
        var self = this;
        if(typeof navigator === 'undefined' || !navigator.xr)
            return Promise.reject(new Error('WebXR is not available in this browser'));
        return Promise.resolve(navigator.xr.requestSession(mode || 'immersive-vr', init || {})).then(function(session) {
            self.xrSession = session;
            if(session && typeof session.addEventListener === 'function') session.addEventListener('end', function() {
                if(self.xrSession === session) self.xrSession = null;
                if(self._xrDrawing) {
                    self._xrDrawing = false;
                    requestAnimationFrame(self._animate);
                }
            });
            /* A socket that is not open yet tells the server once it opens */
            self._headsetActivatedPending = !self._send(new Uint8Array([MessageType.HeadsetActivated]));
            self._startXRDrawing(session);
            return session;
        });
    };

    // Draws into the session's views when the browser offers WebGL layers; a session without
    // them (a stand-in, for example) leaves drawing on the page.
    Engine.prototype._startXRDrawing = function(session) {
        var self = this, gl = this.gl;
        if(!gl || typeof XRWebGLLayer === 'undefined' || !session || typeof session.requestReferenceSpace !== 'function') return;
        Promise.resolve(gl.makeXRCompatible && gl.makeXRCompatible()).then(function() {
            session.updateRenderState({baseLayer: new XRWebGLLayer(session, gl,
                {framebufferScaleFactor: self.options.xrFramebufferScaleFactor || 1})});
            return session.requestReferenceSpace('local');
        }).then(function(space) {
            self._xrDrawing = true;
            var onFrame = function(time, xrFrame) {
                if(self.xrSession !== session) return;
                session.requestAnimationFrame(onFrame);
                var pose = xrFrame.getViewerPose(space);
                var layer = session.renderState.baseLayer;
                if(!pose) return;
                gl.bindFramebuffer(gl.FRAMEBUFFER, layer.framebuffer);
                self._clear();
                pose.views.forEach(function(view) {
                    var viewport = layer.getViewport(view);
                    gl.viewport(viewport.x, viewport.y, viewport.width, viewport.height);
                    self._drawMeshes(multiply(view.projectionMatrix, view.transform.inverse.matrix));
                });
                self._recordFrame(time, 0, 0);
            };
            session.requestAnimationFrame(onFrame);
        }).catch(function(error) {
            logError('the XR session could not be drawn into: ' + error.message);
        });
    };

    /* Socket */

    Engine.prototype._connect = function() {
        var self = this;
        if(typeof WebSocket === 'undefined' || typeof location === 'undefined') return;
        var url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/';
        var socket = new WebSocket(url);
        socket.binaryType = 'arraybuffer';
        this._socket = socket;
        socket.onopen = function() {
            if(self._socket !== socket) return;
            self._reconnectDelay = ReconnectDelay;
            self._sendSceneLoaded();
            if(self._headsetActivatedPending && self._send(new Uint8Array([MessageType.HeadsetActivated])))
                self._headsetActivatedPending = false;
        };
        socket.onmessage = function(event) {
            if(self._socket === socket) self._onMessage(event.data);
        };
        socket.onclose = function() {
            if(self._socket !== socket) return;
            self._socket = null;
            var delay = self._reconnectDelay;
            self._reconnectDelay = Math.min(2*delay, MaxReconnectDelay);
            self._reconnectTimer = setTimeout(function() {
                self._reconnectTimer = null;
                if(!self._socket) self._connect();
            }, delay);
        };
        socket.onerror = function() {};
    };

    // Drops the current socket and opens a new one at once: the server forgets every socket when
    // it asks for a reload, and would take later messages on the old one as stale.
    Engine.prototype._reconnect = function() {
        var old = this._socket;
        this._socket = null;
        if(this._reconnectTimer !== null) {
            clearTimeout(this._reconnectTimer);
            this._reconnectTimer = null;
        }
        if(old) {
            old.onopen = old.onmessage = old.onclose = old.onerror = null;
            try { old.close(); } catch(error) {}
        }
        this._reconnectDelay = ReconnectDelay;
        this._connect();
    };

    Engine.prototype._send = function(bytes) {
        var socket = this._socket;
        if(!socket || socket.readyState !== 1) return false;
        socket.send(bytes);
        return true;
    };

    Engine.prototype._sendSceneLoaded = function() {
        if(!this._sceneUp || !this._socket || this._sceneLoadedSentOn === this._socket) return;
        var name = encodeUtf8(fileName(this.sceneFile));
        var message = new Uint8Array(name.length + 1);
        message[0] = MessageType.SceneLoaded;
        message.set(name, 1);
        if(this._send(message)) this._sceneLoadedSentOn = this._socket;
    };

    Engine.prototype._onMessage = function(data) {
        if(!(data instanceof ArrayBuffer) || data.byteLength === 0) return;
        var view = new DataView(data);
        switch(view.getUint8(0)) {
        case MessageType.FullReload:
            location.reload();
            break;
        case MessageType.Reload:
            this.reload();
            break;
        case MessageType.SettingsUpdate:
            if(data.byteLength < SettingsUpdateSize) return;
            var settings = settingsFrom(view);
            /* Frames measured under another pose belong to no batch */
            if(settings.benchmarkPose !== this.settings.benchmarkPose) this._frames = [];
            this.settings = settings;
            break;
        }
    };

    // Loads the scene file again and reports it to the server on a fresh socket.
    Engine.prototype.reload = function() {
        this._sceneUp = false;
        this._sceneLoadedSentOn = null;
        if(this._socket || this._reconnectTimer !== null) this._reconnect();
        if(this.gl) this._loadScene();
    };

    /* Scene */

    Engine.prototype._loadScene = function() {
        var self = this, gl = this.gl;
        var generation = ++this._loadGeneration;
        var file = this.sceneFile;
        if(!file) {
            logError('no scene file given');
            this._readyCallbacks.reject(new Error('no scene file given'));
            return;
        }
        fetch(file, {cache: 'no-store'}).then(function(response) {
            if(!response.ok) throw SceneError('the server answered ' + response.status);
            return response.arrayBuffer();
        }).then(function(buffer) {
            return readScene(buffer, LumaraRuntime.decoder());
        }).then(function(scene) {
            if(generation !== self._loadGeneration) return;
            self._releaseScene();
            var uploaded = scene.meshes.map(function(mesh) { return mesh ? uploadMesh(gl, mesh) : null; });
            self._drawables = [];
            scene.meshComponents.forEach(function(component) {
                var gpu = uploaded[component.mesh];
                if(!gpu) return;
                self._drawables.push({gpu: gpu, mesh: scene.meshes[component.mesh], matrix: scene.objects[component.objectIndex].matrix});
            });
            self._uploaded = uploaded.filter(Boolean);
            self._bounds = sceneBounds(self._drawables);
            self.scene = scene;
            self._sceneUp = true;
            self._sendSceneLoaded();
            self._readyCallbacks.resolve(self);
        }).catch(function(error) {
            if(generation !== self._loadGeneration) return;
            logError('could not load the scene "' + file + '": ' + error.message);
            self._readyCallbacks.reject(error);
        });
    };

    Engine.prototype._releaseScene = function() {
        var gl = this.gl;
        (this._uploaded || []).forEach(function(gpu) {
            gl.deleteVertexArray(gpu.vao);
            gpu.buffers.forEach(function(buffer) { gl.deleteBuffer(buffer); });
        });
        this._uploaded = [];
        this._drawables = [];
        this.scene = null;
    };

    /* Frames */

    Engine.prototype._clear = function() {
        var gl = this.gl;
        var c = this.scene ? this.scene.clearColor : DefaultClearColor;
        gl.clearColor(c[0], c[1], c[2], c[3]);
        gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    };

    Engine.prototype._viewProjection = function(aspect) {
        if(this.settings.benchmarkPose >= 0) {
            var view = rigidInverse(matrixOf(this.settings.viewTransform));
            return multiply(perspective(aspect, 0.05, 1000), view);
        }
        var bounds = this._bounds || {center: [0, 0, 0], radius: 1};
        var distance = 1.1*bounds.radius/Math.sin(FieldOfView/2)*Math.max(1, 1/aspect);
        var c = bounds.center;
        var lookAt = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -c[0], -c[1], -c[2] - distance, 1]);
        return multiply(perspective(aspect, Math.max(distance - 2*bounds.radius, distance*1e-3), distance + 2*bounds.radius), lookAt);
    };

    Engine.prototype._drawMeshes = function(viewProjection) {
        var gl = this.gl, program = this._program;
        gl.enable(gl.DEPTH_TEST);
        gl.useProgram(program.program);
        gl.uniformMatrix4fv(program.viewProjection, false, viewProjection);
        gl.uniform3fv(program.color, MeshColor);
        gl.uniform3fv(program.lightDirection, LightDirection);
        this._drawables.forEach(function(drawable) {
            var gpu = drawable.gpu;
            gl.uniformMatrix4fv(program.model, false, drawable.matrix);
            gl.uniform1i(program.hasNormals, gpu.hasNormals ? 1 : 0);
            gl.bindVertexArray(gpu.vao);
            if(gpu.indexType) gl.drawElements(gl.TRIANGLES, gpu.count, gpu.indexType, 0);
            else gl.drawArrays(gl.TRIANGLES, 0, gpu.count);
        });
        gl.bindVertexArray(null);
    };

    Engine.prototype._frame = function(time) {
        var gl = this.gl, canvas = this.canvas;
        var start = now();
        var width = canvas.clientWidth || canvas.width, height = canvas.clientHeight || canvas.height;
        if(width && height && (canvas.width !== width || canvas.height !== height)) {
            canvas.width = width;
            canvas.height = height;
        }
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        gl.viewport(0, 0, canvas.width, canvas.height);
        this._clear();
        var meshesStart = now();
        this._drawMeshes(this._viewProjection(canvas.width/Math.max(1, canvas.height)));
        var end = now();
        this._recordFrame(time, end - start, end - meshesStart);
    };

    function now() {
        return typeof performance !== 'undefined' ? performance.now() : Date.now();
    }

    function microseconds(milliseconds) {
        return Math.max(0, Math.min(65535, Math.round(milliseconds*1000)));
    }

    // Adds one frame record (times in milliseconds) and sends every 30 records as FrameTimings
    // of the current benchmark pose.
    Engine.prototype._recordFrame = function(time, render, meshes) {
        var frame = this._lastFrameTime === null ? render : time - this._lastFrameTime;
        this._lastFrameTime = time;
        var record = new Uint16Array(SectionNames.length);
        record[Section.Frame] = Math.max(1, microseconds(frame));
        record[Section.Render] = microseconds(render);
        record[Section.Meshes] = microseconds(meshes);
        this._frames.push(record);
        if(this._frames.length < FramesPerTimings) return;

        var message = new DataView(new ArrayBuffer(FrameTimingsSize));
        message.setUint8(0, MessageType.FrameTimings);
        message.setInt32(4, this.settings.benchmarkPose, true);
        for(var j = 0; j !== FramesPerTimings; ++j) for(var s = 0; s !== SectionNames.length; ++s)
            message.setUint16(8 + 42*j + 2*s, this._frames[j][s], true);
        this._frames = [];
        this._send(new Uint8Array(message.buffer));
    };

    var DefaultClearColor = [0.168, 0.168, 0.168, 1];

    // meshoptimizer's decoder: the copy built into this file, else a global one.
    function decoder() {
        if(typeof LumaraRuntimeMeshoptDecoder !== 'undefined') return LumaraRuntimeMeshoptDecoder;
        if(typeof MeshoptDecoder !== 'undefined') return MeshoptDecoder;
        throw SceneError('meshoptimizer\'s decoder is missing from this runtime build');
    }

    return {
        version: '1.1.0',
        MessageType: MessageType,
        SectionNames: SectionNames,
        // Starts an engine on a canvas for a scene file (see the top of this file).
        createEngine: function(options) { return new Engine(options); },
        // The chunks of a scene file; throws on a damaged framing.
        readChunks: readChunks,
        // Reads a scene file with a decoder; resolves to its content, rejects on damage.
        readScene: readScene,
        decoder: decoder
    };
})();

if(typeof module === 'object' && module && module.exports) module.exports = LumaraRuntime;
