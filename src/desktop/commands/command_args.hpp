#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/cleanup_records.hpp"
#include "records/json_reader.hpp"
#include "records/settings.hpp"

namespace kestrom::desktop {

// What a command body answers: the compact JSON text of its result ("null" for none), or the
// plain error text that the page receives as a JSON string.
using CommandResult = std::expected<std::string, std::string>;

// The payload arguments of one command call, read by key. Each reader fails with the shell's
// rejection text, which names the key and the command:
//   "invalid args `<key>` for command `<command>`: <cause>"
// where the cause is "command <command> missing required key <key>", the typed reader's message
// ("invalid type: integer `5`, expected a string at line 1 column 9", "unknown variant ..."), the
// parse error of an argument text that is not JSON, or, when the page sent raw bytes,
// "command <command> expected a value for key <key> but the IPC call used a bytes payload".
// An argument text that is not an object supplies no key. Pure.
class CommandArgs {
  public:
    // args_json: the argument object's JSON text, or nullopt for raw bytes.
    CommandArgs(std::string command, const std::optional<std::string>& args_json);

    [[nodiscard]] std::expected<std::string, std::string> text(std::string_view key) const;
    // Null or a missing key: absent.
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const;
    [[nodiscard]] std::expected<std::vector<std::string>, std::string> text_list(
        std::string_view key) const;
    // JSON true or false only.
    [[nodiscard]] std::expected<bool, std::string> boolean(std::string_view key) const;
    // Exactly "recycle_bin" or "permanent".
    [[nodiscard]] std::expected<DeleteMode, std::string> delete_mode(std::string_view key) const;
    // The settings reader: missing keys take their defaults, unknown keys are ignored.
    [[nodiscard]] std::expected<AppSettings, std::string> settings(std::string_view key) const;

  private:
    // The node for the key: nullptr when missing; the error when no payload can be read.
    std::expected<const JsonNode*, std::string> lookup(std::string_view key) const;
    std::string rejection(std::string_view key, const std::string& cause) const;
    template <class T, class F>
    std::expected<T, std::string> required(std::string_view key, F read) const;

    std::string command_;
    bool raw_bytes_ = false;
    std::optional<JsonNode> root_;
    std::optional<std::string> parse_error_;
};

}  // namespace kestrom::desktop
