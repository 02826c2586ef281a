#pragma once

// Typed reading of records from JSON.
//
// Reading is done in two steps:
//   1. `parse_json_document` turns the input text into a `JsonNode` tree. Every node remembers
//      where it stood in the input, keeps integers that do not fit 64 bits apart from floats,
//      and keeps every object member in input order (duplicates included), so that the record
//      readers can reject a key given twice. The parser refuses a byte order mark, nesting
//      deeper than `JSON_MAX_DEPTH`, and anything but white space after the value (a NUL
//      byte included).
//      `json_node_from_value` builds the same tree from an already parsed nlohmann value
//      (its nodes carry no position).
//   2. The per-type readers (`read_u64`, `read_string`, `read_enum`, ...) and `RecordFields`
//      turn nodes into typed values. Each failure is a `ReadError` whose `text()` is the
//      cause followed by " at line L column C" when the place in the input is known.
//
// A typical record reader:
//
//   ReadResult<Foo> read_foo(const JsonNode& node) {
//       static constexpr std::string_view FIELDS[] = {"name", "size", "note"};
//       auto fields = RecordFields::open(node, "Foo", FIELDS);
//       if (!fields) return std::unexpected(fields.error());
//       Foo foo;
//       fields->required(0, foo.name, read_string);
//       fields->required(1, foo.size, read_u64);
//       fields->optional(2, foo.note, read_string);
//       if (fields->failed()) return std::unexpected(fields->error());
//       return foo;
//   }
//
// A reader with defaults (every missing key keeps the value already in the field, an array
// may be shorter than the field list) opens with `ArrayLength::at_most` and uses `defaulted`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

inline constexpr std::size_t JSON_MAX_DEPTH = 128;

// A place in the input text: line from 1, column = bytes read on that line so far (the
// column of the last byte of the token in question, counted from 1; 0 at a line's start).
struct JsonPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct ReadError {
    std::string message;                   // the cause, e.g. "missing field `totalBytes`"
    std::optional<JsonPosition> position;  // absent for values that did not come from text

    // The message, then " at line L column C" when the position is known.
    std::string text() const;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

struct JsonMember;

struct JsonNode {
    enum class Kind {
        null_value,
        boolean,
        unsigned_integer,  // an integer token from 0 to 2^64-1 ("-0" too): `unsigned_value`
        negative_integer,  // an integer token from -2^63 to -1: `signed_value`
        big_integer,       // an integer token outside both ranges: only `text` and `float_value`
        floating,          // a token with a fraction or an exponent: `float_value`
        string,            // `text` holds the decoded UTF-8
        array,             // `elements`
        object,            // `members`, in input order, duplicates kept
    };

    Kind kind = Kind::null_value;
    JsonPosition position;  // the value's last byte (containers: their opening bracket)
    JsonPosition end;       // containers: their closing bracket; else = position
    bool has_position = false;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;  // every number kind
    std::string text;          // string contents, or the number's token text
    std::vector<JsonNode> elements;
    std::vector<JsonMember> members;

    bool is_integer() const {
        return kind == Kind::unsigned_integer || kind == Kind::negative_integer ||
               kind == Kind::big_integer;
    }
    bool is_number() const { return is_integer() || kind == Kind::floating; }
    // The first member with this key, or nullptr.
    const JsonNode* find(std::string_view key) const;
};

struct JsonMember {
    std::string key;
    JsonPosition position;  // the key's closing quotation mark
    JsonNode value;
};

// Parses the whole text as one JSON value surrounded by optional white space. Fails on a
// syntax error, a byte order mark, nesting deeper than JSON_MAX_DEPTH, or trailing input
// ("trailing characters", a NUL byte after the value too). Pure; touches no file.
[[nodiscard]] ReadResult<JsonNode> parse_json_document(std::string_view text);

// The tree of an already parsed value; its nodes carry no position. Never fails.
JsonNode json_node_from_value(const nlohmann::json& value);

// The generic value of a tree: integers outside 64 bits become floats, an integer written with
// a minus ("-0" too) is a signed one, and of a key given twice in one object the last value is
// kept. Never fails.
nlohmann::json json_value_from_node(const JsonNode& node);

// `parse_json_document`, then the generic value of its tree: a text that a record reader would
// refuse to parse (a byte order mark, deep nesting, trailing input) is refused here too. Pure.
[[nodiscard]] ReadResult<nlohmann::json> parse_json_value(std::string_view text);

// Errors in the wording of the readers, placed at the node.
ReadError error_at(const JsonNode& node, std::string message);
// "invalid type: <what the node is>, expected <expected>".
ReadError invalid_type(const JsonNode& node, std::string_view expected);
// How a node is described in "invalid type" messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_node(const JsonNode& node);

// Scalar readers. Integers accept integer tokens only and fail on fractions, exponents,
// negative values for unsigned types and values out of range; read_f64 takes any number.
ReadResult<std::uint64_t> read_u64(const JsonNode& node);
ReadResult<std::uint32_t> read_u32(const JsonNode& node);
ReadResult<std::int64_t> read_i64(const JsonNode& node);
ReadResult<double> read_f64(const JsonNode& node);
ReadResult<bool> read_bool(const JsonNode& node);
ReadResult<std::string> read_string(const JsonNode& node);
ReadResult<std::vector<std::string>> read_string_list(const JsonNode& node);

// A list whose elements are read by `read_element` (a callable JsonNode -> ReadResult<T>).
// The first failing element fails the whole list.
template <class T, class F>
ReadResult<std::vector<T>> read_list(const JsonNode& node, F read_element) {
    if (node.kind != JsonNode::Kind::array)
        return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<T> out;
    out.reserve(node.elements.size());
    for (const JsonNode& element : node.elements) {
        ReadResult<T> value = read_element(element);
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back(std::move(*value));
    }
    return out;
}

// An enumeration given as the name of one of `names`, or as a one-member object whose key is
// such a name and whose value is null. Returns the index of the name. Other names fail with
// "unknown variant `x`, expected ...", other JSON types with "invalid type".
ReadResult<std::size_t> read_enum_index(const JsonNode& node, std::string_view enum_name,
                                        std::span<const std::string_view> names);

// The same, cast to the enum type E whose enumerators are in the order of `names`.
template <class E>
ReadResult<E> read_enum(const JsonNode& node, std::string_view enum_name,
                        std::span<const std::string_view> names) {
    ReadResult<std::size_t> index = read_enum_index(node, enum_name, names);
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
}

// The "unknown variant" message for a name that is none of `names`.
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);

enum class ArrayLength {
    exact,    // the array form must give every field
    at_most,  // missing trailing elements are allowed (fields keep their defaults)
};

// The fields of one record given as an object (by key) or as an array (by position).
// The field readers below keep the first error and do nothing once one has occurred.
class RecordFields {
  public:
    // Checks the record's shape: an object must not repeat a key ("duplicate field `x`"),
    // an array must have exactly (or, with at_most, at most) as many elements as fields
    // ("invalid length N, expected struct T with M elements"; more elements fail with
    // "trailing characters"). Any other JSON type fails with "invalid type: ..., expected
    // struct T". `field_names` must outlive the RecordFields.
    static ReadResult<RecordFields> open(const JsonNode& node, std::string_view type_name,
                                         std::span<const std::string_view> field_names,
                                         ArrayLength length = ArrayLength::exact);

    // The node given for field `index`, or nullptr when the key is missing or the array
    // ends before it.
    const JsonNode* field(std::size_t index) const;

    // A field that must be present: a missing one fails with "missing field `x`".
    template <class T, class F>
    void required(std::size_t index, T& out, F read) {
        if (error_) return;
        const JsonNode* node = field(index);
        if (!node) {
            error_ = missing_field(index);
            return;
        }
        take(*node, out, read);
    }

    // A field that may be missing or null; both leave `out` empty.
    template <class T, class F>
    void optional(std::size_t index, std::optional<T>& out, F read) {
        out.reset();
        if (error_) return;
        const JsonNode* node = field(index);
        if (!node || node->kind == JsonNode::Kind::null_value) return;
        T value{};
        take(*node, value, read);
        if (!error_) out = std::move(value);
    }

    // A field that keeps its current value when missing; when present it must read (null
    // included: null fails unless `read` accepts it).
    template <class T, class F>
    void defaulted(std::size_t index, T& out, F read) {
        if (error_) return;
        if (const JsonNode* node = field(index)) take(*node, out, read);
    }

    bool failed() const { return error_.has_value(); }
    const ReadError& error() const { return *error_; }
    const JsonNode& node() const { return *node_; }

    // The "missing field" error for field `index`, placed at the record's end.
    ReadError missing_field(std::size_t index) const;

  private:
    RecordFields(const JsonNode& node, std::span<const std::string_view> names)
        : node_(&node), names_(names) {}

    template <class T, class F>
    void take(const JsonNode& node, T& out, F read) {
        auto value = read(node);
        if (!value) {
            error_ = std::move(value.error());
            return;
        }
        out = std::move(*value);
    }

    const JsonNode* node_;
    std::span<const std::string_view> names_;
    std::vector<const JsonNode*> by_index_;
    std::optional<ReadError> error_;
};

// Parses `text` and reads its one value with `read` (JsonNode -> ReadResult<T>); the error is
// the ReadError's text(). Pure.
template <class T, class F>
[[nodiscard]] std::expected<T, std::string> read_json_text(std::string_view text, F read) {
    ReadResult<JsonNode> root = parse_json_document(text);
    if (!root) return std::unexpected(root.error().text());
    ReadResult<T> value = read(*root);
    if (!value) return std::unexpected(value.error().text());
    return std::move(*value);
}

}  // namespace kestrom
