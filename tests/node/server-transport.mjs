// The stdio transport both SDK checks start the server through.
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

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
