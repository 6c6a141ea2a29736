// All 26 tools exactly as an assistant sees them in "tools/list": name, description and input
// schema. Both SDK checks compare the server's list with this one.
import { isDeepStrictEqual } from "node:util";

const typed = (type, description) => ({ type, description });
const number = { type: "number" };
const rect = { x: number, y: number, w: number, h: number };
const schema = (properties, required) => (required ? { type: "object", properties, required }
    : { type: "object", properties });
const appDescription = "Application name. Resolves to the first matching window; when several match, check " +
    "`target`/`other_matches` in the response or pass `window_id` to disambiguate.";
const sessionSchema = (description) => schema({ session_id: typed("string", description) }, ["session_id"]);
const paletteDescription = "Color palette: auto, global, perFrame (default: auto)";
const frameDiffingDescription = "Skip encoding unchanged pixels between frames to reduce file size (default: false)";
const formatDescription = "Output format: gif, webp, apng, or mp4 (default: gif)";
const scriptSource = {
    script: typed("string", "Inline .mvlk script source code"),
    file: typed("string", "Path to a .mvlk script file"),
};
const noArguments = { type: "object", properties: {} };

export const expectedTools = {
    execute_script: {
        description: "Execute a .mvlk script to generate a GIF demo. Provide either inline script source or a " +
            "file path.",
        inputSchema: schema({
            ...scriptSource,
            preview: typed("boolean", "Render a quick low-res preview (10fps, 400px)"),
        }),
    },
    validate_script: {
        description: "Validate a .mvlk script without executing it. Returns syntax errors and warnings.",
        inputSchema: schema(scriptSource),
    },
    list_windows: {
        description: "List all capturable windows on screen. Optionally filter by application name.",
        inputSchema: schema({ app: typed("string", "Filter by application name (case-insensitive substring match)") }),
    },
    open_app: {
        description: "Open an application and return the new window ID. Creates a new window even if the app is " +
            "already running.",
        inputSchema: schema({ app: typed("string", "Application name (e.g. 'Terminal', 'Files', 'gedit')") },
            ["app"]),
    },
    focus_app: {
        description: "Bring an application to the front.",
        inputSchema: schema({ app: typed("string", "Application name") }, ["app"]),
    },
    start_recording: {
        description: "Start recording a window. Returns a session ID plus a `target` object naming the resolved " +
            "window (window_id, title, app, frame) and `other_matches` (how many other windows matched an `app` " +
            "request) so you can confirm the right window was selected.",
        inputSchema: schema({
            window_id: typed("integer", "Window ID from list_windows"),
            app: typed("string", appDescription),
            crop: { type: "object", description: "Sub-region to capture, relative to window content area",
                properties: rect },
            fps: typed("integer", "Frame rate (default: 30)"),
            show_cursor: typed("boolean", "Include cursor (default: true)"),
            duration: typed("number", "Auto-stop after N seconds"),
        }),
    },
    record_region: {
        description: "Record a screen region by coordinates. Returns a session ID.",
        inputSchema: schema({
            x: typed("integer", "X coordinate of region origin"),
            y: typed("integer", "Y coordinate of region origin"),
            width: typed("integer", "Region width in points"),
            height: typed("integer", "Region height in points"),
            fps: typed("integer", "Frame rate (default: 30)"),
            show_cursor: typed("boolean", "Include cursor (default: true)"),
            duration: typed("number", "Auto-stop after N seconds"),
        }, ["x", "y", "width", "height"]),
    },
    stop_recording: {
        description: "Stop an active recording session. Frames are preserved for render_gif.",
        inputSchema: sessionSchema("Recording session ID from start_recording or record_region"),
    },
    pause_recording: {
        description: "Pause an active recording session. Note: capture stream continues running (only a " +
            "pending auto-stop is cancelled; frames keep being recorded). For true pause, use stop_recording + " +
            "start_recording.",
        inputSchema: sessionSchema("Recording session ID"),
    },
    resume_recording: {
        description: "Resume a paused recording session.",
        inputSchema: sessionSchema("Recording session ID"),
    },
    record_simulator: {
        description: "Record the iOS Simulator's device framebuffer at native resolution - the only way to " +
            "produce an App Store-legal iOS asset. Captures no audio.",
        inputSchema: schema({
            device: typed("string", "Device UDID or name (default: the only booted simulator)"),
            duration: typed("number", "Seconds to record (default: 5)"),
            size: typed("string", "Exact output size as WxH, e.g. 1320x2868"),
            fit: typed("string", "contain (pad, default), cover (crop), or stretch"),
        }),
    },
    capture_still: {
        description: "Capture a single still image of a simulator, window, app, or screen region. For window/app " +
            "captures the response echoes a `target` (window_id, title, app, frame) and `other_matches` so you " +
            "can confirm which window was captured.",
        inputSchema: schema({
            simulator: typed("string", "Device UDID or name; pass true for the only booted simulator"),
            window_id: typed("integer", "Window ID from list_windows"),
            app: typed("string", appDescription),
            region: { type: "object", properties: rect },
            size: typed("string", "Exact output size as WxH"),
            fit: typed("string", "contain (default), cover, or stretch"),
            format: typed("string", "png (default) or jpeg"),
            output: typed("string", "Output file path"),
        }, ["output"]),
    },
    type_text: {
        description: "Simulate typing text with human-like pacing. Optionally press Enter after.",
        inputSchema: schema({
            text: typed("string", "Text to type"),
            enter: typed("boolean", "Press Enter after typing (default: false)"),
            delay: typed("number", "Per-character delay in seconds (default: 0.05)"),
        }, ["text"]),
    },
    click: {
        description: "Click at screen coordinates. If x/y omitted, clicks at current cursor position.",
        inputSchema: schema({
            x: typed("number", "X screen coordinate"),
            y: typed("number", "Y screen coordinate"),
            right: typed("boolean", "Right-click (default: false)"),
        }),
    },
    move_cursor: {
        description: "Move cursor to a screen position. Optionally animate with smooth movement.",
        inputSchema: schema({
            x: typed("number", "Target X coordinate"),
            y: typed("number", "Target Y coordinate"),
            duration: typed("number", "Smooth move duration in seconds (0 = instant)"),
        }, ["x", "y"]),
    },
    key_press: {
        description: "Press a key with optional modifiers. Use '+' to combine: 'cmd+c', 'shift+tab', " +
            "'ctrl+alt+delete'. Modifiers: ctrl (on Linux 'cmd' and 'command' also press Ctrl), shift, " +
            "alt (or 'option'), super (or 'meta', 'win').",
        inputSchema: schema({ key: typed("string", "Key spec (e.g. 'enter', 'cmd+c', 'shift+tab', 'f5')") }, ["key"]),
    },
    scroll: {
        description: "Scroll in a direction at the current cursor position.",
        inputSchema: schema({
            direction: typed("string", "Scroll direction: up, down, left, right"),
            ticks: typed("integer", "Number of scroll ticks (default: 3)"),
        }, ["direction"]),
    },
    render_gif: {
        description: "Render a completed recording session to a GIF file with optional transforms (cursor " +
            "smoothing, click indicators, etc.). The capture is retained afterwards so you can re-render it at " +
            "different settings; free it with release:true or discard_recording, or let it be evicted once newer " +
            "captures exceed the retention cap.",
        inputSchema: schema({
            session_id: typed("string", "Session ID from stop_recording"),
            output: typed("string", "Output file path (default: recording-{id}.gif)"),
            max_width: typed("integer", "Maximum GIF width in pixels (default: 800)"),
            loop_count: typed("integer", "Loop count (0=infinite, default: 0)"),
            palette_strategy: typed("string", paletteDescription),
            frame_diffing: typed("boolean", frameDiffingDescription),
            format: typed("string", formatDescription),
            release: typed("boolean", "Free the capture's frames after this render instead of retaining it for " +
                "re-rendering (default: false)"),
            transforms: {
                type: "object",
                description: "Frame transforms to apply",
                properties: {
                    cursor_smoothing: { type: "boolean" },
                    click_indicators: { type: "boolean" },
                    keystroke_badges: { type: "boolean" },
                    type_smoothing: { type: "boolean" },
                    include_title_bar: typed("boolean", "Keep the real title bar (default: true); set false to crop it"),
                    faux_title_bar: typed("boolean",
                        "Paint a clean synthetic title bar over the window (default: false)"),
                    faux_title_bar_title: typed("string", "Title text for faux_title_bar"),
                    idle_strategy: typed("string", "cut, ramp, or fade"),
                    idle_threshold: typed("number", "Seconds before idle handling (default: 2.0)"),
                    deduplicate_frames: typed("boolean", "Merge consecutive near-identical frames to shrink the " +
                        "file, preserving duration (default: false — every frame is kept)"),
                },
            },
        }, ["session_id"]),
    },
    process_gif: {
        description: "Post-process an existing GIF file (resize, speed adjustment, idle handling).",
        inputSchema: schema({
            input: typed("string", "Input GIF file path"),
            output: typed("string", "Output path (default: overwrite input)"),
            max_width: typed("integer", "Resize to max width"),
            speed: typed("number", "Speed multiplier (1.5 = 50% faster, 0.5 = 50% slower)"),
            idle_strategy: typed("string", "Idle handling: cut, ramp, fade"),
            idle_threshold: typed("number", "Idle threshold in seconds (default: 2.0)"),
            palette_strategy: typed("string", paletteDescription),
            frame_diffing: typed("boolean", frameDiffingDescription),
            deduplicate_frames: typed("boolean", "Merge consecutive near-identical frames to shrink the file, " +
                "preserving duration (default: false)"),
            format: typed("string", formatDescription),
        }, ["input"]),
    },
    discard_recording: {
        description: "Release a completed recording's frames to free memory when you are done rendering it. " +
            "Idempotent: discarding an already-released capture succeeds.",
        inputSchema: sessionSchema("Session ID of the completed recording to discard"),
    },
    list_settings: {
        description: "List all available .mvlk script settings with their types, defaults, and descriptions.",
        inputSchema: noArguments,
    },
    list_commands: {
        description: "List all available .mvlk script commands with syntax descriptions.",
        inputSchema: noArguments,
    },
    check_permissions: {
        description: "Check current Screen Recording and Accessibility permission status.",
        inputSchema: noArguments,
    },
    movlark_status: {
        description: "Diagnostic snapshot of the Movlark MCP server: the movlark CLI version, whether the Movlark " +
            "desktop app is installed, Screen Recording and Accessibility permission status, and the install " +
            "URL. Always succeeds — call this first if anything seems off.",
        inputSchema: noArguments,
    },
    list_elements: {
        description: "List targetable elements of a Chrome page (pass 'url') or a running app window (pass 'app'). " +
            "Returns roles, visible text, paste-ready target selectors, and screen rects so you can discover " +
            "what's clickable without a human describing the UI.",
        inputSchema: schema({
            url: typed("string", "Chrome page URL to inspect (CDP)"),
            app: typed("string", "Running app name to inspect (Accessibility)"),
            limit: typed("integer", "Max elements to return (default 100, max 500)"),
        }),
    },
    resolve_target: {
        description: "Verify an element target exists and return its on-screen rect (verify-before-act). Pass " +
            "'target' (e.g. \"text:Save\", \"css:#submit\", \"role:AXButton/OK\") plus 'url' (Chrome) or 'app' " +
            "(running app).",
        inputSchema: schema({
            target: typed("string", "Element target: text:/css:/role: grammar"),
            url: typed("string", "Chrome page URL (CDP)"),
            app: typed("string", "Running app name (Accessibility)"),
        }, ["target"]),
    },
};

// Throws unless `tools` (the "tools/list" result) holds exactly the 26 tools above.
export function checkToolList(tools) {
    const names = tools.map((t) => t.name).sort();
    const wanted = Object.keys(expectedTools).sort();
    if (!isDeepStrictEqual(names, wanted)) throw new Error(`tools listed: ${names.join(", ")}`);
    for (const tool of tools) {
        const expected = expectedTools[tool.name];
        if (tool.description !== expected.description)
            throw new Error(`description of ${tool.name}: ${tool.description}`);
        if (!isDeepStrictEqual(tool.inputSchema, expected.inputSchema))
            throw new Error(`schema of ${tool.name}: ${JSON.stringify(tool.inputSchema)}`);
    }
}
