#pragma once

#include <filesystem>
#include <string>

namespace kestrom::testing {

// A throw-away minisign key pair without a password, made with the minisign tool in `dir`
// (a temporary folder of the test); the secret half never leaves it.
class MinisignPair {
  public:
    explicit MinisignPair(const std::filesystem::path& dir);

    // The public-key file's text (comment line and key line).
    const std::string& public_file() const { return public_file_; }
    // The key line alone.
    std::string public_line() const;
    // The base64 text of the public-key file, as the application manifest carries it.
    std::string public_base64() const;

    // Signs `content` and answers the .minisig text; `legacy` signs the bytes themselves
    // instead of their BLAKE2b-512 digest.
    std::string sign(const std::string& content, const std::string& trusted_comment,
                     bool legacy = false) const;

  private:
    std::filesystem::path dir_;
    std::string public_file_;
};

}  // namespace kestrom::testing
