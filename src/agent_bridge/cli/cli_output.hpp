#pragma once

#include <cstdio>
#include <string>

namespace kestrom {

// The command line's two channels: the JSON document on standard output (flushed at once),
// one message line on standard error.
inline void cli_out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

inline void cli_err(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kestrom
