// Drives `movlark mcp-server` on an X display with the official MCP TypeScript SDK client the way
// a careless or hostile caller would: an argument that would scroll for years, a call that types
// for minutes while the client pings and then gives up on it, and a 10 MB argument.
// Usage: node mcp-hostile.mjs MOVLARK_BINARY EXIT_STATUS_FILE
// Exits 0 when every check holds; otherwise prints what failed and exits 1. The times it prints
// are what it saw; the limits it checks are generous, only there to catch a server that hangs.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { existsSync, readFileSync } from "node:fs";
import { endServer, serverTransport } from "./server-transport.mjs";

const [movlark, statusFile] = process.argv.slice(2);

function check(condition, message) {
    if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function timed(work) {
    const begun = Date.now();
    const value = await work();
    return { value, ms: Date.now() - begun };
}

const { transport, log: serverLog } = serverTransport(movlark, statusFile);
const client = new Client({ name: "movlark-hostile-test", version: "1.0.0" });
const protocolErrors = [];
client.onerror = (error) => { protocolErrors.push(String(error)); };
let largestMessageBytes = 0;

try {
    await client.connect(transport);
    // The size of the largest message the server writes, as the client receives it.
    const onmessage = transport.onmessage;
    transport.onmessage = (message) => {
        largestMessageBytes = Math.max(largestMessageBytes, Buffer.byteLength(JSON.stringify(message)));
        onmessage(message);
    };

    // Years of scrolling are refused before anything is posted.
    const scroll = await client.callTool({ name: "scroll", arguments: { direction: "down", ticks: 1000000000 } });
    check(scroll.isError === true && scroll.content[0].text === "ticks must be at most 1000 (got 1000000000)",
        `scroll: ${JSON.stringify(scroll)}`);

    // Bounded but long work (50 characters at the longest allowed pause, about 500 s): the server
    // still answers a ping, and the client's cancellation ends the call.
    const abort = new AbortController();
    const typing = client.callTool({ name: "type_text", arguments: { text: "x".repeat(50), delay: 10 } },
        undefined, { signal: abort.signal, timeout: 600000 });
    let typingOutcome = "pending";
    typing.then(() => { typingOutcome = "resolved"; }, (error) => { typingOutcome = `rejected: ${error}`; });
    await sleep(1000);
    check(typingOutcome === "pending", `type_text ended early: ${typingOutcome}`);
    const ping = await timed(() => client.ping());
    check(ping.ms < 5000, `ping took ${ping.ms} ms while a tool ran`);
    abort.abort("test gives up");
    await sleep(100);
    check(typingOutcome.startsWith("rejected"), `type_text after the abort: ${typingOutcome}`);
    // The call has really stopped: the next tool call is answered at once, not after the typing.
    const next = await timed(() => client.callTool({ name: "scroll", arguments: { direction: "up", ticks: 0 } }));
    check(next.value.isError !== true, `scroll after the cancellation: ${JSON.stringify(next.value)}`);
    check(next.ms < 10000, `the call after the cancellation took ${next.ms} ms`);
    check(/\[Movlark MCP\] Request \d+ cancelled/.test(serverLog.text), `server log:\n${serverLog.text}`);

    // A 10 MB argument comes back as a short error, and the session goes on.
    largestMessageBytes = 0;
    const huge = await timed(() => client.callTool({ name: "scroll", arguments: { direction: "w".repeat(10000000) } }));
    check(huge.value.isError === true && huge.value.content[0].text.startsWith("Invalid direction 'www"),
        `10 MB argument: ${JSON.stringify(huge.value).slice(0, 300)}`);
    check(largestMessageBytes > 0 && largestMessageBytes < 64 * 1024,
        `the reply to a 10 MB argument was ${largestMessageBytes} bytes`);
    check(huge.ms < 30000, `the 10 MB argument took ${huge.ms} ms`);
    const after = await timed(() => client.ping());
    check(protocolErrors.length === 0, `protocol errors: ${protocolErrors.join("; ")}`);

    await endServer(transport, statusFile);
    await client.close();
    check(existsSync(statusFile), "the server's exit status was not recorded");
    const status = readFileSync(statusFile, "utf8").trim();
    check(status === "0", `the server exited with status ${status}`);
    console.log(`ok: ping during a tool ${ping.ms} ms, call after cancelling ${next.ms} ms, ` +
        `10 MB argument ${huge.ms} ms (reply ${largestMessageBytes} bytes), ping after ${after.ms} ms, server exited 0`);
} catch (error) {
    console.error(`FAILED: ${error.message}\nserver log:\n${serverLog.text}`);
    await client.close().catch(() => {});
    process.exit(1);
}
