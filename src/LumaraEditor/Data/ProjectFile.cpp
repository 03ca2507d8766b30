#include "LumaraEditor/Data/ProjectFile.h"

#include <limits>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/Resource.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/Data/Uuid.h"
#include "LumaraEngine/Path.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Template.h"

namespace LumaraEngine {

namespace {

constexpr std::size_t ParseStackCapacity = 1024;

// Skips a leading UTF-8 byte-order mark, byte by byte as each comes next.
std::string_view skipByteOrderMark(std::string_view text) {
    for(const char mark: {'\xEF', '\xBB', '\xBF'}) {
        if(text.empty() || text.front() != mark) break;
        text.remove_prefix(1);
    }
    return text;
}

// The decimal record id `key` stands for; nothing for any other key (a sign included), or when
// the id after it would not fit 64 bits.
bool decimalId(std::string_view key, std::uint64_t& id) {
    if(key.empty()) return false;
    std::uint64_t n = 0;
    for(const char c: key) {
        if(c < '0' || c > '9') return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if(n > (std::numeric_limits<std::uint64_t>::max() - digit)/10) return false;
        n = n*10 + digit;
    }
    if(n == std::numeric_limits<std::uint64_t>::max()) return false;
    id = n;
    return true;
}

}

ProjectFile::Sections::Sections(ProjectFile& file):
    settings{file, RecordType::Settings, "settings"},
    files{file, RecordType::Resources, "files"},
    images{file, RecordType::Resources, "images"},
    shaders{file, RecordType::Resources, "shaders"},
    meshes{file, RecordType::Resources, "meshes"},
    textures{file, RecordType::Resources, "textures"},
    materials{file, RecordType::Resources, "materials"},
    objects{file, RecordType::Resources, "objects"},
    animations{file, RecordType::Resources, "animations"},
    skins{file, RecordType::Resources, "skins"},
    pipelines{file, RecordType::Resources, "pipelines"},
    fonts{file, RecordType::Resources, "fonts"},
    languages{file, RecordType::Resources, "languages"} {}

ProjectFile::ProjectFile():
    _project{rapidjson::kObjectType, nullptr, ParseStackCapacity},
    _originals{rapidjson::kObjectType, nullptr, ParseStackCapacity},
    _defaults{rapidjson::kObjectType, nullptr, ParseStackCapacity},
    _sections{*this}
{
    const std::string_view defaultsText = skipByteOrderMark(Resource{"ProjectFile"}.getString("defaults.json"));
    _defaults.Parse(defaultsText.data(), defaultsText.size());
    LUMARA_ASSERT(!_defaults.HasParseError() && _defaults.IsObject(),
        "ProjectFile::ProjectFile(): the compiled-in defaults.json does not parse, error"
        << int(_defaults.GetParseError()) << "at offset" << _defaults.GetErrorOffset());
    attachRoot();
    resetSections();
}

ProjectFile::~ProjectFile() = default;

void ProjectFile::attachRoot() {
    _section = nullptr;
    _parent = nullptr;
    _value = &_project;
    _original = &_originals;
    _default = &_defaults;
    _path.clear();
    _key = {};
    _existingLength = -1;
    _type = RecordType::Project;
}

std::optional<std::string> ProjectFile::readFile(std::string_view path, std::string* error) {
    /* The file the user chose, its links followed; read beneath its real folder, so that it is
       opened as every file of the layer is (regular files only, without blocking) */
    const std::string absolute = Path::absolute(path);
    const std::string real = resolvedPath(absolute);
    const std::string& file = real.empty() ? absolute : real;
    const std::size_t slash = file.rfind('/');
    const ConfinedFolder folder{slash == 0 ? std::string{"/"} : file.substr(0, slash)};
    return folder.readText(file, error, MaxFileSize);
}

namespace {

/* The reason `text` is no JSON that RapidJSON would see: it reads a NUL byte as the end of the
   text and would take what comes before it for the whole document */
std::optional<std::string> nulByteError(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if(nul == std::string_view::npos) return std::nullopt;
    return format("invalid JSON: a NUL byte at offset {}", nul);
}

}

bool ProjectFile::holdsProject(std::string_view text) {
    text = skipByteOrderMark(text);
    if(nulByteError(text) || RapidJsonUtils::jsonDepthError(text)) return false;
    rapidjson::Document parsed;
    parsed.Parse(text.data(), text.size());
    return !parsed.HasParseError() && parsed.IsObject();
}

bool ProjectFile::parse(std::string_view text) {
    text = skipByteOrderMark(text);

    // Parse beside the current content with the project's allocator, so that a failure leaves
    // everything as it was and a success moves in without copying.
    rapidjson::Document parsed{&_project.GetAllocator(), ParseStackCapacity};
    _parseError.clear();
    std::optional<std::string> unreadable = nulByteError(text);
    if(!unreadable) unreadable = RapidJsonUtils::jsonDepthError(text);
    if(unreadable) {
        _parseError = std::move(*unreadable);
        _parseFailed = true;
        return false;
    }
    parsed.Parse(text.data(), text.size());
    if(parsed.HasParseError())
        _parseError = format("invalid JSON (error {}) at offset {}", int(parsed.GetParseError()), parsed.GetErrorOffset());
    else if(!parsed.IsObject())
        _parseError = "the root is not an object";
    if(!_parseError.empty()) {
        _parseFailed = true;
        return false;
    }

    // A section holding something else than records (null, an array) holds none: it reads as
    // an empty object in its place, and the rest of the file loads as usual. Only "files" keeps
    // an array: project files before 1.1.0 list their imported files that way, and the version
    // ladder's migrations read that list and turn it into records.
    for(const ProjectSection* section: {&_sections.settings, &_sections.files, &_sections.images,
        &_sections.shaders, &_sections.meshes, &_sections.textures, &_sections.materials, &_sections.objects,
        &_sections.animations, &_sections.skins, &_sections.pipelines, &_sections.fonts, &_sections.languages})
    {
        rapidjson::Value* value = RapidJsonUtils::getMember(parsed, section->name());
        if(!value || value->IsObject()) continue;
        if(section == &_sections.files && value->IsArray()) continue;
        Warning{} << "ProjectFile::parse(): section" << section->name() << "is not an object, read as empty";
        value->SetObject();
    }

    static_cast<rapidjson::Value&>(_project) = static_cast<rapidjson::Value&>(parsed);
    _parseFailed = false;
    attachRoot();

    _nextId = 1;
    resetSections();
    for(const ProjectSection* section: _sectionPointers) {
        const rapidjson::Value* value = section->readValue();
        if(!value->IsObject()) continue;
        for(auto it = value->MemberBegin(); it != value->MemberEnd(); ++it) {
            const std::string_view key{it->name.GetString(), it->name.GetStringLength()};
            if(key.empty()) continue;
            std::uint64_t id;
            if(decimalId(key, id) && id + 1 > _nextId) _nextId = id + 1;
            // Such a record stays as it is (saving keeps it), but it must not be written out
            // under its key anywhere
            if(section->type() == RecordType::Resources && !ProjectSection::isValidKey(key))
                Error{} << "ProjectFile::parse(): record" << key << "of" << section->name()
                    << "has an invalid id";
        }
    }
    return true;
}

void ProjectFile::resetSections() {
    // Creating a missing section may move the root's members, so look every section up again
    // once all of them exist
    _sections = Sections{*this};
    _sectionPointers = {&_sections.settings, &_sections.files, &_sections.images, &_sections.shaders,
        &_sections.meshes, &_sections.textures, &_sections.materials, &_sections.objects,
        &_sections.animations, &_sections.skins, &_sections.pipelines, &_sections.fonts,
        &_sections.languages};
    for(ProjectSection* section: _sectionPointers) section->attach();
}

ProjectSection* ProjectFile::section(std::string_view name) const {
    for(ProjectSection* section: _sectionPointers)
        if(section->name() == name) return section;
    return nullptr;
}

void ProjectFile::addSection(ProjectSection& section) {
    _sectionPointers.push_back(&section);
    // A new section may have added a member to the root, moving the others
    for(ProjectSection* each: _sectionPointers) each->attach();
}

RecordAccess ProjectFile::subValue(std::string_view key) const {
    if(ProjectSection* found = section(key)) return RecordAccess{*found};
    return RecordAccess::subValue(key);
}

std::string ProjectFile::generateId() {
    if(_useUuids) return generateUUID();
    return std::to_string(_nextId++);
}

std::string ProjectFile::renderTemplate(const Template& pageTemplate, ValueAccess* data) {
    // The project itself as the root accessor, so that record paths find their sections
    JsonObject& project = static_cast<RecordAccess&>(*this);
    if(!data) return pageTemplate.render(project);
    return pageTemplate.render({&project, static_cast<JsonObject*>(data)});
}

rapidjson::Document::AllocatorType& ProjectFile::allocator() const { return _project.GetAllocator(); }

}
