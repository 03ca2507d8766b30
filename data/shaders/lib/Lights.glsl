// Direct light for the lit material shaders of the library (Phong, Physical), included before their
// main(); they define USE_LIGHTS. The renderer's "Lights" block holds, for each of its NUM_LIGHTS
// lights, the world position, the world direction (the light's +Y axis: a sun shines along its
// negation, a spot points against it), the colour with the intensity in w and the computed values
// (cosines of half the spot's outer and inner cone angle, 1 when the light casts shadows, its first
// shadow map); "lightCounts" says how many of them are point, spot and sun lights, in that order.
// The "Shadows" block holds per shadow map the world-to-map matrix (the light's view alone for the
// paraboloid maps of point lights), its parameters (bias, normal bias in texels, texel size, cascade
// count; bias, 0, near, far for paraboloid maps), a sun light's cascade split distances, the
// light's view and the projection. The maps are the layers of "shadowAtlas" (unit 9).
//
// SHADOW_NORMAL_OFFSET_SLOPE_SCALE scales the normal offset of shadow lookups by how steeply the
// light meets the surface; SHADOW_NORMAL_OFFSET_UV_ONLY moves only where the map is read, not the
// depth compared. DEPRECATED_LIGHT_ATTENUATION keeps the falloff of projects made before lights had
// an intensity.

#if NUM_LIGHTS > 0
layout(std140) uniform Lights {
    highp vec4 lightPositions[NUM_LIGHTS];
    highp vec4 lightDirections[NUM_LIGHTS];
    highp vec4 lightColors[NUM_LIGHTS];
    highp vec4 lightParameters[NUM_LIGHTS];
};
#endif
uniform highp uvec4 lightCounts;

#if NUM_SHADOWS > 0
layout(std140) uniform Shadows {
    highp mat4 shadowMatrices[NUM_SHADOWS];
    highp vec4 shadowParameters[NUM_SHADOWS];
    highp vec4 shadowSplits[NUM_SHADOWS];
    highp vec4 shadowViewTransforms[2*NUM_SHADOWS];
    highp mat4 shadowProjections[NUM_SHADOWS];
};
uniform highp sampler2DArrayShadow shadowAtlas;
#endif

const highp uint PointLight = 0u;
const highp uint SpotLight = 1u;
const highp uint SunLight = 2u;

/* How many lights the loop visits */
highp uint lightTotal() {
#if NUM_LIGHTS > 0
    return min(lightCounts.x + lightCounts.y + lightCounts.z, uint(NUM_LIGHTS));
#else
    return 0u;
#endif
}

#if NUM_LIGHTS > 0 && NUM_SHADOWS > 0
/* 1 where map `map` sees the point at `coordinates` (xy in the map, z its depth), 0 in its shadow;
   1 outside the map */
highp float sampleShadow(int map, highp vec3 coordinates, highp float bias) {
    if(any(lessThan(coordinates, vec3(0.0))) || any(greaterThan(coordinates, vec3(1.0)))) return 1.0;
    return texture(shadowAtlas, vec4(coordinates.xy, float(map), coordinates.z - bias));
}

/* `position` moved by `offset` in map `map` of a spot or sun light */
highp vec3 projectShadow(int map, highp vec3 position, highp vec3 offset) {
    highp vec4 moved = shadowMatrices[map]*vec4(position + offset, 1.0);
    highp vec3 coordinates = moved.xyz/moved.w;
#ifdef SHADOW_NORMAL_OFFSET_UV_ONLY
    highp vec4 surface = shadowMatrices[map]*vec4(position, 1.0);
    coordinates.z = surface.z/surface.w;
#endif
    return coordinates;
}

/* The pair of paraboloid maps of a point light, each holding the hemisphere in front of it */
highp float paraboloidShadow(int first, highp vec3 position) {
    for(int j = 0; j != 2; ++j) {
        int map = first + j;
        if(map >= NUM_SHADOWS) break;
        highp vec3 view = (shadowMatrices[map]*vec4(position, 1.0)).xyz;
        highp float viewDistance = length(view);
        highp vec3 direction = view/max(viewDistance, 1.0e-6);
        if(direction.z > 0.0) continue;
        highp vec4 parameters = shadowParameters[map];
        highp vec2 coordinates = direction.xy/(1.0 - direction.z)*0.5 + vec2(0.5);
        highp float depth = (viewDistance - parameters.z)/max(parameters.w - parameters.z, 1.0e-6);
        return sampleShadow(map, vec3(coordinates, depth), parameters.x);
    }
    return 1.0;
}
#endif

/* How much of light `light` of type `type` reaches `position` past the shadow casters: 1 fully,
   0 not at all. `viewDepth` (distance along the view axis) picks a sun light's cascade. */
highp float lightShadow(highp uint light, highp uint type, highp vec3 position, highp vec3 normal,
    highp vec3 toLight, highp float viewDepth)
{
#if NUM_LIGHTS > 0 && NUM_SHADOWS > 0
    highp vec4 computed = lightParameters[light];
    int first = int(computed.w);
    if(computed.z == 0.0 || first < 0 || first >= NUM_SHADOWS) return 1.0;
    if(type == PointLight) return paraboloidShadow(first, position);

    int map = first;
    if(type == SunLight) {
        /* The first cascade whose far split lies beyond the view depth */
        int cascades = int(shadowParameters[first].w);
        int cascade = 0;
        while(cascade < cascades - 1 && first + cascade/4 < NUM_SHADOWS &&
              viewDepth > shadowSplits[first + cascade/4][cascade % 4])
            ++cascade;
        map = min(first + cascade, NUM_SHADOWS - 1);
    }
    highp vec4 parameters = shadowParameters[map];
    /* The normal offset, in world units: the normal bias counts texels of the map */
    highp float offset = parameters.y*parameters.z;
#ifdef SHADOW_NORMAL_OFFSET_SLOPE_SCALE
    offset *= clamp(1.0 - dot(normal, toLight), 0.0, 1.0);
#endif
    return sampleShadow(map, projectShadow(map, position, normal*offset), parameters.x);
#else
    return 1.0;
#endif
}

/* Light `light` (below lightTotal()) as seen from `position`: the direction towards it and the
   colour arriving there (colour × intensity × falloff × shadow) */
void lightAt(highp uint light, highp vec3 position, highp vec3 normal, highp float viewDepth,
    out highp vec3 toLight, out highp vec3 radiance)
{
#if NUM_LIGHTS > 0
    highp uint type = light < lightCounts.x ? PointLight : light < lightCounts.x + lightCounts.y ? SpotLight : SunLight;
    highp vec4 color = lightColors[light];
    highp vec3 axis = normalize(lightDirections[light].xyz);
    highp float falloff = 1.0;
    if(type == SunLight) {
        toLight = axis;
    } else {
        highp vec3 difference = lightPositions[light].xyz - position;
        highp float distanceSquared = max(dot(difference, difference), 1.0e-4);
        toLight = difference*inversesqrt(distanceSquared);
#ifdef DEPRECATED_LIGHT_ATTENUATION
        falloff = 1.0/(1.0 + sqrt(distanceSquared));
#else
        falloff = 1.0/distanceSquared;
#endif
        if(type == SpotLight) {
            highp float outer = lightParameters[light].x;
            highp float inner = max(lightParameters[light].y, outer + 1.0e-4);
            falloff *= smoothstep(outer, inner, dot(toLight, axis));
        }
    }
    radiance = color.rgb*color.w*falloff*lightShadow(light, type, position, normal, toLight, viewDepth);
#else
    toLight = vec3(0.0, 1.0, 0.0);
    radiance = vec3(0.0);
#endif
}
