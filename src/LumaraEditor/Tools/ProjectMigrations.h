#pragma once
// The migration steps that rewrite a loaded project file of an older editor version into the
// current form. Only the version ladder of project loading calls them, in its fixed order and
// after writing each step's announcement line; each step works in place on the project document
// through the record access, records no change, returns nothing and never fails. Records of an
// unexpected shape (a member missing, or of another type than the step reads) are skipped.

#include <string_view>

namespace LumaraEngine {

class ProjectFile;

namespace Migration {

/* 0.7.2 to 0.8.10 */

// Links whose "file" is still an integer get the path from "files" that ends with the link name's
// file part ("name<file", for images and textures also "file>name"), "\" separated, and keep the
// rest of the name; a name that matches no path gets "file" "default". Writes the debug line
// "Migrating <section>" for each of the eight sections. A record whose link name is empty or
// absent is left unchanged, and an empty file part matches no path.
void migration_0_7_3_updateResourceLinksFile(ProjectFile& project);

// Collision components' "groups" lists become an integer mask: of the first eight elements, an
// integral number n from 0 to 7 sets bit n, the boolean true at position i sets bit i, and any
// other element sets nothing; an empty list gives 0.
void migration_0_7_2_updateCollisionGroup(ProjectFile& project);

// Without an own "settings/scripting/sourcePaths", makes it ["js/"].
void migration_0_7_5_updateScriptingSourcePaths(ProjectFile& project);

// Adds the built-in font image original ("default", "DefaultFontImage") and, unless present by
// name, the image record "f0" and the texture record "t0" ("default", "DefaultFont"). A record of
// that id that already exists keeps it, and the new record gets a generated id.
void migration_0_8_2_updateFontTextures(ProjectFile& project);

// Own "sourcePaths" elements "/js/components/" become "/js/editor-components-bundle.js".
void migration_0_8_5_updateScriptingSourcePaths(ProjectFile& project);

// Removes every record of "shaders".
void migration_0_8_5_removeShaders(ProjectFile& project);

// Materials' own "shader" names become the id of the matching built-in pipeline in "pipeline"
// (an empty id for names outside the table); Phong materials get an own diffuse alpha of 1. A
// built-in pipeline missing from "pipelines" is one error line naming it, and its materials get
// an empty "pipeline" like unknown names.
void migration_0_8_5_updateShadersToPipelines(ProjectFile& project);

// Own "components" objects with members "0", "1", ... become arrays in the same place, null
// where a member is missing.
void migration_0_8_5_fixComponentArrays(ProjectFile& project);

// Empty object names in link names ("<file", "Parent<<file") become "object_0", "object_1", ...,
// counted per parent link, and later links to renamed parents follow the new names.
void migration_0_8_6_updateLinksObjectsEmptyNames(ProjectFile& project);

// Removes pipelines' own "blendEqRgb" and "blendEqAlpha" that name no supported equation.
void migration_0_8_9_updatePipelineBlendEquations(ProjectFile& project);

// Removes the own "settings/rendering/meshData".
void migration_0_8_10_removeObsoleteMeshDataSettings(ProjectFile& project);

/* 0.9.0 */

// Shader link names without a stage suffix get ".vert" ("Dynamic", "Skinning") or ".frag".
void migration_0_9_0_defaultShaderLinks(ProjectFile& project);

// Removes pipelines' own "blendSrc" and "blendDest" that are none of the blend function names of
// `Gfx::BlendFunction` (the name table of the pipeline compile, LumaraEditor/GfxEnums.h).
void migration_0_9_0_unsupportedBlendFunctions(ProjectFile& project);

// "blendSrc" and "blendDest" (own, original or default) are copied to the "Rgb" and "Alpha"
// members and their own values removed. A value that is no string is left alone.
void migration_0_9_0_separateBlendFunctions(ProjectFile& project);

// Materials of text components move from "DistanceFieldVector" to "Text" and the Text pipeline;
// a wide outline range gives the component the "outline" effect and turns on
// "settings/rendering/fontOutline". Always removes the own "settings/rendering/fontSize".
void migration_0_9_0_textMaterialToSlug(ProjectFile& project);

// The built-in font image and texture links are renamed "DefaultImage" and "DefaultTexture".
void migration_0_9_0_defaultImage(ProjectFile& project);

// Removes the objects for which `isObjectDeleted()` holds.
void migration_0_9_0_deletedObjects(ProjectFile& project);

// Generated "skin_<n>" and "texture_<n>" link names are renumbered from 0 per source file.
void migration_0_9_0_perFileUnnamedResourceIndices(ProjectFile& project);

// The shader link name "Sky.vert" becomes "FullScreenTriangle.vert".
void migration_0_9_0_renameSkyToFullScreenTriangle(ProjectFile& project);

// Whether the object `id` has an own "deleted" true, or its chain of own "parent" ids reaches
// one that has. The walk stops at an object already on the chain: a "parent" cycle without a
// deleted object on it is not deleted. An id that names no object gives false. Used by the
// deleted-objects step.
bool isObjectDeleted(const ProjectFile& project, std::string_view id);

/* 0.9.4 and 0.9.5 */

// Removes pipelines' own "features/ALPHA".
void migration_0_9_4_removeAlphaFeature(ProjectFile& project);

// The project-wide font settings of "settings/rendering" move to a "fonts" record: a custom
// "font" path gets a record linked to (path, "font_0"), an original and an entry in "files";
// otherwise the record linked to ("default", "DejaVuSans.ttf") is found or added. A setting of
// another type than its font member (a number for "fontCharacters") stays where it is, and a
// "files" that holds records rather than paths gets no entry.
void migration_0_9_4_moveFontToResource(ProjectFile& project);

// Materials whose pipeline's shader is linked to "Text.frag" get the default font in
// "Text/font" unless they name one of their own.
void migration_0_9_4_textMaterialAddFont(ProjectFile& project);

// Unreferenced skins whose joints equal a referenced skin's are removed and mesh components
// naming them are remapped; one debug line "Removing duplicate skin <k> - remapping to <c>" each.
// Joints that are not an array of strings equal no other skin's.
void migration_0_9_4_mergeDuplicateSkins(ProjectFile& project);

// Pipelines linked to a name ending in " Opaque Textured" get "features/ALPHA_MASKED" true
// unless they have their own value.
void migration_0_9_4_addAlphaMaskedFeature(ProjectFile& project);

// Own "transformation" matrices (16 numbers) become "translation", "rotation" and "scaling"; a
// matrix that these do not reproduce (shear, perspective) gets one warning naming the object.
// An own value that is not 16 numbers of single precision stays as it is, and so does, with the
// warning, a matrix without a rotation (a zero axis), whose parts would be NaN.
void migration_0_9_5_transformationToTRS(ProjectFile& project);

/* 1.0.0: renames, scripting, image and AR settings. Below, a member of another type than the
   step reads (a number where a name is read, an object where a list is, a number beyond the
   single-precision range) is skipped like a missing one and stays as it is. */

// Shaders' own "type" strings move to "stage".
void migration_1_0_0_renameShaderTypeToStage(ProjectFile& project);

// Objects' own "scale" (three numbers) moves to "scaling", replacing an own "scaling".
void migration_1_0_0_renameScaleToScaling(ProjectFile& project);

// "settings/scripting/libraryPaths" becomes ["/js/lib/"]; an own "useInternalBundler" false
// without an own "autoManageEntryPoint" writes false there.
void migration_1_0_0_automaticEntryPointJs(ProjectFile& project);

// An own "useInternalBundler" is replaced by "bundlingType" ("esbuild" for true, "npm" for false,
// "esbuild" without it) unless an own "bundlingType" exists, which stays; the first
// "/js/editor-components-bundle.js" of "sourcePaths" is removed.
void migration_1_0_0_deprecateUseInternalBundler(ProjectFile& project);

// An own "esbuildFlags" string without "--format=esm" gets " --format=esm" appended.
void migration_1_0_0_updateEsbuildFlags(ProjectFile& project);

// Removes the own "settings/scripting/autoManageEntryPoint".
void migration_1_0_0_removeAutomaticEntryPointJsFlag(ProjectFile& project);

// Images' own "compress" booleans become "compression" "etc1s" (true) or "none" (false).
void migration_1_0_0_imageCompressToCompression(ProjectFile& project);

// An own "settings/ar/framework" string other than "none" sets "settings/ar/enable"; the
// framework is removed. The own "settings/ar/8thwall" group is always removed; a non-empty
// "apiToken" in it is written, for the user to copy, into the note file
// "8thwall_migrate_to_1.0.0.txt" in `projectRoot`, created readable and writable by its owner
// only (mode 0600, replacing a file or link of that name), and two warnings point at it. The
// token is never printed: a failed write is one error line naming the note's path and its
// reason, followed only by the first warning.
void migration_1_0_0_arFramework(ProjectFile& project, std::string_view projectRoot);

/* 1.0.0: lights and Phong materials. Light components are the elements of objects' own
   "components" arrays whose "type" reads "light"; their values are the element's "light". */

// Lights' own "range" moves to "shadowRange".
void migration_1_0_0_renameRangeToShadowRange(ProjectFile& project);

// Lights without an own "intensity" get one: 1 for a "sun", else 0.3333/max(0.01, attenuation)
// in single precision (33.33 without an own "attenuation"); the own "attenuation" is removed. A
// light with its own "intensity" keeps both.
void migration_1_0_0_convertAttenuationToIntensity(ProjectFile& project);

// Pipelines whose "shader" record has an own "link" named "Phong.frag" get
// "features/DEPRECATED_LIGHT_ATTENUATION" true.
void migration_1_0_0_addPhongFeatureDeprecatedAttenuation(ProjectFile& project);

// Materials on a pipeline whose shader links to "Phong.frag", in stored order: the old ambient
// colour (own "Phong/ambientColor", else (0, 0, 0, 1) for a material with an own "link" and (0.2,
// 0.2, 0.2, 1) without) goes into "emissiveColor" (added to it, clamped to 0..1, when the
// pipeline has "WITH_EMISSIVE", else replacing it and turning "WITH_EMISSIVE" on) unless its red,
// green and blue are all zero (|x| < 1e-5) or the pipeline is "TEXTURED" with an "emissiveTexture";
// "ambientColor" becomes (f, f, f, 1) for the "ambientFactor" f (0.05 without one), whose own
// value is removed; textured pipelines get a white "diffuseColor", others (0.5, 0.5, 0.5, 1) only
// where no "diffuseColor" exists at all. A material whose own "Phong" or whose pipeline's own
// "features" is no object is left alone.
void migration_1_0_0_phongColorChanges(ProjectFile& project);

/* 1.0.4 and 1.1.0 */

// Path strings in an own "files" list become {"fileName": path, "importerName": name}, the name
// "AssimpImporter" for the extensions ".fbx" and ".obj" (exact bytes) and "" otherwise. Entries
// with an own "fileName" and entries of other types (numbers, null, objects without "fileName")
// stay as they are.
void migration_1_0_4_addImporterToFiles(ProjectFile& project);

// A "files" list becomes a section of records: each entry, in order, is copied into a new record
// whose id `ProjectSection::addResource()` generates. A "files" that holds records already is
// left alone, so a second run changes nothing.
void migration_1_1_0_convertFilesToResourceSection(ProjectFile& project);

// Animation components that retarget ("animation/retarget" true) in the own "components" list of
// an object whose "skin" is a non-empty string get that skin as "animation/skin".
void migration_1_1_0_addSkinPropertyToAnimationComponents(ProjectFile& project);

}

}
