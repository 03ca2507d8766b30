/*
 * Binds one named member of the project document to its counterpart in the originals document and
 * to its defaults, and serves records and originals from them. attach() caches raw pointers into
 * the file's documents, so it runs on construction and has to run again once those documents are
 * parsed anew. Records are found by position through _recordIndex, originals through one index per
 * source file; an add or removal here changes the JSON first and then tells the matching index. A
 * record's link, a file plus a name, leads to its original, from which RecordAccess reads values
 * the record itself lacks.
 */
#include "LumaraEditor/Data/ProjectSection.h"

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

using RapidJsonUtils::getMember;
using RapidJsonUtils::stringValue;

// Takes the stored length rather than searching for a terminator, so a NUL inside the string does
// not cut it short. `string` must hold a string, and the view is bound to its storage.
std::string_view view(const rapidjson::Value& string) {
    return {string.GetString(), string.GetStringLength()};
}

// Grows the member storage of `object` to at least `count` members: this RapidJSON has no member
// reserve, but removing members keeps the capacity, so add placeholders (their names are not
// copied) and take them out again.
void reserveMembers(rapidjson::Value& object, unsigned count, rapidjson::Document::AllocatorType& allocator) {
    const unsigned existing = object.MemberCount();
    if(existing >= count) return;
    // With 2 members and a count of 5, three placeholders go in and come out again from the end,
    // so the first 2 keep their positions. The storage may be reallocated on the way, which
    // invalidates pointers to members taken earlier.
    for(unsigned i = existing; i != count; ++i)
        object.AddMember(rapidjson::StringRef(""), rapidjson::Value{}, allocator);
    while(object.MemberCount() > existing) object.RemoveMember(object.MemberEnd() - 1);
}

}

ProjectSection::ProjectSection(ProjectFile& file, RecordType type, std::string_view key):
    _file{&file}, _name{key}
{
    _type = type;
    attach();
}

ProjectSection::ProjectSection(const ProjectSection& other): ValueAccess{other},
    _file{other._file}, _name{other._name}, _sectionValue{other._sectionValue},
    _sectionOriginals{other._sectionOriginals}, _allocator{other._allocator}, _recordIndex{other._recordIndex}
{
    // Accessors made from this section carry _section and look records up through it, so it must
    // name this copy and not `other`, which may be destroyed first.
    _section = this;
}

ProjectSection& ProjectSection::operator=(const ProjectSection& other) {
    ValueAccess::operator=(other);
    _file = other._file;
    _name = other._name;
    _sectionValue = other._sectionValue;
    _sectionOriginals = other._sectionOriginals;
    _allocator = other._allocator;
    _recordIndex = other._recordIndex;
    // These indexes describe the originals this section pointed at before the assignment; they are
    // made again on first use.
    _originalsIndexes.clear();
    _section = this;
    return *this;
}

void ProjectSection::attach() {
    rapidjson::Document& project = _file->_project;
    rapidjson::Document& originals = _file->_originals;
    _allocator = &project.GetAllocator();
    _sectionValue = RapidJsonUtils::getOrAddMember(project, _name, *_allocator);
    // Members of the originals document are allocated from the project document's allocator too,
    // so they depend on its lifetime.
    _sectionOriginals = RapidJsonUtils::getOrAddMember(originals, _name, *_allocator);
    LUMARA_INTERNAL_ASSERT(_sectionValue && _sectionOriginals);
    // Positions remembered from the previous documents mean nothing in the new ones.
    _recordIndex.clear();
    _originalsIndexes.clear();

    _section = this;
    _parent = &project;
    _value = _sectionValue;
    _original = _sectionOriginals;
    _default = getMember(_file->_defaults, _name);
    _path.assign("/").append(_name);
    _key = _name;
    // -1 says the value itself exists. A missing child then records the length of this path: below
    // "/meshes" that is 7, and RecordAccess::create() walks just the rest, such as "/a".
    _existingLength = -1;
}

bool ProjectSection::isValidKey(std::string_view id) {
    // The explicit length 3 keeps the NUL in the searched set; built from the bare literal, the
    // view would end before it. Single dots pass: "a.b" is valid, "a..b" is not.
    return id.find_first_of(std::string_view{"/\\\0", 3}) == std::string_view::npos &&
        id.find("..") == std::string_view::npos;
}

std::string ProjectSection::generateId() { return _file->generateId(); }

RecordAccess ProjectSection::addResource(std::string_view id, const FileLink& link) {
    if(!isValidKey(id)) {
        Error{} << "ProjectSection::addResource(): invalid record id" << id << "in" << _name;
        return RecordAccess{};
    }
    // Only "files" of an older project can be something else (its list of paths)
    if(!_sectionValue->IsObject()) {
        Error{} << "ProjectSection::addResource(): section" << _name << "holds no records";
        return RecordAccess{};
    }
    rapidjson::Value record{rapidjson::kObjectType};
    if(!link.key().empty()) {
        rapidjson::Value linkValue{rapidjson::kObjectType};
        linkValue.AddMember("name", stringValue(link.name(), *_allocator), *_allocator);
        linkValue.AddMember("file", stringValue(link.file(), *_allocator), *_allocator);
        record.AddMember("link", linkValue, *_allocator);
    }
    // AddMember() moves `record` into the section and leaves the local null, so the accessor
    // returned below comes from a fresh lookup. The index has to hear of the new member before
    // that lookup.
    _sectionValue->AddMember(stringValue(id, *_allocator), record, *_allocator);
    _recordIndex.appended(*_sectionValue);
    return (*this)[id];
}

RecordAccess ProjectSection::addResource() { return addResource(generateId(), FileLink{}); }

RecordAccess ProjectSection::addResource(std::string_view id) { return addResource(id, FileLink{}); }

RecordAccess ProjectSection::addResource(const FileLink& link) { return addResource(generateId(), link); }

RecordAccess ProjectSection::addResource(const FileLink& link, std::string_view id) { return addResource(id, link); }

// A lookup may rebuild the key index, so it stays on the thread that owns the project (the main
// thread), as writes do.
RapidJsonUtils::SubValue ProjectSection::findRecord(std::string_view id) const {
    if(!_sectionValue->IsObject()) return RapidJsonUtils::getSubValue(*_sectionValue, id);
    // The index reports a missing id as the member count, one past the last valid position.
    const unsigned position = _recordIndex.find(*_sectionValue, id);
    if(position == _sectionValue->MemberCount()) return {};
    auto& member = *(_sectionValue->MemberBegin() + position);
    // The name is viewed in place, so don't keep it across changes to the section's members.
    return {&member.value, view(member.name)};
}

bool ProjectSection::removeRecord(std::string_view id) {
    if(!_sectionValue->IsObject()) return false;
    const unsigned position = _recordIndex.find(*_sectionValue, id);
    if(position == _sectionValue->MemberCount()) return false;
    /* The name lives in the member that goes */
    const std::string key{id};
    // Removing "b" from a, b, c, d leaves a, d, c. A loop going forward by position must therefore
    // visit the same position again after a removal.
    _sectionValue->RemoveMember(_sectionValue->MemberBegin() + position);
    _recordIndex.removedSwappingLast(*_sectionValue, position, key);
    return true;
}

// For the section "meshes", the file "a/b.fbx" and the name "Cube" this gives
// "/meshes/a~1b.fbx/Cube".
std::string ProjectSection::getPath(const FileLink& link) const {
    std::string path = _path;
    RapidJsonUtils::appendPointerToken(path, link.file());
    RapidJsonUtils::appendPointerToken(path, link.name());
    return path;
}

rapidjson::Value* ProjectSection::originalsOfFile(std::string_view file) const {
    return getMember(*_sectionOriginals, file);
}

RecordIndex& ProjectSection::originalsIndex(std::string_view file) const {
    // The transparent hash allows a search by view; a std::string is built just for the first use
    // of a file. References handed out survive later insertions, but not attach() or an
    // assignment, which clear the map.
    const auto found = _originalsIndexes.find(file);
    if(found != _originalsIndexes.end()) return found->second;
    return _originalsIndexes.try_emplace(std::string{file}).first->second;
}

// Like findRecord(), a lookup may rebuild the index, so it stays on the thread that owns the project.
rapidjson::Value* ProjectSection::findOriginal(rapidjson::Value* fileOriginals, std::string_view file,
    std::string_view name) const
{
    if(!fileOriginals || !fileOriginals->IsObject()) return nullptr;
    // The index is chosen by `file` but reads the members of `fileOriginals`, so the two must
    // belong together.
    const unsigned position = originalsIndex(file).find(*fileOriginals, name);
    if(position == fileOriginals->MemberCount()) return nullptr;
    return &(fileOriginals->MemberBegin() + position)->value;
}

bool ProjectSection::existsOriginal(const FileLink& link) const {
    // Looked up member by member rather than through a textual pointer: file names may hold "~"
    return findOriginal(originalsOfFile(link.file()), link.file(), link.name());
}

void ProjectSection::reserveOriginals(std::string_view file, unsigned count) {
    rapidjson::Value* fileOriginals = RapidJsonUtils::getOrAddMember(*_sectionOriginals, file, *_allocator);
    // The existing originals keep their positions, so their key index needs no notice.
    if(fileOriginals && fileOriginals->IsObject()) reserveMembers(*fileOriginals, count, *_allocator);
}

OriginalAccess ProjectSection::getOrAddOriginal(const FileLink& link) {
    rapidjson::Value* fileOriginals = RapidJsonUtils::getOrAddMember(*_sectionOriginals, link.file(), *_allocator);
    if(!fileOriginals->IsObject()) fileOriginals->SetObject();
    rapidjson::Value* entry = findOriginal(fileOriginals, link.file(), link.name());
    if(!entry) {
        fileOriginals->AddMember(stringValue(link.name(), *_allocator), rapidjson::Value{rapidjson::kObjectType}, *_allocator);
        originalsIndex(link.file()).appended(*fileOriginals);
        // Taken after AddMember(), which may move the member storage; the new entry is the last
        // member.
        entry = &(fileOriginals->MemberEnd() - 1)->value;
    }
    // An entry stored as something other than an object loses its value here.
    if(!entry->IsObject()) entry->SetObject();

    OriginalAccess access{RecordType::Value, this, fileOriginals, entry, nullptr, _default};
    access._path = getPath(link);
    return access;
}

OriginalAccess ProjectSection::addOriginal(const FileLink& link) { return getOrAddOriginal(link); }

OriginalAccess ProjectSection::getOriginal(const FileLink& link) const {
    // A missing original reads as null. The shared null is reset on every hand-out, so that a
    // stray write through an earlier accessor never shows up in a later read.
    static rapidjson::Value sharedNull;
    sharedNull.SetNull();

    rapidjson::Value* fileOriginals = originalsOfFile(link.file());
    rapidjson::Value* entry = findOriginal(fileOriginals, link.file(), link.name());
    // The shared null is a value to the accessor, so RecordAccess::exists() holds even when
    // nothing is stored; existsOriginal() tells the cases apart.
    OriginalAccess access{RecordType::Value, const_cast<ProjectSection*>(this),
        fileOriginals ? fileOriginals : _sectionOriginals, entry ? entry : &sharedNull, nullptr, _default};
    access._path = getPath(link);
    return access;
}

// RecordAccess calls this for each child of a section of type Resources. A missing or malformed
// link is no error: the record simply has no original.
rapidjson::Value* ProjectSection::getOriginal(const rapidjson::Value& record) const {
    if(!record.IsObject()) return nullptr;
    const rapidjson::Value* link = getMember(record, "link");
    if(!link || !link->IsObject()) return nullptr;
    const rapidjson::Value* file = getMember(*link, "file");
    const rapidjson::Value* name = getMember(*link, "name");
    if(!file || !file->IsString() || !name || !name->IsString()) return nullptr;
    return findOriginal(originalsOfFile(view(*file)), view(*file), view(*name));
}

std::string_view ProjectSection::resourceByName(std::string_view value, std::string_view key) const {
    const unsigned count = _sectionValue->IsObject() ? _sectionValue->MemberCount() : 0;
    for(unsigned i = 0; i != count; ++i) {
        const RecordAccess record = subValue(i);
        const RecordAccess member = record[key];
        // readValue() asserts when there is no own value, original or default, so such records are
        // skipped first.
        if(!member.exists()) continue;
        const rapidjson::Value* read = member.readValue();
        // A record without its own `key` can match through its original or the default. The
        // returned id views the name stored in the document, not the local accessor.
        if(read->IsString() && view(*read) == value) return record.key();
    }
    return {};
}

std::string_view ProjectSection::firstResourceWithLink(const FileLink& link) const {
    const std::vector<std::string_view> ids = resourcesWithLink(link, true);
    return ids.empty() ? std::string_view{} : ids.front();
}

std::vector<std::string_view> ProjectSection::resourcesWithLink(const FileLink& link) const {
    return resourcesWithLink(link, false);
}

// Compares link keys record by record, so the cost grows with the section; `firstOnly` stops at
// the first match. The ids are views into the document.
std::vector<std::string_view> ProjectSection::resourcesWithLink(const FileLink& link, bool firstOnly) const {
    std::vector<std::string_view> ids;
    const unsigned count = _sectionValue->IsObject() ? _sectionValue->MemberCount() : 0;
    for(unsigned i = 0; i != count; ++i) {
        const ValueAccess record{subValue(i)};
        if(record.fileLink().key() != link.key()) continue;
        ids.push_back(record.key());
        if(firstOnly) break;
    }
    return ids;
}

bool ProjectSection::hasFileLink(const FileLink& link) const { return !resourcesWithLink(link, true).empty(); }

// Ends the call chain: RecordAccess::allocator() forwards to its section, and a section is its own
// _section, so without this override the call would recurse forever.
rapidjson::Document::AllocatorType& ProjectSection::allocator() const { return *_allocator; }

}
