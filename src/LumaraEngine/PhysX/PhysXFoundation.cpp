/*
 * Refuses any version but the library's with a printed error and null, and defines the shared
 * slot, which the factory itself leaves untouched.
 */
#include "LumaraEngine/PhysX/PhysXFoundation.h"

#include "Base/Debug.h"

namespace LumaraEngine::Data {

PhysXFoundation* _pxFoundation = nullptr;

std::unique_ptr<PhysXFoundation> PhysXFoundation::create(std::uint32_t version) {
    if(version != PhysXVersion) {
        Error{} << "PhysXFoundation::create(): version" << version << "does not match the library's" << PhysXVersion;
        return nullptr;
    }
    return std::unique_ptr<PhysXFoundation>{new PhysXFoundation{version}};
}

}
