#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace movlark {

// A JSON value: the argument and result type of every MCP tool, the type of tool input schemas
// and of the session's settings. Six cases; numbers are 64-bit floats whatever their JSON
// spelling (there is no integer case), and an object keeps no member order: the writer sorts
// keys. A plain immutable value: arrays and objects are shared between copies, which is safe
// because nothing can change them after construction.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
    enum class Kind { string, number, boolean, array, object, null };

    JSONValue() : storage_(nullptr) {}
    JSONValue(std::nullptr_t) : storage_(nullptr) {}
    JSONValue(std::string text) : storage_(std::move(text)) {}
    JSONValue(std::string_view text) : storage_(std::string(text)) {}
    JSONValue(const char* text) : storage_(std::string(text)) {}
    JSONValue(double number) : storage_(number) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) JSONValue(T number) : storage_(static_cast<double>(number)) {}
    JSONValue(bool flag) : storage_(flag) {}
    JSONValue(Array elements) : storage_(std::make_shared<const Array>(std::move(elements))) {}
    JSONValue(Object members) : storage_(std::make_shared<const Object>(std::move(members))) {}

    // JSONValue::array({1, "two"}) and JSONValue::object({{"a", 1}, {"b", true}}): the forms the
    // tool schemas and results are written in. Keys of one object list are distinct.
    static JSONValue array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }
    static JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
        return JSONValue(Object(members));
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Member lookup: the member's value when this is an object holding `key`; absent for a
    // missing key and for every other case (never a failure).
    std::optional<JSONValue> operator[](std::string_view key) const;
    // The same without a copy; null when absent.
    const JSONValue* find(std::string_view key) const;

    // Each accessor is absent for a value of another case; none converts between cases.
    std::optional<std::string> stringValue() const;
    std::optional<double> numberValue() const;
    // The number truncated toward zero; absent also when the number is not finite or lies
    // outside the signed 64-bit range.
    std::optional<std::int64_t> intValue() const;
    std::optional<bool> boolValue() const;
    std::optional<Object> objectValue() const;
    std::optional<Array> arrayValue() const;

    // Borrowing forms of the container accessors (null for another case).
    const Object* objectPointer() const;
    const Array* arrayPointer() const;
    const std::string* stringPointer() const;

    // Same case and equal payloads: texts by canonical equivalence, numbers by IEEE comparison
    // (1 == 1.0, 0 == -0, NaN equals nothing), arrays in order, objects by key set and values.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    // The alternatives are in the order of Kind.
    std::variant<std::string, double, bool, std::shared_ptr<const Array>, std::shared_ptr<const Object>,
                 std::nullptr_t>
        storage_;
};

} // namespace movlark
