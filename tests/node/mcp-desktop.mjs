// Drives `movlark mcp-server` on an X display with the official MCP TypeScript SDK client: list
// all 26 tools with their exact definitions, then call the input, window, script and info tools.
// Usage: node mcp-desktop.mjs MOVLARK_BINARY EXIT_STATUS_FILE
// Exits 0 when every check holds; otherwise prints what failed and exits 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { existsSync, readFileSync } from "node:fs";
import { endServer, serverTransport } from "./server-transport.mjs";
import { checkToolList } from "./tool-definitions.mjs";

const [movlark, statusFile] = process.argv.slice(2);

function check(condition, message) {
    if (!condition) throw new Error(message);
}

const { transport, log: serverLog } = serverTransport(movlark, statusFile);

const client = new Client({ name: "movlark-desktop-test", version: "1.0.0" });
// A line on standard output that is not JSON-RPC reaches the client as an error.
const protocolErrors = [];
client.onerror = (error) => { protocolErrors.push(String(error)); };

async function call(name, args) {
    const result = await client.callTool({ name, arguments: args });
    check(result.content.length === 1 && result.content[0].type === "text", `${name}: ${JSON.stringify(result)}`);
    const text = result.content[0].text;
    let value = null;
    try { value = JSON.parse(text); } catch { /* an error text */ }
    return { isError: result.isError === true, text, value };
}

const success = '{\n  "success" : true\n}';

try {
    await client.connect(transport);

    const { tools } = await client.listTools();
    checkToolList(tools);

    for (const [name, args] of [
        ["move_cursor", { x: 10, y: 20 }],
        ["click", {}],
        ["key_press", { key: "f13" }],
        ["type_text", { text: "" }],
        ["scroll", { direction: "up", ticks: 0 }],
    ]) {
        const reply = await call(name, args);
        check(!reply.isError && reply.text === success, `${name}: ${reply.text}`);
    }
    const badKey = await call("key_press", {});
    check(badKey.isError && badKey.text === "'key' parameter is required (e.g. 'cmd+c', 'enter', 'shift+tab')",
        `key_press without a key: ${badKey.text}`);

    const windows = await call("list_windows", {});
    check(!windows.isError && Array.isArray(windows.value.windows), `list_windows: ${windows.text}`);
    const focus = await call("focus_app", { app: 5 });
    check(focus.isError && focus.text === "'app' parameter is required", `focus_app: ${focus.text}`);

    const valid = await call("validate_script", { script: "wait 1" });
    check(!valid.isError && valid.value.valid === true && valid.value.instruction_count === 1,
        `validate_script: ${valid.text}`);
    const missing = await call("validate_script", {});
    check(!missing.isError && missing.value.valid === false &&
        missing.value.error === "Either 'script' (inline source) or 'file' (path) is required",
        `validate_script without a script: ${missing.text}`);
    const noFile = await call("execute_script", { file: "/no/such/demo.mvlk" });
    check(noFile.isError && noFile.text === "File not found: /no/such/demo.mvlk", `execute_script: ${noFile.text}`);

    const settings = await call("list_settings", { ignored: true });
    check(settings.value.settings.length === 25 && settings.value.settings[0].default === "30",
        `list_settings: ${settings.text.slice(0, 200)}`);
    const commands = await call("list_commands", {});
    check(commands.value.commands.length === 37 && typeof commands.value.commands[0].command === "string",
        `list_commands: ${commands.text.slice(0, 200)}`);
    const permissions = await call("check_permissions", {});
    check(permissions.value.screen_recording === true &&
        (permissions.value.accessibility ? permissions.value.note === "All required permissions granted."
            : permissions.value.note.includes("Accessibility is missing")), `check_permissions: ${permissions.text}`);
    const status = await call("movlark_status", {});
    check(typeof status.value.cli_version === "string" && status.value.install_url === "https://movlark.com/install.sh",
        `movlark_status: ${status.text}`);

    await endServer(transport, statusFile);
    await client.close();
    check(protocolErrors.length === 0, `protocol errors: ${protocolErrors.join("; ")}`);
    check(existsSync(statusFile), "the server's exit status was not recorded");
    const exitStatus = readFileSync(statusFile, "utf8").trim();
    check(exitStatus === "0", `the server exited with status ${exitStatus}`);
    for (const line of serverLog.text.trim().split("\n"))
        check(line.startsWith("[Movlark MCP] "), `unexpected line on standard error: ${line}`);
    console.log(`ok: ${tools.length} tools listed, input, window, script and info tools called, server exited 0`);
} catch (error) {
    console.error(`FAILED: ${error.message}\nserver log:\n${serverLog.text}`);
    await client.close().catch(() => {});
    process.exit(1);
}
