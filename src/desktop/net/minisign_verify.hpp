#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrom::desktop {

// An Ed25519 public key in minisign's form: algorithm "Ed", an 8-byte key id, 32 key bytes.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// One signature file: the algorithm ("Ed": over the bytes themselves; "ED": over their
// BLAKE2b-512 digest), the signer's key id, the signature, the trusted comment and the
// global signature over the signature followed by the trusted comment.
struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Reads a configured public key given as the base64 key line alone, as the text of a
// public-key file (comment line and key line), or as the base64 text of such a file.
// Fails with the reason. Pure.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(
    std::string_view text);

// Reads the text of a .minisig file (four lines; line feeds or CR LF; the last line feed
// optional). Fails with the reason. Pure.
[[nodiscard]] std::expected<MinisignSignature, std::string> parse_minisign_signature(
    std::string_view text);

// Checks the key id, the signature over exactly `bytes` and the global signature over the
// trusted comment. Fails with the reason. Pure.
[[nodiscard]] std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                               const MinisignSignature& signature,
                                                               std::string_view bytes);

// The key id as minisign shows it: 16 upper-case hex digits, most significant byte first.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace kestrom::desktop
