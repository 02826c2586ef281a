#pragma once

#include <string>

#include "support/temp_home.hpp"

namespace kestrom::testing {

// The bytes of a stand-in release of `version` (see fake_release.cpp): an executable that
// answers "-V" with "kestrom <version>".
inline std::string fake_release_package(const std::string& version) {
    return read_file(KESTROM_FAKE_RELEASE) + "\n" + version + "\n";
}

}  // namespace kestrom::testing
