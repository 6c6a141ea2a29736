// Drives `movlark mcp-server` on an X display with the official MCP TypeScript SDK client: list
// the tools with their exact definitions, record a window and a region, stop, and take a still.
// Usage: node mcp-record.mjs MOVLARK_BINARY EXIT_STATUS_FILE WINDOW_ID STILL_PATH
// Exits 0 when every check holds; otherwise prints what failed and exits 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { existsSync, readFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import { serverTransport } from "./server-transport.mjs";

const [movlark, statusFile, windowIDText, stillPath] = process.argv.slice(2);
const windowID = Number(windowIDText);

function check(condition, message) {
    if (!condition) throw new Error(message);
}

const number = { type: "number" };
const rect = { x: number, y: number, w: number, h: number };
const appDescription = "Application name. Resolves to the first matching window; when several match, check " +
    "`target`/`other_matches` in the response or pass `window_id` to disambiguate.";
const sessionSchema = (description) => ({
    type: "object",
    properties: { session_id: { type: "string", description } },
    required: ["session_id"],
});
// The recording tools exactly as an assistant sees them.
const expectedTools = {
    start_recording: {
        description: "Start recording a window. Returns a session ID plus a `target` object naming the resolved " +
            "window (window_id, title, app, frame) and `other_matches` (how many other windows matched an `app` " +
            "request) so you can confirm the right window was selected.",
        inputSchema: {
            type: "object",
            properties: {
                window_id: { type: "integer", description: "Window ID from list_windows" },
                app: { type: "string", description: appDescription },
                crop: { type: "object", description: "Sub-region to capture, relative to window content area",
                    properties: rect },
                fps: { type: "integer", description: "Frame rate (default: 30)" },
                show_cursor: { type: "boolean", description: "Include cursor (default: true)" },
                duration: { type: "number", description: "Auto-stop after N seconds" },
            },
        },
    },
    record_region: {
        description: "Record a screen region by coordinates. Returns a session ID.",
        inputSchema: {
            type: "object",
            properties: {
                x: { type: "integer", description: "X coordinate of region origin" },
                y: { type: "integer", description: "Y coordinate of region origin" },
                width: { type: "integer", description: "Region width in points" },
                height: { type: "integer", description: "Region height in points" },
                fps: { type: "integer", description: "Frame rate (default: 30)" },
                show_cursor: { type: "boolean", description: "Include cursor (default: true)" },
                duration: { type: "number", description: "Auto-stop after N seconds" },
            },
            required: ["x", "y", "width", "height"],
        },
    },
    stop_recording: {
        description: "Stop an active recording session. Frames are preserved for render_gif.",
        inputSchema: sessionSchema("Recording session ID from start_recording or record_region"),
    },
    pause_recording: {
        description: "Pause an active recording session. Note: capture stream continues running (SCStream " +
            "limitation). For true pause, use stop_recording + start_recording.",
        inputSchema: sessionSchema("Recording session ID"),
    },
    resume_recording: {
        description: "Resume a paused recording session.",
        inputSchema: sessionSchema("Recording session ID"),
    },
    record_simulator: {
        description: "Record the iOS Simulator's device framebuffer at native resolution - the only way to " +
            "produce an App Store-legal iOS asset. Captures no audio.",
        inputSchema: {
            type: "object",
            properties: {
                device: { type: "string", description: "Device UDID or name (default: the only booted simulator)" },
                duration: { type: "number", description: "Seconds to record (default: 5)" },
                size: { type: "string", description: "Exact output size as WxH, e.g. 1320x2868" },
                fit: { type: "string", description: "contain (pad, default), cover (crop), or stretch" },
            },
        },
    },
    capture_still: {
        description: "Capture a single still image of a simulator, window, app, or screen region. For window/app " +
            "captures the response echoes a `target` (window_id, title, app, frame) and `other_matches` so you " +
            "can confirm which window was captured.",
        inputSchema: {
            type: "object",
            properties: {
                simulator: { type: "string", description: "Device UDID or name; pass true for the only booted simulator" },
                window_id: { type: "integer", description: "Window ID from list_windows" },
                app: { type: "string", description: appDescription },
                region: { type: "object", properties: rect },
                size: { type: "string", description: "Exact output size as WxH" },
                fit: { type: "string", description: "contain (default), cover, or stretch" },
                format: { type: "string", description: "png (default) or jpeg" },
                output: { type: "string", description: "Output file path" },
            },
            required: ["output"],
        },
    },
};
// Listed by name only here; their definitions belong to the render tools.
const otherTools = ["render_gif", "process_gif", "discard_recording"];

const { transport, log: serverLog } = serverTransport(movlark, statusFile);

const client = new Client({ name: "movlark-record-test", version: "1.0.0" });
// A line on standard output that is not JSON-RPC reaches the client as an error.
const protocolErrors = [];
client.onerror = (error) => { protocolErrors.push(String(error)); };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function call(name, args) {
    const result = await client.callTool({ name, arguments: args });
    check(result.content.length === 1 && result.content[0].type === "text", `${name}: ${JSON.stringify(result)}`);
    const text = result.content[0].text;
    let value = null;
    try { value = JSON.parse(text); } catch { /* an error text */ }
    return { isError: result.isError === true, text, value };
}

try {
    await client.connect(transport);

    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name).sort();
    const wanted = [...Object.keys(expectedTools), ...otherTools].sort();
    check(isDeepStrictEqual(names, wanted), `tools listed: ${names.join(", ")}`);
    for (const tool of tools) {
        const expected = expectedTools[tool.name];
        if (!expected) continue;
        check(tool.description === expected.description, `description of ${tool.name}: ${tool.description}`);
        check(isDeepStrictEqual(tool.inputSchema, expected.inputSchema),
            `schema of ${tool.name}: ${JSON.stringify(tool.inputSchema)}`);
    }

    const started = await call("start_recording", { app: "movlarktestwindow", fps: 15 });
    check(!started.isError, `start_recording: ${started.text}`);
    check(/^rec-[0-9a-f]{8}$/.test(started.value.session_id), `session id ${started.value.session_id}`);
    check(started.value.target.window_id === windowID && started.value.other_matches === 0,
        `start_recording target: ${started.text}`);
    await sleep(600);
    const paused = await call("pause_recording", { session_id: started.value.session_id });
    check(!paused.isError && paused.value.paused === true, `pause_recording: ${paused.text}`);
    const stopped = await call("stop_recording", { session_id: started.value.session_id });
    check(!stopped.isError && stopped.value.frames > 0 && stopped.value.elapsed > 0.5,
        `stop_recording: ${stopped.text}`);
    check(stopped.value.frames >= paused.value.frames, `fewer frames at stop than at pause`);

    const region = await call("record_region", { x: 100, y: 100, width: 200, height: 100, duration: 1 });
    check(!region.isError, `record_region: ${region.text}`);
    await sleep(1800);
    const late = await call("stop_recording", { session_id: region.value.session_id });
    check(late.isError &&
        late.text === `No active recording with session ID '${region.value.session_id}'. Active sessions: []`,
        `stop after the auto-stop: ${late.text}`);

    const gifPath = `${stillPath}.render.gif`;
    const rendered = await call("render_gif", { session_id: started.value.session_id, output: gifPath });
    check(!rendered.isError && rendered.value.path === gifPath && existsSync(gifPath) && rendered.value.frames > 0,
        `render_gif: ${rendered.text}`);
    const discarded = await call("discard_recording", { session_id: region.value.session_id });
    check(!discarded.isError && discarded.value.discarded === true, `discard_recording: ${discarded.text}`);
    const gone = await call("render_gif", { session_id: region.value.session_id, output: gifPath });
    check(gone.isError && gone.text.includes(region.value.session_id), `render_gif after discard: ${gone.text}`);

    const still = await call("capture_still", { window_id: windowID, output: stillPath });
    check(!still.isError && still.value.path === stillPath && existsSync(stillPath) &&
        still.value.target.window_id === windowID, `capture_still: ${still.text}`);

    await client.close();
    check(protocolErrors.length === 0, `protocol errors: ${protocolErrors.join("; ")}`);
    check(existsSync(statusFile), "the server's exit status was not recorded");
    const status = readFileSync(statusFile, "utf8").trim();
    check(status === "0", `the server exited with status ${status}`);
    for (const line of serverLog.text.trim().split("\n"))
        check(line.startsWith("[Movlark MCP] "), `unexpected line on standard error: ${line}`);
    console.log(`ok: ${tools.length} tools listed, a window and a region recorded, rendered and discarded, server exited 0`);
} catch (error) {
    console.error(`FAILED: ${error.message}\nserver log:\n${serverLog.text}`);
    await client.close().catch(() => {});
    process.exit(1);
}
