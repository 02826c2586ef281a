// Stands in for a release build of the program in the updater tests. Run with "-V", it prints
// "kestrom <version>" as a release does, the version being the last line of its own file, which
// a test appends to a copy of it; the version "hang" makes it wait instead of answering.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    const std::string version = bytes.substr(bytes.rfind('\n') + 1);
    if (argc == 2 && std::string(argv[1]) == "-V") {
        if (version == "hang") ::sleep(60);
        std::printf("kestrom %s\n", version.c_str());
    }
    return 0;
}
