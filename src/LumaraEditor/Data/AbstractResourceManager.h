#pragma once
// `AbstractResourceManager`: what every resource manager offers regardless of its payload type:
// counts, names, links, link resolution, reset and growth. `ResourceManagers::managers` lists the
// ten managers through this interface for code that treats all kinds alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "LumaraEditor/Data/FileLink.h"

namespace LumaraEngine {

class GenericResource;
class ProjectFile;

class AbstractResourceManager {
public:
    AbstractResourceManager() = default;
    AbstractResourceManager(const AbstractResourceManager&) = delete;
    AbstractResourceManager& operator=(const AbstractResourceManager&) = delete;
    virtual ~AbstractResourceManager();

    // The handle of resource `id` of this manager; not checked (see GenericResource::valid()).
    virtual GenericResource genericResource(std::size_t id) = 0;
    // Resources in use.
    virtual std::size_t size() const = 0;
    // Resource slots left before the next growth.
    virtual std::size_t remainingCapacity() const = 0;
    // Data slots in use.
    virtual std::size_t dataSize() const = 0;
    // Data slots left before the next growth.
    virtual std::size_t remainingDataCapacity() const = 0;
    // The display name of resource `id`, to change it. An id not below the capacity is fatal
    // ("Assertion id < _names.size() failed at ...").
    virtual std::string& name(std::size_t id) = 0;
    // The display name of resource `id`; `id` must be below the capacity.
    virtual std::string_view name(std::size_t id) const = 0;
    // The link of resource `id`'s data slot; `id` must be below the capacity.
    virtual const FileLink& link(std::size_t id) const = 0;
    // The resource a link was loaded as. An unknown link, or one with only a reserved empty slot,
    // is fatal ("Assertion valid() failed at ...").
    virtual GenericResource resolveLinkGeneric(const FileLink& link) = 0;
    // The kind's name ("meshes", "images", ...).
    virtual std::string_view managerName() const = 0;
    // Forgets every resource and link, keeping the slots and their capacity, and remembers the
    // project the manager now serves.
    virtual void reset(ProjectFile& projectFile) = 0;
    // Grows every slot array by `n` entries.
    virtual void allocate(std::size_t n) = 0;
};

}
