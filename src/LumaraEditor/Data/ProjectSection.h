#pragma once
// One top-level section of the open project ("settings", "meshes", "objects", ...) as an accessor:
// its records by id (found through a key index, `RecordIndex`), record creation with generated ids
// and file links, and the originals that importers store per source file and entry. `ProjectFile`
// owns the thirteen sections.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/Data/OriginalAccess.h"
#include "LumaraEditor/Data/RecordIndex.h"
#include "LumaraEditor/Data/ValueAccess.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

class ProjectFile;

class ProjectSection: public ValueAccess {
public:
    // The section `key` of `file` (a view that must outlive the section, normally a literal).
    // Creates the section's member in the project and originals documents as an empty object when
    // it is missing; the defaults are only looked up.
    ProjectSection(ProjectFile& file, RecordType type, std::string_view key);

    // Copies point at themselves as their section; their key index builds itself anew.
    ProjectSection(const ProjectSection& other);
    ProjectSection& operator=(const ProjectSection& other);

    // Whether `id` can name a record: it holds no "/", "\", ".." or NUL byte, so it never turns
    // into a path outside its folder where records are written out by key.
    static bool isValidKey(std::string_view id);

    // A new record id from the owning project file.
    std::string generateId();

    // Appends the record `id`: {"link": {"name", "file"}} for a non-empty link, else an empty
    // object; returns its accessor. An invalid id (see isValidKey()) or a section that is no
    // object (the path list "files" of an older project) is logged and gives an accessor that does
    // not exist; no check for an existing record of that id is made.
    RecordAccess addResource(std::string_view id, const FileLink& link);
    // A record with a generated id and no link.
    RecordAccess addResource();
    // A record with the given id and no link.
    RecordAccess addResource(std::string_view id);
    // A record with a generated id and the link.
    RecordAccess addResource(const FileLink& link);
    // A record with the given id and the link.
    RecordAccess addResource(const FileLink& link, std::string_view id);

    // The record `id`: its value and its member name as stored, found through the key index;
    // nothing when the section holds no such record. A section that is no object (the path list
    // "files" of an older project) takes `id` as a decimal position, as every accessor does.
    RapidJsonUtils::SubValue findRecord(std::string_view id) const;
    // Removes the record `id`, the last record moving into its place (RapidJSON's RemoveMember);
    // false when there is none.
    bool removeRecord(std::string_view id);
    // The key index of sectionValue()'s members. Whatever adds, erases or moves a member of
    // sectionValue() other than through this class tells the index (see `RecordIndex`).
    RecordIndex& recordIndex() const { return _recordIndex; }
    // The key index of the originals object of `file` (one per file, made on first use), through
    // which every lookup of an original by link goes. Whatever adds, erases or moves a member of
    // that object other than through this class may tell the index, as for recordIndex().
    RecordIndex& originalsIndex(std::string_view file) const;

    // "/{section}/{file}/{name}", file and name escaped as pointer tokens: the JSON pointer of the
    // link's original in the originals document.
    std::string getPath(const FileLink& link) const;
    // Whether an original is stored for the link.
    bool existsOriginal(const FileLink& link) const;
    // Makes sure the originals object of `file` exists and has room for `count` members.
    void reserveOriginals(std::string_view file, unsigned count);
    // The original of the link, created as an empty object when missing; reads through it fall
    // back to the section's record defaults.
    OriginalAccess getOrAddOriginal(const FileLink& link);
    // The same as getOrAddOriginal().
    OriginalAccess addOriginal(const FileLink& link);
    // The original of the link without creating anything, for reading only: a missing one reads
    // as JSON null.
    OriginalAccess getOriginal(const FileLink& link) const;
    // The original of a record object, found through its "link"; null when the record is no
    // object, has no link or nothing is stored for it.
    rapidjson::Value* getOriginal(const rapidjson::Value& record) const;

    // The id of the first record whose member `key` (with original and default) is the string
    // `value`; empty when none.
    std::string_view resourceByName(std::string_view value, std::string_view key = "name") const;
    // The id of the first record linked to the same source as `link`; empty when none.
    std::string_view firstResourceWithLink(const FileLink& link) const;
    // The ids of all records linked to the same source as `link`, in member order.
    std::vector<std::string_view> resourcesWithLink(const FileLink& link) const;
    // Whether any record is linked to the same source as `link`.
    bool hasFileLink(const FileLink& link) const;

    // The allocator of the project document.
    rapidjson::Document::AllocatorType& allocator() const override;

    // The section key.
    std::string_view name() const { return _name; }
    ProjectFile& file() const { return *_file; }
    // The section's object in the project and originals documents.
    rapidjson::Value* sectionValue() const { return _sectionValue; }
    rapidjson::Value* sectionOriginals() const { return _sectionOriginals; }

private:
    friend class ProjectFile;

    // Looks the section up again in the owning file's documents (after a parse).
    void attach();
    // The ids of the records linked like `link`, only the first when `firstOnly` is set.
    std::vector<std::string_view> resourcesWithLink(const FileLink& link, bool firstOnly) const;
    // The originals object of `file`; null when missing.
    rapidjson::Value* originalsOfFile(std::string_view file) const;
    // The original `name` in `fileOriginals`, the originals object of `file`, found through its
    // key index; null when missing or when `fileOriginals` is no object.
    rapidjson::Value* findOriginal(rapidjson::Value* fileOriginals, std::string_view file, std::string_view name) const;

    ProjectFile* _file;
    std::string_view _name;
    rapidjson::Value* _sectionValue = nullptr;
    rapidjson::Value* _sectionOriginals = nullptr;
    rapidjson::Document::AllocatorType* _allocator = nullptr;
    struct FileHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view file) const { return std::hash<std::string_view>{}(file); }
    };

    // Filled by lookups, which are const
    mutable RecordIndex _recordIndex;
    // The originals' key indexes by file; a copy of the section starts without them
    mutable std::unordered_map<std::string, RecordIndex, FileHash, std::equal_to<>> _originalsIndexes;
};

}
