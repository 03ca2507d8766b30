#pragma once
// `GenericResource`: a handle to one resource of a resource manager, an index plus the manager.
// Handles are plain indices: one taken before a manager's reset() turns invalid or names another
// resource afterwards. `Resource<T>` (ResourceManager.h) adds typed access to the payload.

#include <cstddef>
#include <string_view>

#include "LumaraEditor/Data/FileLink.h"

namespace LumaraEngine {

class AbstractResourceManager;

class GenericResource {
public:
    // The invalid handle: id 0, no manager.
    GenericResource() = default;
    GenericResource(std::size_t id, AbstractResourceManager* manager): _id{id}, _manager{manager} {}

    // Whether the handle has a manager and its id is below the manager's size().
    bool valid() const;
    // The resource's index in its manager.
    std::size_t id() const { return _id; }

    // The calls below are fatal on an invalid handle ("Assertion valid() failed at ...").

    // The resource's display name.
    std::string_view name() const;
    // Replaces the display name with a copy of `name`.
    void setName(std::string_view name);
    // The link of the resource's data slot.
    const FileLink& link() const;
    AbstractResourceManager& abstractManager();
    const AbstractResourceManager& abstractManager() const;

protected:
    // Fatal unless valid().
    void checkValid() const;

    std::size_t _id = 0;
    AbstractResourceManager* _manager = nullptr;
};

}
