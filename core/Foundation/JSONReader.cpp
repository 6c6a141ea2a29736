/*
 * Reads one JSON text into a JSONValue. nlohmann's SAX parser drives Builder, which keeps one
 * frame for each array or object still open. A completed value is first counted against the limit,
 * then put into the innermost open frame or, when none is open, kept as the result. A callback
 * that returns false stops the parser, and parse then turns what Builder recorded into an
 * exception.
 */
#include "Foundation/JSONReader.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace movlark::JSONReader {

namespace {

// Builds a JSONValue from nlohmann's SAX events with an explicit stack (no recursion).
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    Builder(ExactIntegers* integers, std::size_t maximumValues)
        : integers_(integers), valuesLeft_(maximumValues) {}

    // Stays empty until the outermost value completes.
    std::optional<JSONValue> result;
    std::string error;
    bool overLimit = false;

    bool null() override { return add(JSONValue()); }
    bool boolean(bool value) override { return add(JSONValue(value)); }
    bool number_integer(number_integer_t value) override {
        // The value must be added before its integer is noted: place erases the entry under this
        // key, so the reverse order would lose the number just noted.
        if (!add(JSONValue(static_cast<double>(value)))) return false;
        noteInteger(value);
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (!add(JSONValue(static_cast<double>(value)))) return false;
        // An integer above INT64_MAX, such as 9223372036854775808, is kept only as a double and
        // gets no exact entry.
        if (value <= static_cast<number_unsigned_t>(INT64_MAX)) noteInteger(static_cast<std::int64_t>(value));
        return true;
    }
    bool number_float(number_float_t value, const string_t&) override { return add(JSONValue(value)); }
    bool string(string_t& value) override { return add(JSONValue(std::move(value))); }
    bool binary(binary_t&) override {
        error = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& value) override {
        // The key waits in its object's frame until the value completes. A nested container has a
        // frame of its own, so the outer key survives until that container closes.
        stack_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag: the rest is the description.
        if (!error.empty() && error.front() == '[') {
            if (auto end = error.find("] "); end != std::string::npos) error.erase(0, end + 2);
        }
        return false;
    }

    // The members of a top-level object read whole so far that hold no array or object.
    JSONValue::Object topLevelScalars() const {
        JSONValue::Object scalars;
        // Nothing can be named when no container is open or the outermost one is an array.
        if (stack_.empty() || !stack_.front().isObject) return scalars;
        for (const auto& [key, value] : stack_.front().members)
            if (value.kind() != JSONValue::Kind::array && value.kind() != JSONValue::Kind::object)
                scalars.emplace(key, value);
        return scalars;
    }

private:
    struct Frame {
        bool isObject;
        JSONValue::Array elements;
        JSONValue::Object members;
        std::string key;
    };

    bool open(bool isObject) {
        // Checked before the push, so 512 open containers are accepted and the 513th is refused.
        if (static_cast<int>(stack_.size()) >= kMaximumDepth) {
            error = "nesting deeper than " + std::to_string(kMaximumDepth) + " levels";
            return false;
        }
        stack_.push_back(Frame{isObject, {}, {}, {}});
        return true;
    }

    bool close() {
        if (!spend()) return false; // before the frame leaves the stack: its members stay readable
        // The frame is taken off the stack before place runs, so that the finished container lands
        // in its parent: in {"a":[1]} the array goes under "a" of the outer object.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        return place(frame.isObject ? JSONValue(std::move(frame.members))
                                    : JSONValue(std::move(frame.elements)));
    }

    bool add(JSONValue value) { return spend() && place(std::move(value)); }

    // Values are counted as each completes, so at most the bound is ever built.
    bool spend() {
        // A container is counted when it closes, after its contents. With a maximum of 2, [1,2]
        // spends both on its elements and stops at the closing bracket.
        if (valuesLeft_ == 0) {
            overLimit = true;
            return false;
        }
        --valuesLeft_;
        return true;
    }

    bool place(JSONValue value) {
        if (stack_.empty()) {
            result = std::move(value);
            return true;
        }
        // Drops the exact integer of an earlier duplicate. After {"id":1,"id":"x"} the member is
        // the string, and the map must not still report 1.
        if (atTopLevelMember()) integers_->erase(stack_.front().key);
        Frame& top = stack_.back();
        if (top.isObject)
            top.members.insert_or_assign(top.key, std::move(value)); // the last duplicate wins
        else
            top.elements.push_back(std::move(value));
        return true;
    }

    bool atTopLevelMember() const { return integers_ && stack_.size() == 1 && stack_.front().isObject; }
    void noteInteger(std::int64_t value) {
        if (atTopLevelMember()) (*integers_)[stack_.front().key] = value;
    }

    // Borrowed from the caller and null when no exact integers are wanted; atTopLevelMember tests
    // it before each use.
    ExactIntegers* integers_;
    std::size_t valuesLeft_;
    std::vector<Frame> stack_;
};

} // namespace

void refuseNulBytes(std::string_view text) {
    // The position in the message counts from 1, hence the added one.
    if (std::size_t at = text.find('\0'); at != std::string_view::npos)
        throw JSONReadError("syntax error at byte " + std::to_string(at + 1) + ": a NUL byte is not JSON");
}

JSONValue parse(std::string_view text, ExactIntegers* topLevelIntegers, const Limits& limits) {
    // Cleared before the first check that can throw, so the caller does not find entries of an
    // earlier parse after a failure.
    if (topLevelIntegers) topLevelIntegers->clear();
    refuseNulBytes(text);
    Builder builder(topLevelIntegers, limits.maximumValues);
    bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    // Tested before the general failure: passing the limit leaves the error text empty, so the
    // next check would report it as "not a JSON text" and lose the scalars.
    if (builder.overLimit)
        throw LimitError("more than " + std::to_string(limits.maximumValues) +
                             " JSON values (every array, object, element and member counts one)",
                         builder.topLevelScalars());
    if (!ok || !builder.result)
        throw JSONReadError(builder.error.empty() ? "not a JSON text" : builder.error);
    return std::move(*builder.result);
}

} // namespace movlark::JSONReader
