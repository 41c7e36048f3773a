// Values fixed when the program is built (CMake cache values of the same
// names); defined in the generated build_values.cpp, never in source.
#pragma once

namespace marovane {

extern const char* const kBuildClientID;
extern const char* const kBuildClientSecret;
extern const char* const kBuildUpdateURL;

}  // namespace marovane
