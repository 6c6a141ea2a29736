/*
 * Gives read access to a JSONValue and defines its equality. Each accessor asks the variant for
 * one alternative and reports absence when it holds another, so a value of the wrong kind does not
 * throw. The optional forms for strings, arrays and objects copy what the pointer forms lend.
 */
#include "Foundation/JSONValue.hpp"

#include "Foundation/UTF8Text.hpp"

#include <cmath>

namespace movlark {

std::optional<JSONValue> JSONValue::operator[](std::string_view key) const {
    // Copying a member that is an array or object copies only a shared pointer, not its contents.
    if (const JSONValue* member = find(key)) return *member;
    return std::nullopt;
}

// The pointer leads into the shared members, so it is valid only while some value sharing them
// lives.
const JSONValue* JSONValue::find(std::string_view key) const {
    const Object* members = objectPointer();
    if (!members) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

std::optional<std::string> JSONValue::stringValue() const {
    if (const std::string* text = stringPointer()) return *text;
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
    if (const double* number = std::get_if<double>(&storage_)) return *number;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
    std::optional<double> number = numberValue();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    double truncated = std::trunc(*number);
    // 2^63 is exactly representable; every double below it in magnitude converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    // The bounds differ because -2^63 fits in 64 signed bits and 2^63 does not. Truncation comes
    // first, so -2.7 passes as -2.
    if (truncated >= kLimit || truncated < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

std::optional<bool> JSONValue::boolValue() const {
    if (const bool* flag = std::get_if<bool>(&storage_)) return *flag;
    return std::nullopt;
}

std::optional<JSONValue::Object> JSONValue::objectValue() const {
    // Copies the whole map, unlike copying the JSONValue itself; objectPointer avoids that.
    if (const Object* members = objectPointer()) return *members;
    return std::nullopt;
}

std::optional<JSONValue::Array> JSONValue::arrayValue() const {
    if (const Array* elements = arrayPointer()) return *elements;
    return std::nullopt;
}

const JSONValue::Object* JSONValue::objectPointer() const {
    auto* members = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return members ? members->get() : nullptr;
}

const JSONValue::Array* JSONValue::arrayPointer() const {
    auto* elements = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return elements ? elements->get() : nullptr;
}

const std::string* JSONValue::stringPointer() const {
    return std::get_if<std::string>(&storage_);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // The dereferences below rely on both sides having the same kind.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::string:
        return UTF8Text::canonicallyEqual(*a.stringPointer(), *b.stringPointer());
    case JSONValue::Kind::number:
        return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::array:
        return *a.arrayPointer() == *b.arrayPointer();
    case JSONValue::Kind::object: {
        const auto& x = *a.objectPointer();
        const auto& y = *b.objectPointer();
        // Keys are unique within a map, so equal sizes and each key of x found in y mean equal key
        // sets.
        if (x.size() != y.size()) return false;
        for (const auto& [key, value] : x) {
            // Keys are matched byte for byte, while string values are compared by canonical
            // equivalence.
            auto it = y.find(key);
            if (it == y.end() || !(it->second == value)) return false;
        }
        return true;
    }
    case JSONValue::Kind::null:
        return true;
    }
    return false;
}

} // namespace movlark
