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
// An own value that is not 16 numbers stays as it is.
void migration_0_9_5_transformationToTRS(ProjectFile& project);

}

}
