#pragma once
// `ProjectData`: the open project's root folder and project file name, and the paths derived from
// them (package.json, node_modules, shaders, deploy, cache). `EditorData` owns one; the project
// loader sets it with setRoot() and setFilename() after each create or load.

#include <string>
#include <string_view>

namespace LumaraEngine {

class ProjectData {
public:
    // Stores the absolute project folder: `path` itself when it is a folder, else the part before
    // its last "/" (so the project file's path gives its folder). Sets the derived paths.
    void setRoot(std::string_view path);
    // Stores the last path component of `name`, with ".lmp" appended unless `name` already ends
    // with ".lmp" (case-sensitive).
    void setFilename(std::string_view name);

    const std::string& root() const { return _root; }
    const std::string& filename() const { return _filename; }
    // The root joined with "deploy" and "cache", computed on each call.
    std::string deployPath() const;
    std::string cachePath() const;
    // The root joined with "package.json", "node_modules" and "shaders".
    std::string_view packageJsonPath() const { return _packageJsonPath; }
    std::string_view nodeModulesPath() const { return _nodeModulesPath; }
    std::string_view shadersPath() const { return _shadersPath; }

private:
    std::string _root;
    std::string _filename;
    std::string _packageJsonPath;
    std::string _nodeModulesPath;
    std::string _shadersPath;
};

}
