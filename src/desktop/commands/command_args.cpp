/*
 * Reads a command's typed arguments out of its JSON payload. The constructor parses the text once
 * and keeps one of three states: raw bytes, a parse error, or a parsed root. Every reader goes
 * through lookup, which turns the first two states into rejections and a non-object root into a
 * missing key. required adds the missing-key rejection and wraps the typed reader's error, while
 * optional_text treats null like a missing key.
 */
#include "desktop/commands/command_args.hpp"

namespace kestrom::desktop {

CommandArgs::CommandArgs(std::string command, const std::optional<std::string>& args_json)
    : command_(std::move(command)) {
    if (!args_json) {
        raw_bytes_ = true;
        return;
    }
    ReadResult<JsonNode> parsed = parse_json_document(*args_json);
    // Apart from raw bytes, exactly one of root_ and parse_error_ is set, which lets lookup
    // dereference root_ once parse_error_ is empty.
    if (parsed)
        root_ = std::move(*parsed);
    else
        parse_error_ = parsed.error().text();
}

std::string CommandArgs::rejection(std::string_view key, const std::string& cause) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + cause;
}

std::expected<const JsonNode*, std::string> CommandArgs::lookup(std::string_view key) const {
    if (raw_bytes_)
        return std::unexpected(rejection(key, "command " + command_ + " expected a value for key " +
                                                  std::string(key) +
                                                  " but the IPC call used a bytes payload"));
    if (parse_error_) return std::unexpected(rejection(key, *parse_error_));
    // Every key is missing for a payload such as [1]: required reports "missing required key", and
    // optional_text gives absent.
    if (root_->kind != JsonNode::Kind::object) return nullptr;
    return root_->find(key);
}

template <class T, class F>
std::expected<T, std::string> CommandArgs::required(std::string_view key, F read) const {
    std::expected<const JsonNode*, std::string> node = lookup(key);
    if (!node) return std::unexpected(node.error());
    // Only a missing key ends here; a key that is present with JSON null is handed to the reader.
    if (!*node)
        return std::unexpected(
            rejection(key, "command " + command_ + " missing required key " + std::string(key)));
    ReadResult<T> value = read(**node);
    // The typed reader's message becomes the cause inside the rejection text.
    if (!value) return std::unexpected(rejection(key, value.error().text()));
    return std::move(*value);
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
    return required<std::string>(key, read_string);
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(
    std::string_view key) const {
    std::expected<const JsonNode*, std::string> node = lookup(key);
    if (!node) return std::unexpected(node.error());
    if (!*node || (*node)->kind == JsonNode::Kind::null_value) return std::optional<std::string>();
    ReadResult<std::string> value = read_string(**node);
    if (!value) return std::unexpected(rejection(key, value.error().text()));
    return std::optional<std::string>(std::move(*value));
}

std::expected<std::vector<std::string>, std::string> CommandArgs::text_list(
    std::string_view key) const {
    return required<std::vector<std::string>>(key, read_string_list);
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
    return required<bool>(key, read_bool);
}

std::expected<DeleteMode, std::string> CommandArgs::delete_mode(std::string_view key) const {
    // Only the two names: the record reader's one-member object form is no mode here.
    return required<DeleteMode>(key, [](const JsonNode& node) -> ReadResult<DeleteMode> {
        // Any other JSON type is rejected here, with the two accepted spellings named as the
        // expected value.
        if (node.kind != JsonNode::Kind::string)
            return std::unexpected(invalid_type(node, "\"recycle_bin\" or \"permanent\""));
        return read_delete_mode(node);
    });
}

std::expected<AppSettings, std::string> CommandArgs::settings(std::string_view key) const {
    return required<AppSettings>(key, read_app_settings_node);
}

}  // namespace kestrom::desktop
