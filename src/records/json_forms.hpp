#pragma once

// The three written forms of a record, and (through json_reader.hpp) the typed readers.
//
//   value form:   the record as a generic `nlohmann::json`; its objects keep their keys in
//                 ascending byte order whatever the insertion order.
//   compact text: the record's members in declaration order, no blank or line break.
//   pretty text:  declaration order, two blanks per level, "key": value, "{}" and "[]" for
//                 empty containers, no newline at the end.
//
// Each record's writers build one `nlohmann::ordered_json` in declaration order; its value
// form is `to_value` of that tree. To put a record inside a generic value, insert its
// `to_value(...)`, never the ordered tree itself.
//
// Print every JSON value through `write_json_compact` / `write_json_pretty`: they write
// floating-point numbers with the fewest digits that read back to the same value, in plain
// decimal for decimal exponents -4 to 15 and in exponent notation beyond (1.2345678901234568e+20),
// always with a fractional part (3.0, 1.0e+16), non-finite numbers as null, invalid UTF-8 in
// strings and keys as U+FFFD, and escape only the quotation mark, the reverse solidus and control
// characters
// (\b \t \n \f \r, others as \u00xx in lower-case hex).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records/json_reader.hpp"

namespace kestrom {

// Compact and pretty text of a value of either kind. Pure; never fails.
std::string write_json_compact(const nlohmann::json& value);
std::string write_json_compact(const nlohmann::ordered_json& value);
std::string write_json_pretty(const nlohmann::json& value);
std::string write_json_pretty(const nlohmann::ordered_json& value);

// The same tree with every object's keys in byte order.
nlohmann::json to_value(const nlohmann::ordered_json& ordered);

// Members of ordered trees, with the record rules: integers keep their signedness, an absent
// optional becomes null, a non-finite double becomes null.
inline nlohmann::ordered_json json_u64(std::uint64_t v) {
    return nlohmann::ordered_json(v);
}
inline nlohmann::ordered_json json_i64(std::int64_t v) {
    return nlohmann::ordered_json(v);
}
nlohmann::ordered_json json_f64(double v);
nlohmann::ordered_json json_strings(const std::vector<std::string>& list);

template <class T>
nlohmann::ordered_json json_optional(const std::optional<T>& v) {
    if (!v) return nullptr;
    return nlohmann::ordered_json(*v);
}

}  // namespace kestrom
