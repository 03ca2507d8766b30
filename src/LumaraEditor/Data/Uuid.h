#pragma once
// Unique ids for project records (when the project asks for UUIDs) and for names that must not
// collide, such as a second file of the same name in the trash.

#include <string>

namespace LumaraEngine {

// A new random UUID as 36 characters: five groups of 8, 4, 4, 4 and 12 upper-case hexadecimal
// digits joined by "-".
std::string generateUUID();

}
