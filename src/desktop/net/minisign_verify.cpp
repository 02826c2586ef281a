/*
 * Parses minisign public keys and .minisig files into fixed-size structs and checks them with
 * libsodium's Ed25519. Each of the three key forms reduces to one 56-character base64 line: 42
 * bytes made of "Ed", an 8-byte key id and 32 key bytes. A signature file needs exactly four
 * lines, with a 74-byte signature line and a 64-byte global signature. Verification needs
 * libsodium initialised once. It then compares key ids, checks the signature over the bytes or
 * their BLAKE2b-512 digest, and checks the global signature over the signature plus the trusted
 * comment.
 */
#include "desktop/net/minisign_verify.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrom::desktop {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

bool init_sodium() {
    static std::once_flag once;
    static bool ready = false;
    // A failed sodium_init is cached too, so every later call returns false.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// Strict base64 (standard alphabet, padding required, nothing else allowed).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // The output is sized at 3 bytes per 4 characters, so 56 characters give room for 42 bytes.
    // Empty text or a length that is not a multiple of 4 is rejected outright.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // A null ignore set means any whitespace or other non-alphabet byte makes decoding fail.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // Decoding must consume the whole text, so trailing characters after valid base64 are
    // rejected.
    if (end != text.data() + text.size()) return std::nullopt;
    // Padding makes the decoded length shorter than the buffer, so the vector is trimmed to it.
    out.resize(length);
    return out;
}

// The lines of a small text file: split on line feeds, one trailing CR dropped from each,
// and the empty piece after a final line feed left out.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // "a\r\nb\n" gives "a" and "b"; "a\n\nb" keeps the empty middle line; empty text gives no
    // lines.
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

std::expected<MinisignPublicKey, std::string> parse_key_line(std::string_view line) {
    std::optional<std::vector<std::uint8_t>> raw = decode_base64(line);
    if (!raw) return std::unexpected(std::string("the key line is not base64"));
    // 42 = 2 algorithm bytes + 8 id bytes + 32 key bytes.
    if (raw->size() != 42) return std::unexpected(std::string("the key line has the wrong length"));
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
        return std::unexpected(std::string("the key is not an Ed25519 minisign key"));
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::expected<MinisignPublicKey, std::string> parse_key_file(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    // An extra blank line makes a third line and fails, although a single final line feed does
    // not.
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
        return std::unexpected(
            std::string("a public-key file must hold a comment line and a key line"));
    return parse_key_line(lines[1]);
}

}  // namespace

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    // The loop walks from the last byte to the first. With key_id[7] = 0xAB and key_id[0] = 0x01,
    // the text starts with "AB" and ends with "01".
    for (std::size_t i = key_id.size(); i-- > 0;) {
        out += DIGITS[key_id[i] >> 4];
        out += DIGITS[key_id[i] & 0x0F];
    }
    return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    // Trims trailing LF, CR and spaces, but only leading spaces and LFs.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    std::expected<MinisignPublicKey, std::string> key = [&] {
        if (text.starts_with(UNTRUSTED_PREFIX)) return parse_key_file(text);
        // 56 characters is exactly the base64 of a 42-byte key line. Any other length is taken as
        // the base64 of a whole key file.
        if (text.size() == 56) return parse_key_line(text);
        std::optional<std::vector<std::uint8_t>> file = decode_base64(text);
        if (!file)
            return std::expected<MinisignPublicKey, std::string>(
                std::unexpected(std::string("the key is not base64")));
        return parse_key_file(
            std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    }();
    // Every failure from the three forms gets the same "invalid public key: " prefix.
    if (!key) return std::unexpected("invalid public key: " + key.error());
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    auto fail = [](std::string reason) {
        return std::expected<MinisignSignature, std::string>(
            std::unexpected("invalid signature: " + std::move(reason)));
    };
    const std::vector<std::string_view> lines = split_lines(text);
    if (lines.size() != 4) return fail("a signature must have four lines");
    if (!lines[0].starts_with(UNTRUSTED_PREFIX))
        return fail("the first line is not an untrusted comment");
    if (!lines[2].starts_with(TRUSTED_PREFIX))
        return fail("the third line is not a trusted comment");

    std::optional<std::vector<std::uint8_t>> raw = decode_base64(lines[1]);
    // 74 = 2 algorithm bytes + 8 id bytes + 64 signature bytes.
    if (!raw || raw->size() != 74) return fail("the signature line is malformed");
    MinisignSignature sig;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
        sig.prehashed = false;
    else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
        sig.prehashed = true;
    else
        return fail("unknown signature algorithm");
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);

    // Stored without its prefix, because the global signature covers only the comment text.
    sig.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    std::optional<std::vector<std::uint8_t>> global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return fail("the global signature line is malformed");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& sig,
                                                 std::string_view bytes) {
    if (!init_sodium()) return std::unexpected(std::string("libsodium could not be initialised"));
    // A wrong key is reported by id before any cryptographic check runs.
    if (sig.key_id != key.key_id) {
        return std::unexpected("signature made with key " + minisign_key_id_text(sig.key_id) +
                               ", expected key " + minisign_key_id_text(key.key_id));
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int verdict = -1;
    if (sig.prehashed) {
        // An unkeyed 64-byte BLAKE2b digest of the bytes is what an "ED" signature signs.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        static_assert(crypto_generichash_BYTES_MAX == 64);
        crypto_generichash(digest, sizeof digest, data, bytes.size(), nullptr, 0);
        verdict = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest,
                                              key.key.data());
    } else {
        verdict =
            crypto_sign_verify_detached(sig.signature.data(), data, bytes.size(), key.key.data());
    }
    if (verdict != 0) return std::unexpected(std::string("signature does not match the package"));

    // The global message is the 64 signature bytes followed directly by the trusted comment bytes.
    std::vector<unsigned char> global_message(sig.signature.begin(), sig.signature.end());
    global_message.insert(global_message.end(), sig.trusted_comment.begin(),
                          sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the trusted comment's signature does not match"));
    return {};
}

}  // namespace kestrom::desktop
