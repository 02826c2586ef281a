/*
 * Tests the minisign public-key and signature parsers and verify_minisign against keys and
 * signatures made by the real minisign tool through MinisignPair. Several cases use copies of a
 * signature text with one line edited, made with with_line and line_of.
 */
#include "desktop/net/minisign_verify.hpp"

#include <gtest/gtest.h>

#include <string>

#include "desktop/net/minisign_fixture.hpp"
#include "support/temp_home.hpp"

namespace kestrom::desktop {
namespace {

using testing::MinisignPair;
using testing::TempHome;

// Replaces the line `index` (from 0) of a signature text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
    // Every line comes out ending in a newline, the last one too, and an index past the last line
    // changes nothing. For example, "a\nb" with index 1 and "c" gives "a\nc\n".
    std::string out;
    std::size_t start = 0, i = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out += (i == index ? line : text.substr(start, nl - start)) + "\n";
        start = nl + 1;
        ++i;
    }
    return out;
}

std::string line_of(const std::string& text, std::size_t index) {
    std::size_t start = 0;
    // Moves past index newlines; line_of("a\nb\nc", 1) starts at offset 2 and gives "b".
    for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

class Minisign : public ::testing::Test {
  protected:
    // The members are declared in this order because each is built from the one before: the pair
    // lives under the home, and the key is parsed from the pair. value() throws if that parse
    // fails.
    TempHome home_;
    MinisignPair pair_{home_.root() / "keys"};
    MinisignPublicKey key_ = parse_minisign_public_key(pair_.public_base64()).value();
};

TEST_F(Minisign, ConfiguredKeyReadsInEachOfItsForms) {
    for (const std::string& form :
         {pair_.public_base64(), pair_.public_file(), pair_.public_line()}) {
        auto key = parse_minisign_public_key(form);
        ASSERT_TRUE(key.has_value()) << form << ": " << key.error();
        EXPECT_EQ(key->key, key_.key);
        EXPECT_EQ(key->key_id, key_.key_id);
    }
    // The id shows as minisign prints it in the key's comment line.
    EXPECT_NE(pair_.public_file().find(minisign_key_id_text(key_.key_id).substr(1)),
              std::string::npos);
    // The bad inputs are empty text, plain words, a too-short base64 text and a base64 text that
    // is no public-key file.
    for (const char* bad : {"", "not a key", "RWQ=", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
        auto key = parse_minisign_public_key(bad);
        ASSERT_FALSE(key.has_value()) << bad;
        EXPECT_TRUE(key.error().starts_with("invalid public key: ")) << key.error();
    }
}

TEST_F(Minisign, PrehashedAndLegacySignaturesVerifyOverTheExactBytes) {
    // The length is given so the embedded NUL byte is kept; built from the literal alone, the
    // string would stop at it.
    const std::string content = std::string("package\0bytes\n", 14);
    for (bool legacy : {false, true}) {
        const std::string text = pair_.sign(content, "timestamp:1 file:kestrom", legacy);
        auto sig = parse_minisign_signature(text);
        ASSERT_TRUE(sig.has_value()) << sig.error();
        EXPECT_EQ(sig->prehashed, !legacy);
        EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:kestrom");
        EXPECT_TRUE(verify_minisign(key_, *sig, content).has_value()) << legacy;
        // Adding or removing one byte must break both signature forms.
        EXPECT_FALSE(verify_minisign(key_, *sig, content + "x").has_value());
        EXPECT_FALSE(verify_minisign(key_, *sig, content.substr(1)).has_value());
    }
}

TEST_F(Minisign, WrongKeyIdTamperedCommentAndOtherKeyAreRefused) {
    const std::string content = "program";
    const std::string text = pair_.sign(content, "trusted");

    MinisignSignature wrong_id = parse_minisign_signature(text).value();
    // Flips the low bit of the first id byte, so the id no longer matches the key's.
    wrong_id.key_id[0] ^= 1;
    auto id_verdict = verify_minisign(key_, wrong_id, content);
    ASSERT_FALSE(id_verdict.has_value());
    EXPECT_NE(id_verdict.error().find("key"), std::string::npos);

    auto comment = parse_minisign_signature(with_line(text, 2, "trusted comment: trusteD"));
    ASSERT_TRUE(comment.has_value());
    auto comment_verdict = verify_minisign(key_, *comment, content);
    ASSERT_FALSE(comment_verdict.has_value());
    EXPECT_NE(comment_verdict.error().find("trusted comment"), std::string::npos);

    // A second pair whose key id is forced to match still fails on the signature itself.
    MinisignPair other(home_.root() / "other");
    MinisignPublicKey other_key = parse_minisign_public_key(other.public_file()).value();
    other_key.key_id = key_.key_id;
    // The result converts to false when it holds an error.
    EXPECT_FALSE(verify_minisign(other_key, parse_minisign_signature(text).value(), content));
}

TEST_F(Minisign, MalformedSignatureTextsAreRefused) {
    const std::string text = pair_.sign("x", "c");
    // Each case breaks one part: no text at all, only the first two lines, the first line's
    // prefix, the signature line shortened by four characters or lengthened by one, the
    // trusted-comment prefix, the last line, and an extra line after the end.
    const std::string cases[] = {
        "",
        line_of(text, 0) + "\n" + line_of(text, 1) + "\n",
        with_line(text, 0, "comment: x"),
        with_line(text, 1, line_of(text, 1).substr(4)),
        with_line(text, 1, line_of(text, 1) + "A"),
        with_line(text, 2, "comment: c"),
        with_line(text, 3, "AAAA"),
        text + "extra\n",
    };
    for (const std::string& bad : cases) {
        auto sig = parse_minisign_signature(bad);
        ASSERT_FALSE(sig.has_value()) << bad;
        EXPECT_TRUE(sig.error().starts_with("invalid signature: "));
    }
    // CR LF line ends are accepted.
    std::string crlf;
    // Turns each \n into \r\n, so the same signature is parsed again with CR LF line ends.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(parse_minisign_signature(crlf).has_value());
}

}  // namespace
}  // namespace kestrom::desktop
