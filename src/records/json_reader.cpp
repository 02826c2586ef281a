/*
 * Builds a JsonNode tree from JSON text by driving nlohmann's SAX parser with TreeBuilder, while
 * TrackingIterator counts lines and columns into a shared Tracker as the parser pulls each byte,
 * so every event is stamped with where the parser stood. parse_json_document adds its own checks
 * for a byte order mark, nesting depth and a NUL byte, and turns parser failures into ReadError.
 * The tree converts to and from nlohmann::json values. The read_* functions and RecordFields turn
 * nodes into typed values and word their failures through error_at, invalid_type and
 * describe_node, so each error carries the node's place when it has one.
 */
#include "records/json_reader.hpp"

#include <charconv>
#include <iterator>
#include <limits>
#include <set>

namespace kestrom {
namespace {

// The reading head of the parser, advanced by the input iterator below.
struct Tracker {
    // Advanced once per byte consumed: the column grows by one, and a newline moves to the next
    // line with column 0.
    JsonPosition position;
    // Lets make_number step back one byte when the parser has read past a number's end.
    JsonPosition previous;  // before the last byte read
    char last = '\0';       // the last byte read
};

// A character iterator that keeps the tracker on the byte the parser read last.
class TrackingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Every copy shares the same Tracker, so whichever copy the parser advances, that one tracker
    // reflects it.
    TrackingIterator(const char* p, Tracker* tracker) : p_(p), tracker_(tracker) {}
    reference operator*() const { return *p_; }
    TrackingIterator& operator++() {
        tracker_->previous = tracker_->position;
        tracker_->last = *p_;
        if (*p_ == '\n') {
            ++tracker_->position.line;
            tracker_->position.column = 0;
        } else {
            ++tracker_->position.column;
        }
        ++p_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Equality looks only at the byte pointer; both ends share one tracker.
    bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }
    bool operator!=(const TrackingIterator& other) const { return p_ != other.p_; }

  private:
    const char* p_;
    Tracker* tracker_;
};

JsonPosition position_of_offset(std::string_view text, std::size_t offset) {
    JsonPosition pos;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++pos.line;
            pos.column = 0;
        } else {
            ++pos.column;
        }
    }
    return pos;
}

// The part of a parser exception's text after its "[json.exception...] ... column N: " prefix.
std::string parser_cause(const std::string& what) {
    // Keeps the text from "syntax error" when present, else everything after the first "] ", else
    // the whole text unchanged.
    const std::size_t syntax = what.find("syntax error");
    if (syntax != std::string::npos) return what.substr(syntax);
    const std::size_t bracket = what.find("] ");
    if (bracket != std::string::npos) return what.substr(bracket + 2);
    return what;
}

// SAX handler for nlohmann::json::sax_parse: each event builds a node stamped with the tracker's
// current place and attaches it under the innermost open container, whose pointer is on top of
// stack_; returning false from any event stops the parse.
class TreeBuilder {
  public:
    using json = nlohmann::json;

    TreeBuilder(std::string_view text, Tracker& tracker) : text_(text), tracker_(tracker) {}

    bool null() {
        add(make(JsonNode::Kind::null_value));
        return true;
    }
    bool boolean(bool v) {
        JsonNode n = make(JsonNode::Kind::boolean);
        n.boolean = v;
        add(std::move(n));
        return true;
    }
    bool number_integer(json::number_integer_t v) {
        // The parser hands over every integer token written with a minus here, "-0" as 0; the
        // text keeps the sign, so "-0" is not taken for a number written with digits only.
        JsonNode n = make_number(v < 0 ? JsonNode::Kind::negative_integer
                                       : JsonNode::Kind::unsigned_integer);
        n.signed_value = v;
        // Negative values keep 0 as their unsigned value; `text` is rebuilt from the value rather
        // than copied from the input.
        n.unsigned_value = v < 0 ? 0 : static_cast<std::uint64_t>(v);
        n.float_value = static_cast<double>(v);
        // The "-0" text is what json_value_from_node tests to return a signed zero instead of an
        // unsigned one.
        n.text = v == 0 ? std::string("-0") : std::to_string(v);
        add(std::move(n));
        return true;
    }
    bool number_unsigned(json::number_unsigned_t v) {
        JsonNode n = make_number(JsonNode::Kind::unsigned_integer);
        n.unsigned_value = v;
        // Values above the int64 maximum, e.g. 9223372036854775808, get 0 here; read_i64 refuses
        // them by checking unsigned_value, not this field.
        n.signed_value = v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                             ? 0
                             : static_cast<std::int64_t>(v);
        n.float_value = static_cast<double>(v);
        n.text = std::to_string(v);
        add(std::move(n));
        return true;
    }
    bool number_float(json::number_float_t v, const json::string_t& token) {
        // The parser hands integers beyond 64 bits over as floats; the token tells them apart.
        const bool integral = token.find_first_of(".eE") == std::string::npos;
        JsonNode n = make_number(integral ? JsonNode::Kind::big_integer : JsonNode::Kind::floating);
        n.float_value = v;
        n.text = token;
        add(std::move(n));
        return true;
    }
    bool string(json::string_t& v) {
        JsonNode n = make(JsonNode::Kind::string);
        n.text = std::move(v);
        add(std::move(n));
        return true;
    }
    // Binary values are stored as null nodes; their contents are dropped.
    bool binary(json::binary_t&) {
        add(make(JsonNode::Kind::null_value));
        return true;
    }
    bool start_object(std::size_t) { return open(JsonNode::Kind::object); }
    bool start_array(std::size_t) { return open(JsonNode::Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // The key waits in key_ until the next value event, where add moves it into the member; the
    // tracker stands on the key's closing quote at this point.
    bool key(json::string_t& k) {
        key_ = std::move(k);
        key_position_ = tracker_.position;
        return true;
    }
    // Turns a parser failure into a ReadError placed by replaying the byte offset; returning false
    // ends sax_parse, and error_ then wins over the generic "invalid JSON".
    bool parse_error(std::size_t offset, const std::string&,
                     const nlohmann::detail::exception& ex) {
        std::string cause = parser_cause(ex.what());
        // Extra input after a complete value, as in "1 2", is reported as "trailing characters".
        if (cause.find("; expected end of input") != std::string::npos)
            cause = "trailing characters";
        error_ = ReadError{std::move(cause), position_of_offset(text_, offset)};
        return false;
    }

    // The finished tree, meaningful only after sax_parse returned true with no error_.
    JsonNode root;
    std::optional<ReadError> error_;

  private:
    // Places a node at the last byte read: a string's closing quote, the final letter of true, a
    // container's opening bracket.
    JsonNode make(JsonNode::Kind kind) const {
        JsonNode n;
        n.kind = kind;
        n.position = tracker_.position;
        n.end = tracker_.position;
        n.has_position = true;
        return n;
    }

    // The parser reads one byte past a number to find its end (unless the input ends there);
    // the number's own place is before that byte.
    JsonNode make_number(JsonNode::Kind kind) const {
        JsonNode n = make(kind);
        // Every JSON number ends with a digit, so a non-digit means the parser read one byte
        // further: in "[12]" the event comes after ']' at column 4, and the node takes previous,
        // column 3.
        if (tracker_.last < '0' || tracker_.last > '9') n.position = n.end = tracker_.previous;
        return n;
    }

    // The first value with nothing open becomes root; otherwise the node goes into the top
    // container, keyed by key_ for objects. Returns where it now lives so open can push it.
    JsonNode* add(JsonNode&& n) {
        if (stack_.empty()) {
            root = std::move(n);
            return &root;
        }
        // Pointers in stack_ stay valid because a container's vector only grows while it is on
        // top, after any child opened in it has been closed and popped.
        JsonNode* top = stack_.back();
        if (top->kind == JsonNode::Kind::array) {
            top->elements.push_back(std::move(n));
            return &top->elements.back();
        }
        top->members.push_back(JsonMember{std::move(key_), key_position_, std::move(n)});
        return &top->members.back().value;
    }

    bool open(JsonNode::Kind kind) {
        // With 128 containers already open the 129th nested bracket fails with "recursion limit
        // exceeded", placed at that bracket.
        if (stack_.size() >= JSON_MAX_DEPTH) {
            error_ = ReadError{"recursion limit exceeded", tracker_.position};
            return false;
        }
        stack_.push_back(add(make(kind)));
        return true;
    }

    bool close() {
        // The closing bracket recorded here is where missing-field and invalid-length errors
        // point.
        stack_.back()->end = tracker_.position;
        stack_.pop_back();
        return true;
    }

    std::string_view text_;
    Tracker& tracker_;
    std::vector<JsonNode*> stack_;
    std::string key_;
    JsonPosition key_position_;
};

template <class Int>
std::string integer_text(Int v) {
    // 32 bytes hold any 64-bit integer in decimal with its sign.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string float_text(double v) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, so 0.1
    // becomes "0.1".
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// An integer node as an unsigned value; fails for negatives and out-of-range tokens.
ReadResult<std::uint64_t> read_unsigned(const JsonNode& node, std::uint64_t max,
                                        std::string_view type) {
    // Positive big_integer tokens and unsigned values above `max` break out to "out of range";
    // negatives of any size give "invalid value". "-0" is an unsigned_integer and reads as 0.
    switch (node.kind) {
        case JsonNode::Kind::unsigned_integer:
            if (node.unsigned_value > max) break;
            return node.unsigned_value;
        case JsonNode::Kind::negative_integer:
            return std::unexpected(error_at(
                node, "invalid value: integer `" + node.text + "`, expected " + std::string(type)));
        case JsonNode::Kind::big_integer:
            if (!node.text.empty() && node.text[0] == '-') {
                return std::unexpected(error_at(node, "invalid value: integer `" + node.text +
                                                          "`, expected " + std::string(type)));
            }
            break;
        default:
            return std::unexpected(invalid_type(node, type));
    }
    return std::unexpected(
        error_at(node, "integer `" + node.text + "` out of range, expected " + std::string(type)));
}

}  // namespace

std::string ReadError::text() const {
    if (!position) return message;
    return message + " at line " + std::to_string(position->line) + " column " +
           std::to_string(position->column);
}

// Linear scan in input order, so with a repeated key the first one wins, unlike
// json_value_from_node which keeps the last.
const JsonNode* JsonNode::find(std::string_view key) const {
    for (const JsonMember& m : members) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

ReadResult<JsonNode> parse_json_document(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(
            ReadError{"expected value, found a byte order mark", JsonPosition{1, 1}});
    }
    // tracker is shared by reference with builder and by pointer with both iterators, all local to
    // this call.
    Tracker tracker;
    TreeBuilder builder(text, tracker);
    const TrackingIterator first(text.data(), &tracker);
    const TrackingIterator last(text.data() + text.size(), &tracker);
    // sax_parse pulls bytes through the iterators, which moves tracker, and calls the builder's
    // events in input order.
    const bool ok = nlohmann::json::sax_parse(first, last, &builder);
    if (!ok || builder.error_) {
        if (builder.error_) return std::unexpected(std::move(*builder.error_));
        // A false result without error_ gets a generic message placed where reading stopped.
        return std::unexpected(ReadError{"invalid JSON", tracker.position});
    }
    // The parser takes a NUL byte for the end of the input (one inside a string is refused
    // as a control character), so a value that parsed stopped at the first NUL, if any.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(ReadError{"trailing characters", position_of_offset(text, nul + 1)});
    }
    return std::move(builder.root);
}

// Follows the SAX number rules without tokens: number_float always becomes floating, never
// big_integer, and text is regenerated by integer_text or float_text. Nodes and members keep
// default positions with has_position false, so errors built from them carry no place.
JsonNode json_node_from_value(const nlohmann::json& value) {
    using value_t = nlohmann::json::value_t;
    JsonNode n;
    switch (value.type()) {
        case value_t::boolean:
            n.kind = JsonNode::Kind::boolean;
            n.boolean = value.get<bool>();
            break;
        case value_t::number_integer: {
            const auto v = value.get<std::int64_t>();
            n.kind = v < 0 ? JsonNode::Kind::negative_integer : JsonNode::Kind::unsigned_integer;
            n.signed_value = v;
            n.unsigned_value = v < 0 ? 0 : static_cast<std::uint64_t>(v);
            n.float_value = static_cast<double>(v);
            n.text = integer_text(v);
            break;
        }
        case value_t::number_unsigned: {
            const auto v = value.get<std::uint64_t>();
            n.kind = JsonNode::Kind::unsigned_integer;
            n.unsigned_value = v;
            n.signed_value =
                v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    ? 0
                    : static_cast<std::int64_t>(v);
            n.float_value = static_cast<double>(v);
            n.text = integer_text(v);
            break;
        }
        case value_t::number_float:
            n.kind = JsonNode::Kind::floating;
            n.float_value = value.get<double>();
            n.text = float_text(n.float_value);
            break;
        case value_t::string:
            n.kind = JsonNode::Kind::string;
            n.text = value.get_ref<const std::string&>();
            break;
        case value_t::array:
            n.kind = JsonNode::Kind::array;
            for (const auto& element : value) n.elements.push_back(json_node_from_value(element));
            break;
        case value_t::object:
            n.kind = JsonNode::Kind::object;
            for (auto it = value.begin(); it != value.end(); ++it) {
                n.members.push_back(JsonMember{it.key(), {}, json_node_from_value(it.value())});
            }
            break;
        // Null, binary and discarded values all become null nodes.
        default:
            n.kind = JsonNode::Kind::null_value;
            break;
    }
    return n;
}

// Recursion follows the tree's depth, which parse_json_document caps at JSON_MAX_DEPTH.
nlohmann::json json_value_from_node(const JsonNode& node) {
    switch (node.kind) {
        case JsonNode::Kind::null_value:
            return nullptr;
        case JsonNode::Kind::boolean:
            return node.boolean;
        case JsonNode::Kind::unsigned_integer:
            // "-0" stays a signed integer, as the parser reads it, not an unsigned one.
            if (node.text.starts_with('-')) return node.signed_value;
            return node.unsigned_value;
        case JsonNode::Kind::negative_integer:
            return node.signed_value;
        // Integers beyond 64 bits lose precision here: 18446744073709551617 becomes the double
        // 18446744073709551616.
        case JsonNode::Kind::big_integer:
        case JsonNode::Kind::floating:
            return node.float_value;
        case JsonNode::Kind::string:
            return node.text;
        case JsonNode::Kind::array: {
            nlohmann::json out = nlohmann::json::array();
            for (const JsonNode& element : node.elements)
                out.push_back(json_value_from_node(element));
            return out;
        }
        case JsonNode::Kind::object: {
            nlohmann::json out = nlohmann::json::object();
            // operator[] overwrites, so a key given twice keeps its last value.
            for (const JsonMember& m : node.members) out[m.key] = json_value_from_node(m.value);
            return out;
        }
    }
    // Reached only for a Kind value outside the enumerators.
    return nullptr;
}

ReadResult<nlohmann::json> parse_json_value(std::string_view text) {
    ReadResult<JsonNode> root = parse_json_document(text);
    // Errors pass through unchanged, with the same messages and places as parse_json_document.
    if (!root) return std::unexpected(std::move(root.error()));
    return json_value_from_node(*root);
}

ReadError error_at(const JsonNode& node, std::string message) {
    // Nodes from json_node_from_value have has_position false and give errors whose text() is the
    // message alone.
    ReadError e{std::move(message), std::nullopt};
    if (node.has_position) e.position = node.position;
    return e;
}

std::string describe_node(const JsonNode& node) {
    // Containers are named by shape only and number kinds reuse their token text, so "-0" shows as
    // integer `-0`; string contents are quoted as they are.
    switch (node.kind) {
        case JsonNode::Kind::null_value:
            return "null";
        case JsonNode::Kind::boolean:
            return node.boolean ? "boolean `true`" : "boolean `false`";
        case JsonNode::Kind::unsigned_integer:
        case JsonNode::Kind::negative_integer:
        case JsonNode::Kind::big_integer:
            return "integer `" + node.text + "`";
        case JsonNode::Kind::floating:
            return "floating point `" + node.text + "`";
        case JsonNode::Kind::string:
            return "string \"" + node.text + "\"";
        case JsonNode::Kind::array:
            return "sequence";
        case JsonNode::Kind::object:
            return "map";
    }
    return "value";
}

ReadError invalid_type(const JsonNode& node, std::string_view expected) {
    // A string "x" read as u64 gives "invalid type: string \"x\", expected u64".
    return error_at(node,
                    "invalid type: " + describe_node(node) + ", expected " + std::string(expected));
}

ReadResult<std::uint64_t> read_u64(const JsonNode& node) {
    return read_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "u64");
}

ReadResult<std::uint32_t> read_u32(const JsonNode& node) {
    ReadResult<std::uint64_t> v =
        read_unsigned(node, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!v) return std::unexpected(std::move(v.error()));
    // The narrowing is exact because read_unsigned already refused anything above the uint32
    // maximum; 4294967296 fails as out of range.
    return static_cast<std::uint32_t>(*v);
}

ReadResult<std::int64_t> read_i64(const JsonNode& node) {
    // Negative tokens beyond int64 are big_integer and fail as out of range, like positives above
    // 9223372036854775807; a floating token such as 1.0 fails as invalid type even when whole.
    switch (node.kind) {
        case JsonNode::Kind::negative_integer:
            return node.signed_value;
        case JsonNode::Kind::unsigned_integer:
            if (node.unsigned_value <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(node.unsigned_value);
            }
            [[fallthrough]];
        case JsonNode::Kind::big_integer:
            return std::unexpected(
                error_at(node, "integer `" + node.text + "` out of range, expected i64"));
        default:
            return std::unexpected(invalid_type(node, "i64"));
    }
}

ReadResult<double> read_f64(const JsonNode& node) {
    // Every number kind is accepted; a big_integer gives its approximate float_value.
    if (!node.is_number()) return std::unexpected(invalid_type(node, "f64"));
    return node.float_value;
}

ReadResult<bool> read_bool(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::boolean)
        return std::unexpected(invalid_type(node, "a boolean"));
    return node.boolean;
}

ReadResult<std::string> read_string(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::string) return std::unexpected(invalid_type(node, "a string"));
    return node.text;
}

ReadResult<std::vector<std::string>> read_string_list(const JsonNode& node) {
    // Elements are read in order; the first non-string stops the list with that element's error
    // and place.
    return read_list<std::string>(node, read_string);
}

std::string unknown_variant_message(std::string_view name,
                                    std::span<const std::string_view> names) {
    // With names A, B, C the tail is "expected one of `A`, `B`, `C`"; two names are joined by
    // "or", one stands alone, and none gives "there are no variants".
    std::string out = "unknown variant `" + std::string(name) + "`, ";
    if (names.empty()) return out + "there are no variants";
    if (names.size() == 1) return out + "expected `" + std::string(names[0]) + "`";
    if (names.size() == 2) {
        return out + "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    }
    out += "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

ReadResult<std::size_t> read_enum_index(const JsonNode& node, std::string_view enum_name,
                                        std::span<const std::string_view> names) {
    // Linear search; if a name appears twice in `names` the first index wins.
    const auto index_of = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        return std::nullopt;
    };
    if (node.kind == JsonNode::Kind::string) {
        if (auto i = index_of(node.text)) return *i;
        return std::unexpected(error_at(node, unknown_variant_message(node.text, names)));
    }
    // The object form names the variant by its only key and needs a null value: {"A": null} gives
    // A's index, while {"A": 1} fails as invalid type at the 1.
    if (node.kind == JsonNode::Kind::object && node.members.size() == 1) {
        const JsonMember& member = node.members.front();
        const auto i = index_of(member.key);
        if (!i) {
            ReadError e{unknown_variant_message(member.key, names), std::nullopt};
            // An unknown key is placed at its closing quote rather than at the object.
            if (node.has_position) e.position = member.position;
            return std::unexpected(std::move(e));
        }
        if (member.value.kind != JsonNode::Kind::null_value) {
            return std::unexpected(invalid_type(member.value, "unit variant"));
        }
        return *i;
    }
    // Empty objects, objects with two or more members and all other JSON types end here.
    return std::unexpected(invalid_type(node, "enum " + std::string(enum_name)));
}

ReadResult<RecordFields> RecordFields::open(const JsonNode& node, std::string_view type_name,
                                            std::span<const std::string_view> field_names,
                                            ArrayLength length) {
    RecordFields fields(node, field_names);
    // One null slot per field, so any field not matched below reads as missing through field().
    fields.by_index_.assign(field_names.size(), nullptr);
    if (node.kind == JsonNode::Kind::object) {
        std::set<std::string_view> seen;
        for (const JsonMember& member : node.members) {
            // The set views keys owned by node, which outlives this loop; a key's second
            // occurrence fails at its own position. Keys not in field_names are otherwise ignored.
            if (!seen.insert(member.key).second) {
                ReadError e{"duplicate field `" + member.key + "`", std::nullopt};
                if (node.has_position) e.position = member.position;
                return std::unexpected(std::move(e));
            }
            for (std::size_t i = 0; i < field_names.size(); ++i) {
                // A name listed twice in field_names gets the same node in each matching slot.
                if (field_names[i] == member.key) fields.by_index_[i] = &member.value;
            }
        }
        return fields;
    }
    if (node.kind == JsonNode::Kind::array) {
        const std::size_t count = node.elements.size();
        // The first extra element carries the error: three elements for two fields fail at the
        // third.
        if (count > field_names.size()) {
            return std::unexpected(
                error_at(node.elements[field_names.size()], "trailing characters"));
        }
        // With fields name, size, note and ["a"] under exact: "invalid length 1, expected struct
        // Foo with 3 elements" at the closing bracket; under at_most the two later slots stay
        // null.
        if (count < field_names.size() && length == ArrayLength::exact) {
            ReadError e{"invalid length " + std::to_string(count) + ", expected struct " +
                            std::string(type_name) + " with " + std::to_string(field_names.size()) +
                            " elements",
                        std::nullopt};
            if (node.has_position) e.position = node.end;
            return std::unexpected(std::move(e));
        }
        for (std::size_t i = 0; i < count; ++i) fields.by_index_[i] = &node.elements[i];
        return fields;
    }
    return std::unexpected(invalid_type(node, "struct " + std::string(type_name)));
}

const JsonNode* RecordFields::field(std::size_t index) const {
    // Indexes past the field list read as missing rather than failing.
    return index < by_index_.size() ? by_index_[index] : nullptr;
}

ReadError RecordFields::missing_field(std::size_t index) const {
    // `index` must be below the field count, as names_ is indexed unchecked; the error is placed
    // at the record's closing bracket.
    ReadError e{"missing field `" + std::string(names_[index]) + "`", std::nullopt};
    if (node_->has_position) e.position = node_->end;
    return e;
}

}  // namespace kestrom
