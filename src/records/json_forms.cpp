/*
 * Writes nlohmann JSON trees as compact or two-space pretty text with its own recursive printer,
 * and converts ordered trees to plain ones. write_value dispatches on the node type; strings and
 * object keys go through append_escaped, floats through append_double, and containers recurse with
 * the nesting level, where a negative level means compact. Objects print in whatever order the
 * tree iterates, so ordered trees keep insertion order and plain trees their sorted order.
 */
#include "records/json_forms.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "base/utf8.hpp"

namespace kestrom {
namespace {

void append_escaped(std::string& out, std::string_view raw) {
    static constexpr char HEX[] = "0123456789abcdef";
    // The text is made valid UTF-8 first, so the loop below sees only whole sequences; bytes from
    // 0x7f up are copied unchanged.
    const std::string text = lossy_utf8(raw);
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// The shortest digits that read back to the same value, in plain decimal for exponents from
// -4 to 15 (3.0, 0.0001, 1234567890123456.0) and in exponent notation outside them
// (1.2345678901234568e+20, 1.0e-05). Either way a fractional part is always written.
void append_double(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    // Scientific format with no precision gives the shortest digits that read back exactly, e.g.
    // 1234.5 becomes 1.2345e+03; the layout below is rebuilt from that mantissa and exponent.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // The sign is written first and stripped, so the rest handles only the magnitude; -0.0 comes
    // out as -0.0.
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    const std::string_view mantissa = sci.substr(0, e);
    int exponent = 0;
    // from_chars does not accept a leading plus sign, so it is skipped; a minus sign is parsed as
    // part of the number.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);

    // Outside the plain range the mantissa is kept and gains .0 only when it has one digit: 1e16
    // is written 1.0e+16 and 1e-05 as 1.0e-05.
    if (exponent < -4 || exponent >= 16) {
        out += mantissa;
        if (mantissa.size() == 1) out += ".0";
        out += sci.substr(e);
        return;
    }
    // digits is the mantissa without its decimal point: 1.2345 gives 12345.
    std::string digits(mantissa.substr(0, 1));
    if (mantissa.size() > 2) digits += mantissa.substr(2);
    // For exponent -4, as in 0.0001, three zeros follow 0. before the digits.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    // whole is the count of digits before the point: 1.2345e+03 has 4, giving 1234.5; 3e+00 has
    // whole 1 and one digit, so it is padded to 3.0, and 1.2e+05 becomes 120000.0.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, whole);
        out += '.';
        out.append(digits, whole);
    }
}

template <class Int>
void append_integer(std::string& out, Int v) {
    // 32 bytes hold the 20 digits of the largest uint64, or an int64 with its sign.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void append_newline(std::string& out, int indent) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

// indent < 0: compact; otherwise the nesting level of `value` in pretty text.
template <class Json>
void write_value(std::string& out, const Json& value, int indent) {
    using value_t = nlohmann::detail::value_t;
    // Children are written one level deeper and the closing bracket returns to this level, which
    // gives two blanks per level; compact text passes -1 all the way down.
    const bool pretty = indent >= 0;
    switch (value.type()) {
        case value_t::boolean:
            out += value.template get<bool>() ? "true" : "false";
            return;
        case value_t::number_integer:
            append_integer(out, value.template get<std::int64_t>());
            return;
        case value_t::number_unsigned:
            append_integer(out, value.template get<std::uint64_t>());
            return;
        case value_t::number_float:
            append_double(out, value.template get<double>());
            return;
        case value_t::string:
            append_escaped(out, value.template get_ref<const std::string&>());
            return;
        case value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                if (pretty) append_newline(out, indent + 1);
                write_value(out, element, pretty ? indent + 1 : -1);
            }
            if (pretty) append_newline(out, indent);
            out += ']';
            return;
        }
        case value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (pretty) append_newline(out, indent + 1);
                append_escaped(out, it.key());
                out += pretty ? ": " : ":";
                write_value(out, it.value(), pretty ? indent + 1 : -1);
            }
            if (pretty) append_newline(out, indent);
            out += '}';
            return;
        }
        default:  // null, and kinds records never hold
            out += "null";
            return;
    }
}

template <class Json>
std::string write_text(const Json& value, bool pretty) {
    std::string out;
    write_value(out, value, pretty ? 0 : -1);
    return out;
}

}  // namespace

std::string write_json_compact(const nlohmann::json& value) {
    return write_text(value, false);
}
std::string write_json_compact(const nlohmann::ordered_json& value) {
    return write_text(value, false);
}
std::string write_json_pretty(const nlohmann::json& value) {
    return write_text(value, true);
}
std::string write_json_pretty(const nlohmann::ordered_json& value) {
    return write_text(value, true);
}

nlohmann::json to_value(const nlohmann::ordered_json& ordered) {
    using value_t = nlohmann::detail::value_t;
    switch (ordered.type()) {
        case value_t::object: {
            // A plain json object stores its keys sorted, so inserting in ordered-tree order still
            // yields byte order; numbers keep their signed, unsigned or float kind.
            nlohmann::json out = nlohmann::json::object();
            for (auto it = ordered.begin(); it != ordered.end(); ++it) {
                out[it.key()] = to_value(it.value());
            }
            return out;
        }
        case value_t::array: {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& element : ordered) out.push_back(to_value(element));
            return out;
        }
        case value_t::boolean:
            return ordered.get<bool>();
        case value_t::number_integer:
            return ordered.get<std::int64_t>();
        case value_t::number_unsigned:
            return ordered.get<std::uint64_t>();
        case value_t::number_float:
            return ordered.get<double>();
        case value_t::string:
            return ordered.get_ref<const std::string&>();
        // Null and any other kind become null.
        default:
            return nullptr;
    }
}

nlohmann::ordered_json json_f64(double v) {
    // Non-finite values turn into null here already, so the value form made by to_value holds null
    // as well, not only the printed text.
    if (!std::isfinite(v)) return nullptr;
    return nlohmann::ordered_json(v);
}

nlohmann::ordered_json json_strings(const std::vector<std::string>& list) {
    // An empty list becomes [], not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const std::string& s : list) out.push_back(s);
    return out;
}

}  // namespace kestrom
