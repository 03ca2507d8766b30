#!/usr/bin/env python3
# Writes the glTF fixtures of the scene loader tests: a skinned, animated triangle with twelve
# joints per vertex (three JOINTS_n/WEIGHTS_n sets), a textured material, a camera and two lights,
# once as skinned.gltf with the external skinned.bin and skinned.png, once as skinned.glb with the
# buffer and the image embedded. Run it from any folder; it writes next to itself.
import json, math, os, struct, zlib

here = os.path.dirname(os.path.abspath(__file__))

def png_rgb(rows):
    """A PNG of 8-bit RGB rows given top to bottom."""
    def chunk(kind, payload):
        return struct.pack('>I', len(payload)) + kind + payload + struct.pack('>I', zlib.crc32(kind + payload) & 0xffffffff)
    height, width = len(rows), len(rows[0])
    raw = b''.join(b'\0' + bytes(c for pixel in row for c in pixel) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

image = png_rgb([[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (255, 255, 255)]])

def floats(*values): return struct.pack('<%df' % len(values), *values)

# Vertex data: positions and normals interleaved (stride 24), then the other attributes
positions = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
interleaved = b''.join(floats(*p) + floats(0, 0, 1) for p in positions)
texcoords = floats(0, 0, 1, 0, 0, 1)
joints = [bytes(range(4*s, 4*s + 4))*3 for s in range(3)]            # joints 0..11 on every vertex
weights_per_vertex = [[1/12]*12, [1.0] + [0.0]*11, [0.0]*8 + [0.25]*4]
weights = [b''.join(floats(*w[4*s:4*s + 4]) for w in weights_per_vertex) for s in range(3)]
indices = struct.pack('<3H', 0, 1, 2) + b'\0\0'
# Inverse bind matrices (column-major): joint i sits at x = i
ibms = b''.join(floats(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -i, 0, 0, 1) for i in range(12))
half = math.sqrt(0.5)
animation = floats(0.0, 1.0) + floats(0, 0, 0, 1, 0, 0, half, half) + floats(0, 0, 0, 0, 2, 0)

views = []
blob = b''
def add_view(data, **extra):
    global blob
    while len(blob) % 4: blob += b'\0'
    views.append(dict(buffer=0, byteOffset=len(blob), byteLength=len(data), **extra))
    blob += data
    return len(views) - 1

v_interleaved = add_view(interleaved, byteStride=24, target=34962)
v_texcoords = add_view(texcoords, target=34962)
v_joints = add_view(b''.join(joints), target=34962)
v_weights = add_view(b''.join(weights), target=34962)
v_indices = add_view(indices[:6], target=34963)
v_ibms = add_view(ibms)
v_animation = add_view(animation)

accessors = [
    dict(bufferView=v_interleaved, byteOffset=0, componentType=5126, count=3, type='VEC3', min=[0, 0, 0], max=[1, 1, 0]),
    dict(bufferView=v_interleaved, byteOffset=12, componentType=5126, count=3, type='VEC3'),
    dict(bufferView=v_texcoords, componentType=5126, count=3, type='VEC2'),
] + [dict(bufferView=v_joints, byteOffset=12*s, componentType=5121, count=3, type='VEC4') for s in range(3)] \
  + [dict(bufferView=v_weights, byteOffset=48*s, componentType=5126, count=3, type='VEC4') for s in range(3)] + [
    dict(bufferView=v_indices, componentType=5123, count=3, type='SCALAR'),
    dict(bufferView=v_ibms, componentType=5126, count=12, type='MAT4'),
    dict(bufferView=v_animation, byteOffset=0, componentType=5126, count=2, type='SCALAR', min=[0], max=[1]),
    dict(bufferView=v_animation, byteOffset=8, componentType=5126, count=2, type='VEC4'),
    dict(bufferView=v_animation, byteOffset=40, componentType=5126, count=2, type='VEC3'),
]

nodes = [
    dict(name='Armature', children=[1, 2, 15], translation=[0, 1, 0]),
    dict(mesh=0, skin=0),
    dict(children=list(range(3, 14)), rotation=[0, 0, half, half]),
] + [dict(name='joint_%d' % i, translation=[1, 0, 0]) for i in range(1, 12)] + [
    dict(name='Camera', camera=0, translation=[0, 0, 5]),
    dict(name='Lamp', extensions={'KHR_lights_punctual': {'light': 0}}),
    dict(name='Sun', matrix=[-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 3, 0, 1], extensions={'KHR_lights_punctual': {'light': 1}}),
]

def document(image_entry, buffer_entry):
    return dict(
        asset=dict(version='2.0', generator='make-skinned-fixtures.py'),
        extensionsUsed=['KHR_lights_punctual'],
        scene=0,
        scenes=[dict(name='Main', nodes=[0, 14, 16])],
        nodes=nodes,
        meshes=[dict(name='Body', primitives=[dict(attributes={
            'POSITION': 0, 'NORMAL': 1, 'TEXCOORD_0': 2, 'JOINTS_0': 3, 'JOINTS_1': 4, 'JOINTS_2': 5,
            'WEIGHTS_0': 6, 'WEIGHTS_1': 7, 'WEIGHTS_2': 8}, indices=9, material=0)])],
        skins=[dict(name='Rig', joints=list(range(2, 14)), inverseBindMatrices=10, skeleton=2)],
        animations=[dict(name='Wave', samplers=[
            dict(input=11, output=12, interpolation='LINEAR'), dict(input=11, output=13, interpolation='STEP')],
            channels=[dict(sampler=0, target=dict(node=3, path='rotation')), dict(sampler=1, target=dict(node=2, path='translation'))])],
        cameras=[dict(name='View', type='perspective', perspective=dict(yfov=0.8, aspectRatio=1.5, znear=0.1, zfar=100))],
        extensions={'KHR_lights_punctual': {'lights': [
            dict(name='Bulb', type='point', color=[1, 0.5, 0.25], intensity=3, range=10),
            dict(name='Spot', type='spot', spot=dict(innerConeAngle=0.2, outerConeAngle=0.4))]}},
        materials=[dict(name='Skin', pbrMetallicRoughness=dict(baseColorFactor=[1, 0.5, 0.5, 1], baseColorTexture=dict(index=0),
            metallicFactor=0, roughnessFactor=0.7), alphaMode='MASK', alphaCutoff=0.3, doubleSided=True)],
        textures=[dict(sampler=0, source=0)],
        samplers=[dict(magFilter=9728, minFilter=9985, wrapS=33071, wrapT=33648)],
        images=[image_entry],
        accessors=accessors,
        bufferViews=views,
        buffers=[buffer_entry],
    )

# .gltf with the external buffer and image
with open(os.path.join(here, 'skinned.bin'), 'wb') as f: f.write(blob)
with open(os.path.join(here, 'skinned.png'), 'wb') as f: f.write(image)
with open(os.path.join(here, 'skinned.gltf'), 'w') as f:
    json.dump(document(dict(name='Checker', uri='skinned.png'), dict(uri='skinned.bin', byteLength=len(blob))), f, indent=1)

# .glb with the image in a buffer view
v_image = add_view(image)
while len(blob) % 4: blob += b'\0'
glb_json = json.dumps(document(dict(name='Checker', bufferView=v_image, mimeType='image/png'), dict(byteLength=len(blob)))).encode()
while len(glb_json) % 4: glb_json += b' '
glb = (struct.pack('<I', len(glb_json)) + b'JSON' + glb_json + struct.pack('<I', len(blob)) + b'BIN\0' + blob)
with open(os.path.join(here, 'skinned.glb'), 'wb') as f: f.write(b'glTF' + struct.pack('<II', 2, 12 + len(glb)) + glb)
