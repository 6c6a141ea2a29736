// The stdio transport both SDK checks start the server through.
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { existsSync, readFileSync } from "node:fs";

// The SDK passes only HOME, LOGNAME, PATH, SHELL, TERM and USER on; the server also needs these.
function serverEnvironment() {
    const env = {};
    for (const [key, value] of Object.entries(process.env)) {
        if (key === "DISPLAY" || key === "TMPDIR" || key.startsWith("MOVLARK_") || key.startsWith("XDG_") ||
            key.endsWith("SAN_OPTIONS")) {
            env[key] = value;
        }
    }
    return env;
}

// `movlark mcp-server` behind a shell that records its exit status in `statusFile` (the SDK does
// not report it); the server's standard error is collected into `log.text`.
export function serverTransport(movlark, statusFile) {
    const transport = new StdioClientTransport({
        command: "/bin/sh",
        args: ["-c", '"$0" mcp-server; echo $? > "$1"', movlark, statusFile],
        env: serverEnvironment(),
        stderr: "pipe",
    });
    const log = { text: "" };
    transport.stderr.on("data", (chunk) => { log.text += chunk; });
    return { transport, log };
}

// Ends the server's input and waits (up to `timeoutMs`) for its exit status to be recorded.
// The SDK's own close() gives a server two seconds before it signals the shell around it, which
// then records nothing; a loaded machine, or a sanitizer build's checks at exit, can take longer.
export async function endServer(transport, statusFile, timeoutMs = 60000) {
    // The transport keeps its child process to itself; ending its input is the normal way for
    // a stdio server to be told to stop.
    transport._process?.stdin?.end();
    const deadline = Date.now() + timeoutMs;
    // The shell creates the file, then writes the status and its line end.
    const recorded = () => existsSync(statusFile) && readFileSync(statusFile, "utf8").endsWith("\n");
    while (!recorded() && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}
