/*
 * Pins down how JSON values behave in memory, as written text and as parsed text. The value tests
 * cover typed access and equality, which the later tests rely on when they compare parsed results
 * with built ones. The writer tests fix the exact bytes of both layouts, and the reader tests fix
 * what is accepted, what is refused and which limits apply. One test sends numbers through the
 * writer and back through the reader, so a change to either side's number handling shows up there.
 * Most tests are tables whose rows are traced by name or input.
 */
#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONValue.hpp"
#include "Foundation/JSONWriter.hpp"
#include "MCP/Transport/MCPServerCapabilities.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Kind = JSONValue::Kind;

// Accessors return an empty optional for a value of another kind and convert nothing: the string
// "5" has no number, and true is not 1.
TEST(JSONValue, AccessorsYieldOnlyTheirOwnCase) {
    struct Row {
        const char* name;
        JSONValue value;
        // Which accessors must yield a value. `number` stands for both numberValue and intValue,
        // and `object` also for the lookup of "a", since the object row is the one holding that
        // key.
        bool string, number, boolean, array, object;
    } rows[] = {
        {"string", JSONValue("5"), true, false, false, false, false},
        {"number", JSONValue(5), false, true, false, false, false},
        {"bool", JSONValue(true), false, false, true, false, false},
        {"array", JSONValue::array({1, 2}), false, false, false, true, false},
        {"object", JSONValue::object({{"a", 1}}), false, false, false, false, true},
        {"null", JSONValue(), false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.stringValue().has_value(), row.string);
        EXPECT_EQ(row.value.numberValue().has_value(), row.number);
        EXPECT_EQ(row.value.intValue().has_value(), row.number);
        EXPECT_EQ(row.value.boolValue().has_value(), row.boolean);
        EXPECT_EQ(row.value.arrayValue().has_value(), row.array);
        EXPECT_EQ(row.value.objectValue().has_value(), row.object);
        // Member lookup never fails; only an object holding the key yields something.
        EXPECT_EQ(row.value["a"].has_value(), row.object);
        EXPECT_FALSE(row.value["missing"].has_value());
    }
    EXPECT_TRUE(JSONValue().isNull());
    EXPECT_EQ(*JSONValue::object({{"a", JSONValue()}})["a"], JSONValue()); // a null member is present
}

// The fraction is cut off, not rounded, so 2.9 gives 2 and -2.9 gives -2. The int64 range ends
// near 9.22e18, so 9.3e18 has no result in either direction, and neither have infinity and NaN.
TEST(JSONValue, IntValueTruncatesTowardZeroAndRefusesWhatHasNoInteger) {
    const double inf = std::numeric_limits<double>::infinity();
    // The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold. It is already
    // 9007199254740992 before JSONValue sees it, hence the expected value.
    struct Row {
        double number;
        std::optional<std::int64_t> expected;
    } rows[] = {
        {2.9, 2},
        {-2.9, -2},
        {3.99, 3},
        {-0.5, 0},
        {7, 7},
        {9007199254740993.0, 9007199254740992},
        {9.3e18, std::nullopt},
        {-9.3e18, std::nullopt},
        {inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(JSONValue(row.number).intValue(), row.expected);
    }
}

// Values of different kinds are unequal even when they look alike, such as "7" and 7. Object
// members compare without regard to order, array elements in order. Strings compare by Unicode
// canonical equivalence, not by bytes: a precomposed e-acute equals e followed by a combining
// acute accent, and the Kelvin sign equals K. NaN differs from itself, as in IEEE arithmetic.
TEST(JSONValue, EqualityFollowsCasesAndPayloads) {
    struct Row {
        const char* name;
        JSONValue a, b;
        bool equal;
    } rows[] = {
        {"1 and 1.0", JSONValue(1), JSONValue(1.0), true},
        {"0 and -0", JSONValue(0.0), JSONValue(-0.0), true},
        {"NaN and NaN", JSONValue(std::nan("")), JSONValue(std::nan("")), false},
        {"text 7 and number 7", JSONValue("7"), JSONValue(7), false},
        {"true and 1", JSONValue(true), JSONValue(1), false},
        {"member order", JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"b", 2}, {"a", 1}}),
         true},
        {"extra member", JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}), false},
        {"element order", JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
        {"canonical equivalence", JSONValue("caf\xC3\xA9"), JSONValue("cafe\xCC\x81"), true},
        {"Kelvin sign and K", JSONValue("\xE2\x84\xAA"), JSONValue("K"), true},
        {"different text", JSONValue("abc"), JSONValue("abd"), false},
        {"null and null", JSONValue(), JSONValue(nullptr), true},
        {"null and empty object", JSONValue(), JSONValue(JSONValue::Object{}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
        // Compared the other way round as well, because equality has to be symmetric. The "extra
        // member" row would expose a comparison that walks just the left object's members.
        EXPECT_EQ(row.b == row.a, row.equal);
    }
}

// Compact text has no spaces, sorted keys and escaped slashes. Whole numbers lose their fraction,
// and -0.0 is written as 0. Other numbers take the shortest digits that read back to the same
// double. A byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD. In that row the
// literal is split after \xFF because a following b would be taken as one more hex digit.
TEST(JSONWriter, CompactLayout) {
    struct Row {
        const char* name;
        JSONValue value;
        const char* expected;
    } rows[] = {
        {"keys sorted at every level, slash escaped",
         JSONValue::object({{"b", 1}, {"a", JSONValue::object({{"z", "x/y"}, {"m", JSONValue()}})}}),
         R"({"a":{"m":null,"z":"x\/y"},"b":1})"},
        {"whole numbers without fraction", JSONValue::array({5.0, -2, 0.0, -0.0, 1e15, 123456789012.0}),
         "[5,-2,0,0,1000000000000000,123456789012]"},
        {"shortest round-trip decimals", JSONValue::array({0.1, 2.5, 1.0 / 3.0, -1e-7, 1.5e300}),
         "[0.1,2.5,0.3333333333333333,-1e-07,1.5e+300]"},
        {"escapes", JSONValue("q\" b\\ n\n r\r t\t c\x01 e\xC3\xA9"),
         R"("q\" b\\ n\n r\r t\t c\u0001 e)"
         "\xC3\xA9\""},
        {"ill-formed UTF-8 repaired",
         JSONValue(std::string("a\xFF"
                               "b")),
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"literals", JSONValue::array({true, false, JSONValue()}), "[true,false,null]"},
        {"empty containers",
         JSONValue::array({JSONValue(JSONValue::Object{}), JSONValue(JSONValue::Array{})}), "[{},[]]"},
        {"capabilities", MCPServerCapabilities{}.asJSON(), R"({"resources":{},"tools":{}})"},
        {"no capabilities", MCPServerCapabilities{false, false}.asJSON(), "{}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JSONWriter::write(row.value, JSONLayout::compact), row.expected);
    }
}

// The pretty layout indents by two spaces per level and puts a space on both sides of the colon.
// Empty containers stay on one line, and there is no newline at the end. The members are given as
// b, a, c, d to show that sorting applies here too.
TEST(JSONWriter, PrettyLayout) {
    JSONValue value = JSONValue::object({
        {"b", JSONValue::array({1, JSONValue::object({{"y", true}, {"x", "p/q"}})})},
        {"a", "x/y"},
        {"c", JSONValue(JSONValue::Object{})},
        {"d", JSONValue(JSONValue::Array{})},
    });
    EXPECT_EQ(JSONWriter::write(value, JSONLayout::pretty), "{\n"
                                                            "  \"a\" : \"x\\/y\",\n"
                                                            "  \"b\" : [\n"
                                                            "    1,\n"
                                                            "    {\n"
                                                            "      \"x\" : \"p\\/q\",\n"
                                                            "      \"y\" : true\n"
                                                            "    }\n"
                                                            "  ],\n"
                                                            "  \"c\" : {},\n"
                                                            "  \"d\" : []\n"
                                                            "}");
    EXPECT_EQ(JSONWriter::write(JSONValue("a/b"), JSONLayout::pretty), "\"a\\/b\"");
    EXPECT_EQ(JSONWriter::write(JSONValue(42), JSONLayout::pretty), "42");
}

// JSON has no spelling for NaN or infinity. The writer throws instead of replacing the number with
// null or returning part of the text.
TEST(JSONWriter, NonFiniteNumbersFailTheWholeValue) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::nan(""), inf, -inf}) {
        SCOPED_TRACE(bad);
        // The bad number sits in an array inside an object, next to a valid member, so the error
        // has to travel up from a nested level.
        JSONValue nested = JSONValue::object({{"ok", 1}, {"deep", JSONValue::array({JSONValue(bad)})}});
        EXPECT_THROW(JSONWriter::write(nested, JSONLayout::compact), JSONWriteError);
        EXPECT_THROW(JSONWriter::write(nested, JSONLayout::pretty), JSONWriteError);
    }
}

// Checks the kind and content of parsed values, including nested ones, repeated keys and white
// space around the text.
TEST(JSONReader, ReadsEachCase) {
    EXPECT_EQ(JSONReader::parse("1").kind(), Kind::number);
    EXPECT_EQ(JSONReader::parse("1").numberValue(), 1.0);
    EXPECT_EQ(JSONReader::parse("true").kind(), Kind::boolean);
    EXPECT_EQ(JSONReader::parse("\"1\"").kind(), Kind::string);
    EXPECT_EQ(JSONReader::parse("null").kind(), Kind::null);
    EXPECT_EQ(
        JSONReader::parse(R"({"a":[1,"x\/y",{"b":null}]})"),
        JSONValue::object({{"a", JSONValue::array({1, "x/y", JSONValue::object({{"b", JSONValue()}})})}}));
    EXPECT_EQ(JSONReader::parse(R"({"a":1,"a":2})"), JSONValue::object({{"a", 2}})); // last duplicate wins
    EXPECT_EQ(JSONReader::parse(" \t\n[ ] \n"), JSONValue(JSONValue::Array{}));
}

// The reader takes exactly one JSON value with nothing but white space around it. Comments,
// trailing commas, single quotes and bare keys are refused, and so is 1e400, which is too large
// for a double.
TEST(JSONReader, RefusesWhatIsNotOneStrictJSONText) {
    const char* rows[] = {
        "", "{", "{} {}", "[1,]", "{\"a\":1,}", "// c\n{}", "NaN", "1e400", "'a'", "{a:1}", "[1] x",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(JSONReader::parse(row), JSONReadError);
    }
    // A NUL byte does not end the text: what follows it is still text after the value.
    using namespace std::string_literals;
    // The s suffix builds std::string objects that keep the NUL and what follows. The rows of the
    // loop above are C strings, which would end at that byte and hide the extra text.
    for (const std::string& row : {"{\"id\":1}\0{\"id\":2}"s, "[1]\0"s}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(JSONReader::parse(row), JSONReadError);
    }
}

// The limit is inclusive: kMaximumDepth nested arrays parse, one more is refused, and the message
// mentions nesting.
TEST(JSONReader, LimitsNestingSoThatDeepLinesCannotExhaustTheStack) {
    std::string deepest(JSONReader::kMaximumDepth, '[');
    deepest += std::string(JSONReader::kMaximumDepth, ']');
    EXPECT_NO_THROW(JSONReader::parse(deepest));

    std::string tooDeep(JSONReader::kMaximumDepth + 1, '[');
    tooDeep += std::string(JSONReader::kMaximumDepth + 1, ']');
    try {
        JSONReader::parse(tooDeep);
        FAIL() << "nesting beyond the limit was accepted";
    } catch (const JSONReadError& e) {
        EXPECT_NE(std::string(e.what()).find("nesting"), std::string::npos) << e.what();
    }
    // A million unclosed brackets: refused quickly, no crash.
    EXPECT_THROW(JSONReader::parse(std::string(1000000, '[')), JSONReadError);
}

// Containers are counted when they close, so the counting order is "a", 1, {}, the array, 2, the
// outer object. With a limit of 4 the array still fits and 2 is the fifth value, so just "id" is
// kept. With 5, "after" is kept as well and the outer object goes over. A limit of 6 accepts the
// text.
TEST(JSONReader, RefusesMoreValuesThanItsLimitsAllowAndKeepsWhatCameBefore) {
    // Six values: "a", 1, {}, the array, 2 and the object around them.
    const std::string text = R"({"id":"a","list":[1,{}],"after":2})";
    EXPECT_NO_THROW(JSONReader::parse(text, nullptr, JSONReader::Limits{6}));
    // A limit that is too small, and the top-level members the error must still hand over.
    struct Row {
        std::size_t limit;
        JSONValue scalarsBefore; // the array is never among them
    };
    for (const Row& row : {Row{0, JSONValue::object({})}, Row{1, JSONValue::object({{"id", "a"}})},
                           Row{4, JSONValue::object({{"id", "a"}})},
                           Row{5, JSONValue::object({{"id", "a"}, {"after", 2}})}}) {
        SCOPED_TRACE(row.limit);
        try {
            JSONReader::parse(text, nullptr, JSONReader::Limits{row.limit});
            FAIL() << "more values than the limit were accepted";
        } catch (const JSONReader::LimitError& e) {
            EXPECT_NE(std::string(e.what()).find("more than " + std::to_string(row.limit) + " JSON values"),
                      std::string::npos)
                << e.what();
            // Compared as written text. The writer sorts keys, so the order in which the members
            // were kept makes no difference.
            EXPECT_EQ(JSONWriter::write(JSONValue(e.topLevelScalars()), JSONLayout::compact),
                      JSONWriter::write(row.scalarsBefore, JSONLayout::compact));
        }
    }
}

// The shortest digits still have to identify the same double, so the comparison is exact, with no
// tolerance. The list includes the most negative finite double and 5e-324, the smallest positive
// one.
TEST(JSONReader, WrittenNumbersReadBackExactly) {
    for (double number :
         {0.1, 2.5, 1.0 / 3.0, 123.456e-12, 9007199254740993.0, -1.7976931348623157e308, 5e-324}) {
        SCOPED_TRACE(number);
        std::string text = JSONWriter::write(JSONValue(number), JSONLayout::compact);
        EXPECT_EQ(JSONReader::parse(text).numberValue(), number) << text;
    }
}

// A double would turn the id 9007199254740993 into 9007199254740992, so the reader can also report
// integers through a second output.
TEST(JSONReader, KeepsTheExactIntegersOfTopLevelMembers) {
    JSONReader::ExactIntegers integers;
    JSONReader::parse(R"({"id":9007199254740993,"big":18446744073709551615,"f":1.5,"n":{"id":3},"s":"x"})",
                      &integers);
    // "id" is the one entry expected. "big" exceeds the int64 maximum of 9223372036854775807, "f"
    // has a fraction, the inner "id" is not at the top level, and "s" is text.
    EXPECT_EQ(integers, (JSONReader::ExactIntegers{{"id", 9007199254740993}}));
}

} // namespace
} // namespace movlark
