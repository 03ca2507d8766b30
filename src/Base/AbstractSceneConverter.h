#pragma once
// `Trade::AbstractSceneConverter`: the interface of mesh converters that make a new mesh from a
// mesh or rework one in place (optimising vertex order, simplifying). Concrete converters are
// created by name through the `PluginRegistry`; each instance carries its own configuration and is
// used by one thread at a time.

#include <optional>

#include "Base/Configuration.h"
#include "Base/MeshData.h"

namespace LumaraEngine::Trade {

class AbstractSceneConverter {
public:
    AbstractSceneConverter() = default;
    virtual ~AbstractSceneConverter();
    AbstractSceneConverter(const AbstractSceneConverter&) = delete;
    AbstractSceneConverter& operator=(const AbstractSceneConverter&) = delete;

    Configuration& configuration() { return _configuration; }
    const Configuration& configuration() const { return _configuration; }

    // A new mesh made from `mesh`; empty, with an error printed, when the converter cannot make
    // one (unsupported primitive or layout, or a converter that only works in place).
    std::optional<MeshData> convert(const MeshData& mesh);
    // Reworks `mesh` in place (its data must be mutable); false, with an error printed, when the
    // converter cannot, leaving the mesh as it was.
    bool convertInPlace(MeshData& mesh);

protected:
    virtual std::optional<MeshData> doConvert(const MeshData& mesh);
    virtual bool doConvertInPlace(MeshData& mesh);

private:
    Configuration _configuration;
};

}
