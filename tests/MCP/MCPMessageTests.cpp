/*
 * Pins the JSON form of MCP requests, responses and list entries. A request starts as a line of
 * text, goes through MCPRequest::decode and is checked member by member, while a malformed line
 * has to end in a JSONReadError. Responses go the other way: they are encoded, compared with the
 * exact text, then decoded and compared with the value they started from. Definitions are compared
 * as JSONValue trees, before any text is written. Where a test loops over a table, SCOPED_TRACE
 * names the current row in a failure.
 */
#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"
#include "MCP/Transport/MCPRequest.hpp"
#include "MCP/Transport/MCPResourceDefinition.hpp"
#include "MCP/Transport/MCPResponse.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The id keeps its JSON type, because a reply has to echo it as it came. 9007199254740993 is 2^53
// + 1, which a double would round to 9007199254740992, so this row fails if integers pass through
// floating point. 1.0 has no fraction and is taken as the integer 1, echoed without the decimal
// point.
TEST(MCPRequest, ReadsIdentifiersInTheFormTheyCame) {
    struct Row {
        const char* line;
        // An id of null and a missing id both read as nullopt, so they cannot be told apart
        // afterwards.
        std::optional<RequestID> id;
        const char* echoed; // the id's JSON token, or null when absent
    } rows[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", RequestID(std::int64_t{7}), "7"},
        {R"({"jsonrpc":"2.0","id":"7","method":"ping"})", RequestID(std::string("7")), "\"7\""},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", std::nullopt, nullptr},
        {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt, nullptr},
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
         RequestID(std::int64_t{9007199254740993}), "9007199254740993"},
        {R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"ping"})", RequestID(INT64_MIN),
         "-9223372036854775808"},
        {R"({"jsonrpc":"2.0","id":1.0,"method":"ping"})", RequestID(std::int64_t{1}), "1"},
        {R"({"jsonrpc":"2.0","id":"a/b","method":"ping"})", RequestID(std::string("a/b")), "\"a\\/b\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        MCPRequest request = MCPRequest::decode(row.line);
        EXPECT_EQ(request.id, row.id);
        if (row.echoed) {
            EXPECT_EQ(request.id->toJSON(), row.echoed);
        }
        EXPECT_EQ(request.method, "ping");
    }
    // Text and number ids stay distinct even when they print the same digits.
    EXPECT_NE(RequestID(std::string("7")), RequestID(std::int64_t{7}));
}

// The counterpart of the 1.0 row above: 1.5 has a fraction, and 18446744073709551615 is 2^64 - 1,
// beyond the signed 64-bit range, so neither is an id. The last two rows are a second value after
// the request and an object that is never closed.
TEST(MCPRequest, RefusesWhatIsNotARequest) {
    struct Row {
        const char* line;
        const char* description; // a part of the reader's description
    } rows[] = {
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", "RequestID must be string or integer"},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", "RequestID must be string or integer"},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", "RequestID must be string or integer"},
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
         "RequestID must be string or integer"},
        {R"({"jsonrpc":"2.0","id":1})", "\"method\""},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", "\"method\" must be a string"},
        {R"({"id":1,"method":"ping"})", "\"jsonrpc\""},
        {R"({"jsonrpc":2,"id":1,"method":"ping"})", "\"jsonrpc\" must be a string"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "found an array"},
        {R"("ping")", "found a string"},
        {R"({"jsonrpc":"2.0","method":"ping"} {})", ""},
        {R"({"jsonrpc":"2.0","method":"ping")", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        try {
            MCPRequest::decode(row.line);
            // Reached when decode returns normally. ADD_FAILURE does not leave the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "read as a request";
        } catch (const JSONReadError& e) {
            // Matches a part of the message, so the wording around it may change without breaking
            // the row.
            EXPECT_NE(std::string(e.what()).find(row.description), std::string::npos) << e.what();
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

TEST(MCPRequest, ParamsOfAnyTypeAndNullAsAbsent) {
    EXPECT_FALSE(MCPRequest::decode(R"({"jsonrpc":"2.0","method":"m","params":null})").params);
    EXPECT_EQ(MCPRequest::decode(R"({"jsonrpc":"2.0","method":"m","params":[1, 2]})").params,
              JSONValue::array({1, 2}));
    // The version string is kept, not checked, and the unknown member "other" is accepted but gone
    // once the request is encoded again.
    MCPRequest request = MCPRequest::decode(R"({"jsonrpc":"1.0","method":"m","other":1,"params":"x"})");
    EXPECT_EQ(request.jsonrpc, "1.0");
    EXPECT_EQ(request.params, JSONValue("x"));
    EXPECT_EQ(request.encode(), R"({"jsonrpc":"1.0","method":"m","params":"x"})");
}

// Keys come out sorted at each level: {"b", "a"} is written as a, b, and "error" goes before "id"
// and "jsonrpc". An absent id, result, error or data leaves no key behind, not even a null.
// Slashes are written as \/.
TEST(MCPResponse, WritesOnlyThePresentMembersInKeyOrder) {
    struct Row {
        const char* name;
        MCPResponse response;
        const char* expected;
    } rows[] = {
        {"result without id", MCPResponse(std::nullopt, JSONValue::object({{"b", 1}, {"a", "x/y"}})),
         R"({"jsonrpc":"2.0","result":{"a":"x\/y","b":1}})"},
        {"result with number id", MCPResponse(RequestID(std::int64_t{3}), JSONValue(JSONValue::Object{})),
         R"({"id":3,"jsonrpc":"2.0","result":{}})"},
        {"error with text id",
         MCPResponse(RequestID(std::string("a")), MCPError(MCPError::methodNotFound, "Unknown method: x/y")),
         R"({"error":{"code":-32601,"message":"Unknown method: x\/y"},"id":"a","jsonrpc":"2.0"})"},
        {"error with data, no id",
         MCPResponse(std::nullopt, MCPError(MCPError::parseError, "m", JSONValue(1))),
         R"({"error":{"code":-32700,"data":1,"message":"m"},"jsonrpc":"2.0"})"},
        {"line feeds stay escaped", MCPResponse(std::nullopt, JSONValue("a\nb")),
         R"({"jsonrpc":"2.0","result":"a\nb"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.response.encode();
        EXPECT_EQ(text, row.expected);
        // The round trip also shows that members left out of the text come back as absent.
        MCPResponse back = MCPResponse::decode(text);
        EXPECT_EQ(back.id, row.response.id);
        EXPECT_EQ(back.result, row.response.result);
        EXPECT_EQ(back.error, row.response.error);
    }
    // JSON has no form for NaN, so writing it must throw and not produce text that no reader
    // accepts.
    EXPECT_THROW(MCPResponse(std::nullopt, JSONValue(std::nan(""))).encode(), JSONWriteError);
}

// The schema passed as third argument is nested whole under "inputSchema".
TEST(MCPDefinitions, RenderAsTheirListEntries) {
    MCPToolDefinition tool("t", "does x/y", JSONValue::object({{"type", "object"}}));
    EXPECT_EQ(tool.asJSON(), JSONValue::object({{"name", "t"},
                                                {"description", "does x/y"},
                                                {"inputSchema", JSONValue::object({{"type", "object"}})}}));
    // The placeholder in the URI is plain text here and stays unexpanded.
    MCPResourceDefinition resource("a://{name}", "A", "desc", "text/plain");
    EXPECT_EQ(
        resource.asJSON(),
        JSONValue::object(
            {{"uri", "a://{name}"}, {"name", "A"}, {"description", "desc"}, {"mimeType", "text/plain"}}));
}

} // namespace
} // namespace movlark
