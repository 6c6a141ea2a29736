/*
 * Serves MCP requests from a transport with two threads. The reader thread queues what it reads,
 * while the thread in run() takes the entries in order, handles them and sends the replies.
 * Cancellations, and pings that would wait behind a tool call, are dealt with on the reader
 * thread, since the other one may be busy inside a tool. queueLock_ guards the queue and the state
 * of the running call; lock_ guards the registered tools and resources. Handlers are copied out
 * under lock_ and called without it.
 */
#include "MCP/Transport/MCPServer.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/HeapRetention.hpp"
#include "Foundation/JSONWriter.hpp"
#include "Foundation/SystemText.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/Log.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace movlark {

namespace {

// Error texts quote arguments, and deeper code may quote a caller's text whole: no error reply
// carries more than this, so a huge argument never comes back in full.
constexpr std::size_t kMaximumErrorTextBytes = 4096;

std::string errorText(std::string_view message) {
    return clippedMessage(message, kMaximumErrorTextBytes);
}

JSONValue textContent(std::string text) {
    return JSONValue::array({JSONValue::object({{"type", "text"}, {"text", std::move(text)}})});
}

// Walks arrays and objects recursively and tests member names as well as texts. Numbers, booleans
// and null cannot hold a NUL and end in the final false.
bool anyHoldsNul(const JSONValue& value) {
    if (const std::string* text = value.stringPointer()) return holdsNul(*text);
    if (const JSONValue::Array* items = value.arrayPointer())
        return std::any_of(items->begin(), items->end(), anyHoldsNul);
    if (const JSONValue::Object* members = value.objectPointer())
        return std::any_of(members->begin(), members->end(),
                           [](const auto& member) { return holdsNul(member.first) || anyHoldsNul(member.second); });
    return false;
}

// The argument that holds a NUL anywhere in it (its name, its text, a member or element at any
// depth): tools hand their texts to the system as paths, names and words, which would end there.
std::optional<std::string> argumentHoldingNul(const JSONValue& arguments) {
    const JSONValue::Object* members = arguments.objectPointer();
    if (!members) return std::nullopt;
    // Returns the name of the top-level argument even when the NUL lies deep inside its value,
    // since that name is what the refusal quotes.
    for (const auto& [name, value] : *members)
        if (holdsNul(name) || anyHoldsNul(value)) return name;
    return std::nullopt;
}

} // namespace

MCPServer::MCPServer(std::unique_ptr<MCPTransport> transport, std::string serverName,
                     std::string serverVersion)
    : transport_(std::move(transport)), serverName_(std::move(serverName)),
      serverVersion_(std::move(serverVersion)) {}

void MCPServer::registerTool(MCPToolDefinition definition, ToolHandler handler) {
    std::lock_guard lock(lock_);
    // A second registration under the same name replaces the first in place, so the tool keeps its
    // position in "tools/list" and lookups by name never face duplicates.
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
    // Resources are keyed by the URI text as registered, braces included; registering the same
    // text again replaces the entry where it stands. The order matters for templates, where the
    // first match wins.
    for (ResourceEntry& entry : resources_) {
        if (entry.definition.uri == definition.uri) {
            entry = ResourceEntry{std::move(definition), std::move(handler)};
            return;
        }
    }
    resources_.push_back(ResourceEntry{std::move(definition), std::move(handler)});
}

std::vector<MCPToolDefinition> MCPServer::toolDefinitions() const {
    // Returns copies, so the caller can use the list after the lock is released and while others
    // register tools.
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
    // Ends by itself after queueing the end of input, which is the only way out of the loop.
    std::jthread reader([this] { readRequests(); });
    for (;;) {
        Incoming next;
        {
            std::unique_lock lock(queueLock_);
            // The condition is tested before sleeping and after every wake-up, so entries queued
            // earlier are not missed and spurious wake-ups do no harm.
            queueChanged_.wait(lock, [&] { return !queue_.empty(); });
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        if (std::holds_alternative<MCPTransport::EndOfInput>(next)) {
            transport_->log("EOF on stdin, shutting down");
            // Leaving the function destroys the jthread, which joins the reader. That does not
            // hang, because the reader returns once it has queued the end of input.
            return;
        }
        if (auto* failure = std::get_if<MCPError>(&next)) {
            // No request was read here, so there is no id to answer to. A refusal may still carry
            // one.
            transport_->sendError(std::nullopt, std::move(*failure));
        } else if (auto* refusal = std::get_if<MCPTransport::Refusal>(&next)) {
            transport_->sendError(std::move(refusal->id), std::move(refusal->error));
        } else {
            // Refers into `next`, so `next` may be overwritten only after this block has ended.
            const MCPRequest& request = std::get<MCPRequest>(next);
            // Only tool calls get a stop source; other methods cannot be cancelled once they have
            // been taken from the queue.
            std::optional<MCPResponse> reply =
                request.method == "tools/call" ? runToolCall(request) : handleRequest(request);
            if (reply) transport_->sendResponse(*reply);
        }
        // The heap keeps what a large line and its values took (glibc hands back only the free
        // top of its heap, and large blocks come from the heap once one was freed): an idle
        // server would hold gigabytes after one huge request. The request goes first.
        next = MCPTransport::EndOfInput{};
        if (transport_->takeLargeLineMark()) HeapRetention::releaseFreeMemory();
    }
}

void MCPServer::readRequests() {
    for (;;) {
        Incoming outcome = transport_->readNextRequest();
        const auto* request = std::get_if<MCPRequest>(&outcome);
        if (request && handleAtOnce(*request)) continue;
        // Noted before the outcome is moved into the queue.
        const bool ended = std::holds_alternative<MCPTransport::EndOfInput>(outcome);
        {
            std::lock_guard lock(queueLock_);
            queue_.push_back(std::move(outcome));
        }
        // Notified after the lock is released, so the woken thread need not wait for it.
        queueChanged_.notify_one();
        if (ended) return;
    }
}

// Runs on the reader thread. True means the request is finished with and must not be queued; false
// leaves it to run(). Replies can therefore be sent from either thread.
bool MCPServer::handleAtOnce(const MCPRequest& request) {
    if (request.method == "notifications/cancelled") {
        const JSONValue* idValue = request.params ? request.params->find("requestId") : nullptr;
        std::optional<RequestID> id;
        try {
            if (idValue) id = RequestID::fromJSON(*idValue, std::nullopt);
        } catch (const std::exception&) {
            // not an identifier: names no request
        }
        bool cancelled = false;
        if (id) {
            std::lock_guard lock(queueLock_);
            // runningID_ is empty while a call without an id runs, so it never equals the id given
            // here.
            if (toolRunning_ && runningID_ == id) {
                // request_stop() is true only for the first request, so a repeated cancellation
                // logs nothing. Stop callbacks registered on the token run inside this call, with
                // queueLock_ held, and must not take that lock.
                cancelled = runningStop_.request_stop();
            } else {
                // Not started yet: it never will be. The handshake cannot be cancelled.
                for (auto it = queue_.begin(); it != queue_.end(); ++it) {
                    const auto* queued = std::get_if<MCPRequest>(&*it);
                    if (queued && queued->id == id && queued->method != "initialize") {
                        // Erasing invalidates the iterator, so the loop has to end here; only the
                        // first queued request with this id is removed.
                        queue_.erase(it);
                        cancelled = true;
                        break;
                    }
                }
            }
        }
        // `cancelled` is set only where an id was read, so the id can be dereferenced here.
        if (cancelled) transport_->log("Request " + echoed(id->toJSON()) + " cancelled");
        return true;
    }
    if (request.method == "ping") {
        {
            // With no tool call running or waiting, a ping takes its turn like any request, so
            // replies keep the order of their requests; behind a tool call it would wait as long
            // as the tool runs.
            std::lock_guard lock(queueLock_);
            // With "tools/call" waiting in the queue a ping is answered at once; with only
            // "tools/list" waiting it is queued behind it.
            const bool toolAhead =
                toolRunning_ || std::any_of(queue_.begin(), queue_.end(), [](const Incoming& queued) {
                    const auto* waiting = std::get_if<MCPRequest>(&queued);
                    return waiting && waiting->method == "tools/call";
                });
            if (!toolAhead) return false;
        }
        // The lock is released by now, so run() can go on taking entries while the reply is sent.
        if (std::optional<MCPResponse> reply = handleRequest(request)) transport_->sendResponse(*reply);
        return true;
    }
    return false;
}

// Publishes the call's id and stop source so that handleAtOnce can stop it from the reader thread,
// then runs the request on the current thread.
std::optional<MCPResponse> MCPServer::runToolCall(const MCPRequest& request) {
    std::stop_source stop;
    {
        std::lock_guard lock(queueLock_);
        toolRunning_ = true;
        runningID_ = request.id;
        // Copies of a stop_source share one state: a stop requested through the member shows in
        // the local `stop`, which is asked again at the end.
        runningStop_ = stop;
    }
    std::optional<MCPResponse> reply;
    {
        const CurrentTask::Scope task(stop.get_token());
        reply = handleRequest(request);
    }
    {
        // Once this is cleared a late cancellation no longer reaches the call, so the check that
        // follows sees the final state and the reply is either sent or dropped for good.
        std::lock_guard lock(queueLock_);
        toolRunning_ = false;
        runningID_.reset();
    }
    // A cancelled request gets no reply: the client has stopped waiting for one.
    if (stop.stop_requested()) return std::nullopt;
    return reply;
}

// Picks the handler by method name. nullopt means that nothing is sent, while failures of a known
// method come back as a response.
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
    // Tested after the known methods, so only unknown ones are dropped silently for lacking an id.
    if (!request.id) return std::nullopt; // an unhandled notification gets no reply
    return MCPResponse(request.id, MCPError(MCPError::methodNotFound, "Unknown method: " + echoed(method)));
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

// Failures come back in two forms. A missing name or an unknown tool is a JSON-RPC error, while a
// tool that fails gives an ordinary result marked "isError", whose text the assistant can read.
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
                // Copied so that the tool runs without lock_; a tool that lists or registers tools
                // would otherwise block on it.
                handler = entry.handler;
                break;
            }
        }
    }
    // An empty handler means that no entry had this name.
    if (!handler)
        return MCPResponse(request.id,
                           MCPError(MCPError::methodNotFound, "Unknown tool: " + echoed(toolName)));

    const JSONValue* given = request.params->find("arguments");
    // A call without "arguments" reaches the tool as an empty object.
    JSONValue arguments = given ? *given : JSONValue(JSONValue::Object{});
    try {
        // Checked inside the try block, so the refusal takes the same "isError" path as a tool's
        // own failure.
        if (std::optional<std::string> name = argumentHoldingNul(arguments))
            throw MCPToolError(nulRefusal("'" + echoed(*name) + "'"));
        JSONValue result = handler(arguments);
        // The tool's value travels as text: its JSON becomes the string of a single content item,
        // not a nested object.
        return MCPResponse(request.id, JSONValue::object({{"content", textContent(jsonEncode(result))}}));
    } catch (const MCPToolError& e) {
        return MCPResponse(request.id, JSONValue::object({{"content", textContent(errorText(e.message))},
                                                          {"isError", true}}));
    } catch (...) {
        // A CancellationError ends up here too; when a stop was requested, runToolCall drops this
        // reply.
        return MCPResponse(request.id,
                           JSONValue::object({{"content", textContent(errorText("Internal error: " +
                                                                                describeCurrentException()))},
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

// The caller must hold lock_. Exact URIs are tried over the whole list first, so a fixed resource
// wins over a template registered before it.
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
    if (holdsNul(uri)) return MCPResponse(request.id, MCPError(MCPError::invalidParams, nulRefusal("'uri'")));

    std::optional<ResourceHandler> handler;
    {
        std::lock_guard lock(lock_);
        handler = resourceHandlerLocked(uri);
    }
    if (!handler)
        return MCPResponse(request.id, MCPError(MCPError::invalidParams, "Unknown resource: " + echoed(uri)));

    try {
        // The handler gets the whole URI, not the value of the template's parameter, and runs
        // without lock_.
        std::string text = (*handler)(uri);
        JSONValue content =
            JSONValue::object({{"uri", uri}, {"mimeType", "text/plain"}, {"text", std::move(text)}});
        return MCPResponse(request.id, JSONValue::object({{"contents", JSONValue::array({content})}}));
    } catch (const MCPToolError& e) {
        // Unlike a failing tool, a failing resource is reported as a JSON-RPC error.
        return MCPResponse(request.id,
                           MCPError(MCPError::internalError, errorText("Resource read error: " + e.message)));
    } catch (...) {
        return MCPResponse(request.id,
                           MCPError(MCPError::internalError,
                                    errorText("Resource read error: " + describeCurrentException())));
    }
}

std::string MCPServer::jsonEncode(const JSONValue& value) {
    try {
        return JSONWriter::write(value, JSONLayout::pretty);
    } catch (const JSONWriteError&) {
        log::error("MovlarkCore: MCP jsonEncode failed; returning empty object");
        // The writer refuses non-finite numbers. The client then gets an empty object as a normal
        // result, and only the log tells of the failure.
        return "{}";
    }
}

} // namespace movlark
