// Drives `movlark mcp-server` with the official MCP TypeScript SDK client over stdio:
// connect (initialize + initialized), ping, list and read the resources, close.
// Usage: node mcp-client.mjs MOVLARK_BINARY EXIT_STATUS_FILE
// Exits 0 when every check holds; otherwise prints what failed and exits 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { existsSync, readFileSync } from "node:fs";
import { endServer, serverTransport } from "./server-transport.mjs";

const [movlark, statusFile] = process.argv.slice(2);

function check(condition, message) {
    if (!condition) throw new Error(message);
}

const { transport, log: serverLog } = serverTransport(movlark, statusFile);

const client = new Client({ name: "movlark-test", version: "1.0.0" });
try {
    await client.connect(transport);
    const info = client.getServerVersion();
    check(info?.name === "movlark" && info?.version === "1.0.0", `server info ${JSON.stringify(info)}`);
    check(client.getServerCapabilities()?.resources !== undefined, "no resources capability");

    await client.ping();

    const { resources } = await client.listResources();
    const uris = resources.map((r) => r.uri);
    check(resources.length === 9, `listed ${resources.length} resources: ${uris.join(", ")}`);
    for (const expected of ["movlark://docs/scripting-reference", "movlark://examples/{name}",
        "movlark://schema/settings", "movlark://status/permissions", "movlark://recordings", "gif://library",
        "gif://{path}", "script://library", "script://{name}"]) {
        check(uris.includes(expected), `missing resource ${expected}`);
    }

    const reads = {
        "movlark://docs/scripting-reference": (t) => Buffer.byteLength(t) === 3865,
        "movlark://examples/hello": (t) => Buffer.byteLength(t) === 305,
        "movlark://schema/settings": (t) => JSON.parse(t).settings.length === 21,
        "movlark://status/permissions": (t) => typeof JSON.parse(t).screen_recording === "boolean",
        "movlark://recordings": (t) => JSON.parse(t).recordings.length === 0,
        "gif://library": (t) => Array.isArray(JSON.parse(t).gifs),
        "script://library": (t) => JSON.parse(t).scripts.some((s) => s.name === "demo"),
        "script://demo": (t) => t === "wait 1",
    };
    for (const [uri, valid] of Object.entries(reads)) {
        const { contents } = await client.readResource({ uri });
        check(contents.length === 1 && contents[0].uri === uri && contents[0].mimeType === "text/plain",
            `read ${uri}: ${JSON.stringify(contents)}`);
        check(valid(contents[0].text), `unexpected text of ${uri}: ${contents[0].text.slice(0, 200)}`);
    }

    let failure;
    try {
        await client.readResource({ uri: "gif:///no/such.gif" });
    } catch (error) {
        failure = error;
    }
    check(failure?.code === -32603 && /No saved GIF with path: \/no\/such\.gif/.test(failure.message),
        `reading a missing library item: ${failure}`);

    await endServer(transport, statusFile);
    await client.close();
    check(existsSync(statusFile), "the server's exit status was not recorded");
    const status = readFileSync(statusFile, "utf8").trim();
    check(status === "0", `the server exited with status ${status}`);
    const lines = serverLog.text.trim().split("\n");
    check(lines[0] === "[Movlark MCP] Server starting (movlark v1.0.0)" &&
        lines.includes("[Movlark MCP] Client initialized") &&
        lines[lines.length - 1] === "[Movlark MCP] EOF on stdin, shutting down",
        `server log:\n${serverLog.text}`);
    console.log(`ok: ${resources.length} resources listed, ${Object.keys(reads).length} read, server exited 0`);
} catch (error) {
    console.error(`FAILED: ${error.message}\nserver log:\n${serverLog.text}`);
    await client.close().catch(() => {});
    process.exit(1);
}
