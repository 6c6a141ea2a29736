/*
 * Assembles the MCP server from its parts: the request dispatcher, one session context shared by
 * the handlers, and the auto-stop scheduler. Both public constructors lead to the private one,
 * which wires the context and then registers tools and resources, so the object is complete before
 * start() is called. A request goes from the dispatcher through a small lambda to a handler, which
 * receives the shared context; state left there by one call is visible to the next.
 */
#include "MCP/MovlarkMCPServer.hpp"

#include "Capture/SimulatorDriver.hpp"
#include "MCP/AutoStopScheduler.hpp"
#include "MCP/Resources/MCPResources.hpp"
#include "MCP/Tools/DiscoveryTools.hpp"
#include "MCP/Tools/InfoTools.hpp"
#include "MCP/Tools/InputTools.hpp"
#include "MCP/Tools/RecordingTools.hpp"
#include "MCP/Tools/RenderTools.hpp"
#include "MCP/Tools/ScriptTools.hpp"
#include "MCP/Tools/WindowTools.hpp"
#include "MCP/Transport/MCPTransport.hpp"

#include <unistd.h>

namespace movlark {

namespace {

// One tool: its definition (built once per process) and its handler. Every handler takes the
// call's arguments and the server's one SessionContext.
struct ToolRow {
    // Plain function pointers keep the table free of any server instance; the context is supplied
    // later, when registerTools() wraps the handler.
    const MCPToolDefinition& (*definition)();
    JSONValue (*handler)(const JSONValue& params, SessionContext& context);
};

// The tools in the order they are registered. The registry is keyed by name, so this order is
// not what clients see.
const ToolRow kToolTable[] = {
    {ScriptTools::executeScriptDefinition, ScriptTools::executeScript},
    {ScriptTools::validateScriptDefinition, ScriptTools::validateScript},
    {WindowTools::listWindowsDefinition, WindowTools::listWindows},
    {WindowTools::openAppDefinition, WindowTools::openApp},
    {WindowTools::focusAppDefinition, WindowTools::focusApp},
    {RecordingTools::startRecordingDefinition, RecordingTools::startRecording},
    {RecordingTools::recordRegionDefinition, RecordingTools::recordRegion},
    {RecordingTools::stopRecordingDefinition, RecordingTools::stopRecording},
    {RecordingTools::pauseRecordingDefinition, RecordingTools::pauseRecording},
    {RecordingTools::resumeRecordingDefinition, RecordingTools::resumeRecording},
    {RecordingTools::recordSimulatorDefinition, RecordingTools::recordSimulator},
    {RecordingTools::captureStillDefinition, RecordingTools::captureStill},
    {InputTools::typeTextDefinition, InputTools::typeText},
    {InputTools::clickDefinition, InputTools::click},
    {InputTools::moveCursorDefinition, InputTools::moveCursor},
    {InputTools::keyPressDefinition, InputTools::keyPress},
    {InputTools::scrollDefinition, InputTools::scroll},
    {RenderTools::renderGIFDefinition, RenderTools::renderGIF},
    {RenderTools::processGIFDefinition, RenderTools::processGIF},
    {RenderTools::discardRecordingDefinition, RenderTools::discardRecording},
    {InfoTools::listSettingsDefinition, InfoTools::listSettings},
    {InfoTools::listCommandsDefinition, InfoTools::listCommands},
    {InfoTools::checkPermissionsDefinition, InfoTools::checkPermissions},
    {InfoTools::movlarkStatusDefinition, InfoTools::movlarkStatus},
    {DiscoveryTools::listElementsDefinition, DiscoveryTools::listElements},
    {DiscoveryTools::resolveTargetDefinition, DiscoveryTools::resolveTarget},
};

constexpr const char* kServerName = "movlark";
constexpr const char* kServerVersion = "1.0.0";

} // namespace

// take() runs while the arguments are evaluated, before any member exists. The null transport
// tells the private constructor to build one on the streams taken here.
MovlarkMCPServer::MovlarkMCPServer(std::string cliVersion, std::shared_ptr<SimulatorDriver> simulatorDriver)
    : MovlarkMCPServer(ProtocolStreams::take(), std::move(cliVersion), std::move(simulatorDriver), nullptr) {}

// `transport` must not be null: no streams are taken on this route, and the private constructor
// would turn to them for a replacement.
MovlarkMCPServer::MovlarkMCPServer(std::string cliVersion, std::shared_ptr<SimulatorDriver> simulatorDriver,
                                   std::unique_ptr<MCPTransport> transport)
    : MovlarkMCPServer(std::nullopt, std::move(cliVersion), std::move(simulatorDriver),
                       std::move(transport)) {}

// Members are initialised in the order the class declares them, so `streams_` is filled before
// `server_` reads its descriptors. In reverse, the scheduler and the context are destroyed before
// the server, and the streams go last.
MovlarkMCPServer::MovlarkMCPServer(std::optional<ProtocolStreams> streams, std::string cliVersion,
                                   std::shared_ptr<SimulatorDriver> simulatorDriver,
                                   std::unique_ptr<MCPTransport> transport)
    : streams_(std::move(streams)),
      server_(transport
                  ? std::move(transport)
                  : std::make_unique<MCPTransport>(streams_->input(), streams_->output(), STDERR_FILENO),
              kServerName, kServerVersion),
      context_(std::move(cliVersion)), autoStop_(std::make_shared<AutoStopScheduler>()) {
    // The context gets its driver and scheduler before anything is registered, so no handler can
    // meet it half set up.
    context_.setSimulatorDriver(std::move(simulatorDriver));
    context_.setAutoStopScheduler(autoStop_);
    registerTools();
    registerResources();
}

MovlarkMCPServer::~MovlarkMCPServer() {
    // Auto-stops work on the context: none may run once it starts going away.
    autoStop_->shutdown();
    // Done only after shutdown has returned, so an auto-stop that was still finishing does not see
    // the context change under it.
    context_.setAutoStopScheduler(nullptr);
}

void MovlarkMCPServer::registerTools() {
    for (const ToolRow& row : kToolTable) {
        // The lambda keeps `this`, which ties the registration to this object's address; that is
        // why the class must not be copied. The handler pointer is copied out of the row.
        server_.registerTool(row.definition(), [this, handler = row.handler](const JSONValue& params) {
            return handler(params, context_);
        });
    }
}

void MovlarkMCPServer::registerResources() {
    for (const MCPResourceDefinition& definition : MCPResources::allDefinitions()) {
        // One handler serves each resource: the requested URI is passed on and selects the
        // content, so the lambda needs nothing from `definition`.
        server_.registerResource(definition, [this](const std::string& uri) {
            return MCPResources::handleResource(uri, context_);
        });
    }
}

// Blocks the calling thread until the server's loop returns.
void MovlarkMCPServer::start() {
    server_.run();
}

// Read back from the server rather than from `kToolTable`, so the result shows what was really
// registered, in the registry's order.
std::vector<std::string> MovlarkMCPServer::registeredToolNames() const {
    std::vector<std::string> names;
    for (const MCPToolDefinition& definition : server_.toolDefinitions())
        names.push_back(definition.name);
    return names;
}

std::vector<std::string> MovlarkMCPServer::registeredResourceURIs() const {
    std::vector<std::string> uris;
    for (const MCPResourceDefinition& definition : server_.resourceDefinitions())
        uris.push_back(definition.uri);
    return uris;
}

// Uses the same registrations and context as start(), so a request passed in here can change
// session state for later ones. An empty result from the server is handed on unchanged.
std::optional<MCPResponse> MovlarkMCPServer::handleRequest(const MCPRequest& request) {
    return server_.handleRequest(request);
}

} // namespace movlark
