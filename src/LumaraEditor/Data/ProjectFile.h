#pragma once
// The open project in memory: the project file's JSON document, the originals read from imported
// source files, the compiled-in project defaults, the thirteen top-level sections as accessors and
// the generator of record ids. Every reader and writer of project data goes through it; the
// project loader hands it the file text with parse(), the project saver writes project() back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Data/ValueAccess.h"

namespace LumaraEngine {

class Template;

class ProjectFile: private ValueAccess {
public:
    // The thirteen sections, in the order of the project file.
    struct Sections {
        explicit Sections(ProjectFile& file);
        ProjectSection settings, files, images, shaders, meshes, textures, materials, objects,
            animations, skins, pipelines, fonts, languages;
    };

    // An empty project over the compiled-in defaults ("defaults.json" of the resource group
    // "ProjectFile"), handing out the ids 1, 2, 3, ...
    ProjectFile();
    ~ProjectFile() override;
    // The sections and accessors point into this object, so it never moves.
    ProjectFile(const ProjectFile&) = delete;
    ProjectFile& operator=(const ProjectFile&) = delete;

    // Parses the project file's text (a leading UTF-8 byte-order mark skipped) into the project
    // document, rebuilds the sections and continues decimal ids above the largest decimal record
    // key. A section that is not an object reads as an empty one, with a warning naming it;
    // "files" alone keeps an array (its form before 1.1.0, which the migrations convert).
    // Returns false and changes nothing when the text is not valid JSON or its root is not an
    // object; parseFailed() is then true until a later parse succeeds, and the project must not
    // be saved over the file it came from.
    bool parse(std::string_view text);

    // The largest project file that is read: far above any real project, far below the memory
    // its document takes.
    static constexpr std::size_t MaxFileSize = std::size_t{256} << 20;
    // The text of the project file at `path` (its own folder is the caller's choice, the file is
    // read beneath it); nothing, with the reason in `error`, when it cannot be read, is no
    // regular file or holds more than MaxFileSize bytes.
    static std::optional<std::string> readFile(std::string_view path, std::string* error = nullptr);
    // Whether the project file's `text` (as readFile() gives it) holds a JSON object, as parse()
    // takes it.
    static bool holdsProject(std::string_view text);
    // Whether the last parse() failed (see there); false for a fresh project.
    bool parseFailed() const { return _parseFailed; }
    // Why the last parse() failed; empty after a successful one.
    const std::string& parseError() const { return _parseError; }

    // Builds the thirteen sections anew over the current documents; drops added sections.
    void resetSections();
    // The first section of that key (added ones included); null when none.
    ProjectSection* section(std::string_view name) const;
    // Makes `section` findable through section() and subValue() until the next resetSections().
    void addSection(ProjectSection& section);
    Sections& sections() { return _sections; }
    const Sections& sections() const { return _sections; }

    // A copy of the section accessor when `key` names a section, else the child of the root.
    RecordAccess subValue(std::string_view key) const override;
    // The place at a path such as "objects/5/components/0/mesh", sections resolved first.
    using RecordAccess::operator[];
    // The whole project as one value accessor (a copy of the root accessor).
    ValueAccess root() const { return ValueAccess{static_cast<const RecordAccess&>(*this)}; }

    // A new record id: a UUID when useUuids() is set, else the decimal next id, which then grows.
    std::string generateId();
    bool useUuids() const { return _useUuids; }
    // Set by the settings compile from "settings/editor/ids".
    void setUseUuids(bool useUuids) { _useUuids = useUuids; }
    // The next decimal id generateId() hands out.
    std::uint64_t nextId() const { return _nextId; }

    // The template rendered with the project as data; with `data`, the project first and then
    // `data`. Packaging renders its page templates this way.
    std::string renderTemplate(const Template& pageTemplate, ValueAccess* data = nullptr);

    // The allocator of the project document, which serves every write into the project and the
    // originals documents.
    rapidjson::Document::AllocatorType& allocator() const override;

    // The three documents.
    rapidjson::Document& project() { return _project; }
    const rapidjson::Document& project() const { return _project; }
    rapidjson::Document& originals() { return _originals; }
    const rapidjson::Document& originals() const { return _originals; }
    // The JavaScript service writes the component parameter defaults into the defaults document.
    rapidjson::Document& defaults() { return _defaults; }
    const rapidjson::Document& defaults() const { return _defaults; }

private:
    friend class ProjectSection;

    // Points the root accessor at the documents again.
    void attachRoot();

    // `mutable` because the documents are reached through accessors handed out by const calls,
    // which write through them.
    mutable rapidjson::Document _project;
    mutable rapidjson::Document _originals;
    mutable rapidjson::Document _defaults;
    bool _useUuids = false;
    std::uint64_t _nextId = 1;
    Sections _sections;
    std::vector<ProjectSection*> _sectionPointers;
    bool _parseFailed = false;
    std::string _parseError;
};

}
