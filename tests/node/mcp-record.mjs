// Drives `movlark mcp-server` on an X display with the official MCP TypeScript SDK client: list
// the tools with their exact definitions, record a window and a region, stop, and take a still.
// Usage: node mcp-record.mjs MOVLARK_BINARY EXIT_STATUS_FILE WINDOW_ID STILL_PATH
// Exits 0 when every check holds; otherwise prints what failed and exits 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { existsSync, readFileSync } from "node:fs";
import { endServer, serverTransport } from "./server-transport.mjs";
import { checkToolList } from "./tool-definitions.mjs";

const [movlark, statusFile, windowIDText, stillPath] = process.argv.slice(2);
const windowID = Number(windowIDText);

function check(condition, message) {
    if (!condition) throw new Error(message);
}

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
    checkToolList(tools);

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

    await endServer(transport, statusFile);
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
