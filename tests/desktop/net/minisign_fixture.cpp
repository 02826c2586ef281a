/*
 * Wraps the minisign command-line tool for tests. The constructor generates a key pair without a
 * password into dir and keeps the text of the public-key file, from which the key is offered in
 * three forms. sign writes the content to a file, runs minisign on it and answers the text of the
 * signature file. Any non-zero exit throws with the tool's error output.
 */
#include "desktop/net/minisign_fixture.hpp"

#include <sodium.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom::testing {

MinisignPair::MinisignPair(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    const RunResult made = run_program({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(),
                                        "-s", (dir_ / "key.sec").string()});
    if (made.status != 0) throw std::runtime_error("minisign -G failed: " + made.err);
    public_file_ = read_file(dir_ / "key.pub");
}

std::string MinisignPair::public_line() const {
    const std::size_t nl = public_file_.find('\n');
    // Skips the first (comment) line. If there is no newline, find gives npos, which wraps to 0
    // after +1, so the whole text is taken.
    std::string line = public_file_.substr(nl + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string MinisignPair::public_base64() const {
    // The encoded length counts a terminating NUL, which sodium_bin2base64 writes, so out.data()
    // reads as a C string.
    std::vector<char> out(
        sodium_base64_ENCODED_LEN(public_file_.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(out.data(), out.size(),
                      reinterpret_cast<const unsigned char*>(public_file_.data()),
                      public_file_.size(), sodium_base64_VARIANT_ORIGINAL);
    return std::string(out.data());
}

std::string MinisignPair::sign(const std::string& content, const std::string& trusted_comment,
                               bool legacy) const {
    // The counter is shared by every pair in the process. Each call therefore writes its own
    // signedN and signedN.minisig, and earlier signatures stay on disk.
    static int counter = 0;
    const std::filesystem::path file = dir_ / ("signed" + std::to_string(++counter));
    std::ofstream(file, std::ios::binary) << content;
    std::vector<std::string> argv = {"minisign", "-S",           "-s", (dir_ / "key.sec").string(),
                                     "-m",       file.string(),  "-x", file.string() + ".minisig",
                                     "-t",       trusted_comment};
    if (legacy) argv.push_back("-l");
    const RunResult signed_ = run_program(argv);
    if (signed_.status != 0) throw std::runtime_error("minisign -S failed: " + signed_.err);
    return read_file(file.string() + ".minisig");
}

}  // namespace kestrom::testing
