// Connects the official MCP TypeScript SDK client to `kestrom --mcp` over stdio, on a
// throw-away home holding one Codex cache, and calls each of the five tools.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.env.KESTROM_BIN ?? path.join(here, "../../build/kestrom"));

const root = fs.mkdtempSync(path.join(os.tmpdir(), "kestrommcp"));
const home = path.join(root, "home");
const bin = path.join(root, "bin");
const cache = path.join(home, ".codex", "cache");
const notifyLog = path.join(root, "notify.log");
const blob = "x".repeat(8192);

function setUpHome() {
    fs.mkdirSync(cache, { recursive: true });
    fs.writeFileSync(path.join(cache, "blob"), blob);
    fs.mkdirSync(bin, { recursive: true });
    // A notify-send that logs its arguments and chatters on its standard output.
    const script = `#!/bin/sh\necho 'not a reply'\nprintf '%s|%s\\n' "$1" "$2" >> '${notifyLog}'\n`;
    fs.writeFileSync(path.join(bin, "notify-send"), script, { mode: 0o755 });
}

function fixtureEnv() {
    return {
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, ".config"),
        XDG_DATA_HOME: path.join(home, ".local", "share"),
        XDG_CACHE_HOME: path.join(home, ".cache"),
        XDG_STATE_HOME: path.join(home, ".local", "state"),
        PATH: `${bin}:${process.env.PATH ?? "/usr/bin:/bin"}`,
        GIT_CONFIG_NOSYSTEM: "1",
        GIT_CONFIG_GLOBAL: "/dev/null",
        LANG: "C.UTF-8",
    };
}

// The tool's JSON answer; fails when the call came back as a tool error.
async function callJson(client, name, args = {}) {
    const result = await client.callTool({ name, arguments: args });
    assert.notEqual(result.isError, true, `${name}: ${result.content?.[0]?.text}`);
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    return JSON.parse(result.content[0].text);
}

describe("kestrom --mcp with the SDK client", () => {
    let client;
    let proposalId;

    before(async () => {
        setUpHome();
        client = new Client({ name: "kestrom-test", version: "1.0.0" });
        const transport = new StdioClientTransport({
            command: binary,
            args: ["--mcp"],
            env: fixtureEnv(),
            stderr: "pipe",
        });
        await client.connect(transport);
    });

    after(async () => {
        await client?.close();
        fs.rmSync(root, { recursive: true, force: true });
    });

    it("identifies the server", () => {
        assert.deepEqual(client.getServerVersion(), { name: "kestrom", version: "0.2.8" });
    });

    it("lists the five tools in order", async () => {
        const { tools } = await client.listTools();
        assert.deepEqual(
            tools.map((t) => t.name),
            [
                "kestrom_summary",
                "kestrom_list_items",
                "kestrom_inspect_item",
                "kestrom_propose_cleanup",
                "kestrom_execute_cleanup",
            ],
        );
        const execute = tools[4];
        assert.deepEqual(execute.inputSchema.required, ["proposal_id", "user_confirmed"]);
    });

    it("summarises the fixture's one cache", async () => {
        const summary = await callJson(client, "kestrom_summary");
        assert.equal(summary.totalItemsCount, 1);
        assert.equal(summary.safeReclaimableBytes, blob.length);
        assert.equal(summary.totalSavedBytes, 0);
        assert.equal(summary.topItems[0].path, cache);
    });

    it("lists items filtered by source", async () => {
        const codex = await callJson(client, "kestrom_list_items", { app: "Codex / ChatGPT" });
        assert.equal(codex.count, 1);
        assert.equal(codex.items[0].path, cache);
        assert.equal(codex.items[0].riskLevel, "safe_zero_loss");
        const claude = await callJson(client, "kestrom_list_items", { app: "claude", limit: 5 });
        assert.deepEqual(claude, { count: 0, items: [] });
    });

    it("inspects the cache folder and refuses a call without a path", async () => {
        const inspected = await callJson(client, "kestrom_inspect_item", { path: cache });
        assert.equal(inspected.totalFiles, 1);
        const refused = await client.callTool({ name: "kestrom_inspect_item", arguments: {} });
        assert.equal(refused.isError, true);
        assert.equal(refused.content[0].text, "Missing required argument: path");
    });

    it("proposes the cache without deleting it", async () => {
        const proposal = await callJson(client, "kestrom_propose_cleanup", { preset: "express" });
        assert.equal(proposal.action, "delete");
        assert.deepEqual(proposal.itemIds, [`cache::${cache}`]);
        assert.equal(proposal.totalBytes, blob.length);
        assert.ok(fs.existsSync(path.join(cache, "blob")));
        proposalId = proposal.proposalId;
    });

    it("executes only when confirmed, into the trash", async () => {
        const refused = await client.callTool({
            name: "kestrom_execute_cleanup",
            arguments: { proposal_id: proposalId, user_confirmed: "true" },
        });
        assert.equal(refused.isError, true);
        assert.match(refused.content[0].text, /^Permission required/);
        assert.ok(fs.existsSync(cache));

        const run = await callJson(client, "kestrom_execute_cleanup", {
            proposal_id: proposalId,
            user_confirmed: true,
            mode: "recycle_bin",
        });
        assert.equal(run.action, "delete");
        assert.equal(run.result.succeeded, 1);
        assert.equal(run.result.failed, 0);
        assert.equal(run.result.totalFreedBytes, blob.length);
        assert.ok(!fs.existsSync(cache));
        const trashed = path.join(home, ".local", "share", "Trash", "files", "cache", "blob");
        assert.equal(fs.readFileSync(trashed, "utf8"), blob);

        // The notification is raised in the background; the fake's ">>" creates the log before
        // its line is written, so wait for the whole line, not for the file.
        const expected = "Kestrom — Agent Cleanup|Cleaned 1 item(s) (0.0 MB freed)\n";
        const readLog = () => (fs.existsSync(notifyLog) ? fs.readFileSync(notifyLog, "utf8") : "");
        for (let i = 0; i < 100 && readLog() !== expected; i++) await sleep(50);
        assert.equal(readLog(), expected);

        const summary = await callJson(client, "kestrom_summary");
        assert.equal(summary.totalSavedBytes, blob.length);
    });
});
