#pragma once
// The set-up of the shader loading tests: an editor object (with the fakes of the editor's own
// tests) whose shader library is a temporary folder, empty or a copy of the editor's library
// (data/shaders), an open project in another temporary folder, and lookups of what loading wrote.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Tools/ProjectFiles.h"

namespace LumaraEngine {

struct ShaderLoadingFixture: EditorFixture {
    ShaderLoadingFixture() {
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        /* What constructing the editor printed is not these tests' business */
        newWarnings();
        newErrors();
    }

    // Copies the editor's shader library into the temporary library folder.
    void copyLibrary() {
        std::filesystem::copy(TestSupport::sourceDirectory()/"data"/"shaders", library(),
            std::filesystem::copy_options::recursive|std::filesystem::copy_options::overwrite_existing);
    }

    // A new editor over the same folders, for cases that need an empty project.
    void remakeEditor() {
        editor.reset();
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        newWarnings();
        newErrors();
    }

    void load() { loadShaders(*editor); }

    std::filesystem::path library() const { return root.path()/"shaders"; }
    std::filesystem::path projectShaders() const { return projectRoot.path()/"shaders"; }

    ProjectFile& project() { return editor->_editorData.projectFile; }
    ProjectSection& shaders() { return project().sections().shaders; }
    ProjectSection& pipelines() { return project().sections().pipelines; }

    // The key of the first shader record linked to the built-in file `name`; empty when none.
    std::string shaderRecord(std::string_view name) {
        return std::string{shaders().firstResourceWithLink(FileLink{"default", name})};
    }
    // The key of the first pipeline record named `name`; empty when none.
    std::string pipelineRecord(std::string_view name) { return std::string{pipelines().resourceByName(name)}; }
    // The names of the pipeline records, in section order.
    std::vector<std::string> pipelineNames() {
        std::vector<std::string> names;
        for(unsigned i = 0; i != pipelines().size(); ++i) names.emplace_back(pipelines()[i]["name"].asString());
        return names;
    }
    OriginalAccess shaderOriginal(std::string_view path) { return shaders().getOriginal(FileLink{"default", path}); }
    OriginalAccess pipelineOriginal(std::string_view name) { return pipelines().getOriginal(FileLink{"default", name}); }

    // The text stored for the built-in file `path`; "<none>" when nothing is.
    std::string storedText(std::string_view path) {
        ResourceManager<std::string>& texts = editor->_editorData.resources->shaders;
        const Resource<std::string> resource = texts.resolveLink(FileLink{"default", path});
        return resource.valid() && resource.get() ? *resource.get() : "<none>";
    }

    // The warning and error lines printed since the last call.
    std::vector<std::string> newWarnings() { return newLines(output.warnings(), warningsSeen); }
    std::vector<std::string> newErrors() { return newLines(output.errors(), errorsSeen); }

    static std::vector<std::string> newLines(const std::string& all, std::size_t& seen) {
        std::vector<std::string> lines;
        for(std::size_t start = seen, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        seen = all.size();
        return lines;
    }

    std::size_t warningsSeen = 0, errorsSeen = 0;
};

}
