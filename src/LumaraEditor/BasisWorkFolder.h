#pragma once
// `BasisWorkFolder`: the private folder where the Basis plug-ins hand files to the `basisu`
// program and take its output back. Each plug-in instance keeps one for its whole life.

#include <string>

namespace LumaraEngine::Trade {

// A folder only this process user can enter, under the system's temporary folder, removed with
// its contents when the object goes. `path()` is empty when it could not be created.
class BasisWorkFolder {
public:
    BasisWorkFolder();
    ~BasisWorkFolder();
    BasisWorkFolder(const BasisWorkFolder&) = delete;
    BasisWorkFolder& operator=(const BasisWorkFolder&) = delete;

    const std::string& path() const { return _path; }
    // Removes every file in the folder (the folder stays).
    void clear() const;

private:
    std::string _path;
};

}
