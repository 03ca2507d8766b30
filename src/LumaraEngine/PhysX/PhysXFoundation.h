#pragma once
// `Data::PhysXFoundation`: the process-wide base object of the physics layer, made once for a
// library version and shared through the slot `Data::_pxFoundation` by every user of the layer
// (the asset compiler's collision-mesh cooking, physics play). Whoever finds the slot empty fills
// it; the foundation then lives until the process ends.

#include <cstdint>
#include <memory>

namespace LumaraEngine::Data {

// The physics layer's version constant (4.1.2); foundations and cooking are made for it.
constexpr std::uint32_t PhysXVersion = (4u << 24)|(1u << 16)|(2u << 8);

class PhysXFoundation {
public:
    // A foundation for `version`; null, with an error printed, for any version but PhysXVersion.
    static std::unique_ptr<PhysXFoundation> create(std::uint32_t version);

    std::uint32_t version() const { return _version; }

private:
    explicit PhysXFoundation(std::uint32_t version): _version{version} {}

    std::uint32_t _version;
};

// The shared foundation; null until its first user makes one. Not owning: a foundation stored here
// is never destroyed, since every later user may hold on to it.
extern PhysXFoundation* _pxFoundation;

}
