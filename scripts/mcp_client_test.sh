#!/usr/bin/env bash
# Checks kestrom --mcp against the official MCP TypeScript SDK client.
#   scripts/mcp_client_test.sh [path/to/kestrom]    (default: build/kestrom, built beforehand)
# Needs node (18 or later) and npm; installs the pinned client from the lockfile.
set -euo pipefail

cd "$(dirname "$0")/.."
binary="$(realpath "${1:-build/kestrom}")"
if [ ! -x "$binary" ]; then
  echo "mcp_client_test: no kestrom binary at $binary" >&2
  exit 1
fi

npm ci --prefix tests/mcp_client --no-audit --no-fund --loglevel=error
cd tests/mcp_client
KESTROM_BIN="$binary" node --test mcp_client.test.mjs
