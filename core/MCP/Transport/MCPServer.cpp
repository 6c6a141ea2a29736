#include "MCP/Transport/MCPServer.hpp"

#include "MCP/Transport/JSONWriter.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/Log.hpp"

#include <exception>
#include <variant>

namespace movlark {

namespace {

JSONValue textContent(std::string text) {
    return JSONValue::array({JSONValue::object({{"type", "text"}, {"text", std::move(text)}})});
}

} // namespace

MCPServer::MCPServer(std::unique_ptr<MCPTransport> transport, std::string serverName,
                     std::string serverVersion)
    : transport_(std::move(transport)), serverName_(std::move(serverName)),
      serverVersion_(std::move(serverVersion)) {}

void MCPServer::registerTool(MCPToolDefinition definition, ToolHandler handler) {
    std::lock_guard lock(lock_);
    for (ToolEntry& entry : tools_) {
        if (entry.definition.name == definition.name) {
            entry = ToolEntry{std::move(definition), std::move(handler)};
            return;
        }
    }
    tools_.push_back(ToolEntry{std::move(definition), std::move(handler)});
}

void MCPServer::registerResource(MCPResourceDefinition definition, ResourceHandler handler) {
    std::lock_guard lock(lock_);
    for (ResourceEntry& entry : resources_) {
        if (entry.definition.uri == definition.uri) {
            entry = ResourceEntry{std::move(definition), std::move(handler)};
            return;
        }
    }
    resources_.push_back(ResourceEntry{std::move(definition), std::move(handler)});
}

std::vector<MCPToolDefinition> MCPServer::toolDefinitions() const {
    std::lock_guard lock(lock_);
    std::vector<MCPToolDefinition> definitions;
    for (const ToolEntry& entry : tools_)
        definitions.push_back(entry.definition);
    return definitions;
}

std::vector<MCPResourceDefinition> MCPServer::resourceDefinitions() const {
    std::lock_guard lock(lock_);
    std::vector<MCPResourceDefinition> definitions;
    for (const ResourceEntry& entry : resources_)
        definitions.push_back(entry.definition);
    return definitions;
}

void MCPServer::run() {
    transport_->log("Server starting (" + serverName_ + " v" + serverVersion_ + ")");
    for (;;) {
        MCPTransport::ReadOutcome outcome = transport_->readNextRequest();
        if (std::holds_alternative<MCPTransport::EndOfInput>(outcome)) {
            transport_->log("EOF on stdin, shutting down");
            return;
        }
        if (auto* failure = std::get_if<MCPError>(&outcome)) {
            transport_->sendError(std::nullopt, std::move(*failure));
            continue;
        }
        if (std::optional<MCPResponse> reply = handleRequest(std::get<MCPRequest>(outcome)))
            transport_->sendResponse(*reply);
    }
}

std::optional<MCPResponse> MCPServer::handleRequest(const MCPRequest& request) {
    const std::string& method = request.method;
    if (method == "initialize") return MCPResponse(request.id, handleInitialize(request));
    if (method == "notifications/initialized") {
        transport_->log("Client initialized");
        return std::nullopt;
    }
    if (method == "tools/list") return MCPResponse(request.id, handleToolsList(request));
    if (method == "tools/call") return handleToolCall(request);
    if (method == "resources/list") return MCPResponse(request.id, handleResourcesList(request));
    if (method == "resources/read") return handleResourceRead(request);
    if (method == "ping") return MCPResponse(request.id, JSONValue(JSONValue::Object{}));
    if (!request.id) return std::nullopt; // an unhandled notification gets no reply
    return MCPResponse(request.id, MCPError(MCPError::methodNotFound, "Unknown method: " + method));
}

JSONValue MCPServer::handleInitialize(const MCPRequest&) const {
    return JSONValue::object({
        {"protocolVersion", protocolVersion},
        {"capabilities", capabilities_.asJSON()},
        {"serverInfo", JSONValue::object({{"name", serverName_}, {"version", serverVersion_}})},
    });
}

JSONValue MCPServer::handleToolsList(const MCPRequest&) const {
    JSONValue::Array list;
    {
        std::lock_guard lock(lock_);
        for (const ToolEntry& entry : tools_)
            list.push_back(entry.definition.asJSON());
    }
    return JSONValue::object({{"tools", JSONValue(std::move(list))}});
}

MCPResponse MCPServer::handleToolCall(const MCPRequest& request) {
    const JSONValue* name = request.params ? request.params->find("name") : nullptr;
    if (!name || !name->stringPointer())
        return MCPResponse(request.id,
                           MCPError(MCPError::invalidParams, "tools/call requires 'name' parameter"));
    const std::string& toolName = *name->stringPointer();

    ToolHandler handler;
    {
        std::lock_guard lock(lock_);
        for (const ToolEntry& entry : tools_) {
            if (entry.definition.name == toolName) {
                handler = entry.handler;
                break;
            }
        }
    }
    if (!handler)
        return MCPResponse(request.id, MCPError(MCPError::methodNotFound, "Unknown tool: " + toolName));

    const JSONValue* given = request.params->find("arguments");
    JSONValue arguments = given ? *given : JSONValue(JSONValue::Object{});
    try {
        JSONValue result = handler(arguments);
        return MCPResponse(request.id, JSONValue::object({{"content", textContent(jsonEncode(result))}}));
    } catch (const MCPToolError& e) {
        return MCPResponse(request.id,
                           JSONValue::object({{"content", textContent(e.message)}, {"isError", true}}));
    } catch (...) {
        return MCPResponse(
            request.id,
            JSONValue::object({{"content", textContent("Internal error: " + describeCurrentException())},
                               {"isError", true}}));
    }
}

JSONValue MCPServer::handleResourcesList(const MCPRequest&) const {
    JSONValue::Array list;
    {
        std::lock_guard lock(lock_);
        for (const ResourceEntry& entry : resources_)
            list.push_back(entry.definition.asJSON());
    }
    return JSONValue::object({{"resources", JSONValue(std::move(list))}});
}

std::optional<MCPServer::ResourceHandler> MCPServer::resourceHandlerLocked(const std::string& uri) const {
    for (const ResourceEntry& entry : resources_)
        if (entry.definition.uri == uri) return entry.handler;
    for (const ResourceEntry& entry : resources_) {
        const std::string& key = entry.definition.uri;
        std::size_t brace = key.find('{');
        if (brace == std::string::npos) continue;
        if (uri.size() >= brace && uri.compare(0, brace, key, 0, brace) == 0) return entry.handler;
    }
    return std::nullopt;
}

MCPResponse MCPServer::handleResourceRead(const MCPRequest& request) {
    const JSONValue* uriMember = request.params ? request.params->find("uri") : nullptr;
    if (!uriMember || !uriMember->stringPointer())
        return MCPResponse(request.id,
                           MCPError(MCPError::invalidParams, "resources/read requires 'uri' parameter"));
    const std::string& uri = *uriMember->stringPointer();

    std::optional<ResourceHandler> handler;
    {
        std::lock_guard lock(lock_);
        handler = resourceHandlerLocked(uri);
    }
    if (!handler)
        return MCPResponse(request.id, MCPError(MCPError::invalidParams, "Unknown resource: " + uri));

    try {
        std::string text = (*handler)(uri);
        JSONValue content =
            JSONValue::object({{"uri", uri}, {"mimeType", "text/plain"}, {"text", std::move(text)}});
        return MCPResponse(request.id, JSONValue::object({{"contents", JSONValue::array({content})}}));
    } catch (const MCPToolError& e) {
        return MCPResponse(request.id,
                           MCPError(MCPError::internalError, "Resource read error: " + e.message));
    } catch (...) {
        return MCPResponse(request.id, MCPError(MCPError::internalError,
                                                "Resource read error: " + describeCurrentException()));
    }
}

std::string MCPServer::jsonEncode(const JSONValue& value) {
    try {
        return JSONWriter::write(value, JSONLayout::pretty);
    } catch (const JSONWriteError&) {
        log::error("MovlarkCore: MCP jsonEncode failed; returning empty object");
        return "{}";
    }
}

} // namespace movlark
