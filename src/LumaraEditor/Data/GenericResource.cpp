/*
 * Resolves a handle's index through its manager; each accessor runs checkValid() first, so the
 * manager pointer is not followed unchecked.
 */
#include "LumaraEditor/Data/GenericResource.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/AbstractResourceManager.h"

namespace LumaraEngine {

AbstractResourceManager::~AbstractResourceManager() = default;

bool GenericResource::valid() const {
    // The null test comes first, so a default handle never reaches size(); a manager of size 3
    // accepts ids 0 to 2.
    return _manager && _id < _manager->size();
}

void GenericResource::checkValid() const {
    if(!valid()) LUMARA_INTERNAL_ASSERT_FAILED("valid()");
}

std::string_view GenericResource::name() const {
    checkValid();
    // The cast selects the const overload of name().
    return static_cast<const AbstractResourceManager&>(*_manager).name(_id);
}

void GenericResource::setName(std::string_view name) {
    checkValid();
    _manager->name(_id) = std::string{name};
}

const FileLink& GenericResource::link() const {
    checkValid();
    return _manager->link(_id);
}

AbstractResourceManager& GenericResource::abstractManager() {
    checkValid();
    return *_manager;
}

const AbstractResourceManager& GenericResource::abstractManager() const {
    checkValid();
    return *_manager;
}

}
