// One report that covers every category, risk level, lock state and badge.
const GB = 1024 ** 3;
const MB = 1024 ** 2;

function item(fields) {
  return {
    id: `${fields.app}::${fields.path}`,
    appLabel: LABELS[fields.app],
    sessionState: 'inactive_session',
    lastModifiedEpoch: 1_700_000_000,
    ageHours: 48,
    sessionId: null,
    sessionNote: 'note',
    parentRepo: null,
    branch: null,
    isDirty: null,
    isMerged: null,
    unpushedCommits: null,
    githubRepo: null,
    prNumber: null,
    prState: null,
    prTitle: null,
    prUrl: null,
    heavyArtifactsBytes: 0,
    isPinned: false,
    isPermanentBranch: false,
    safeToAutoSelect: false,
    activeReason: null,
    ...fields,
  };
}

const LABELS = {
  claude: 'Claude',
  cursor: 'Cursor',
  antigravity: 'Antigravity',
  codex_chat_gpt: 'Codex / ChatGPT',
  hermes: 'Hermes',
  git_workspace: 'Git / Workspace',
};

export const ITEMS = [
  item({ app: 'claude', category: 'cache', name: 'claude-cache', path: '/h/.claude/cache', sessionState: 'safe_cache', riskLevel: 'safe_zero_loss', impactCode: 'cache_regenerable', sizeBytes: 3 * GB, ageHours: 300, safeToAutoSelect: true }),
  item({ app: 'cursor', category: 'session_data', name: 'cursor-workspace', path: '/h/.cursor/ws', riskLevel: 'safe_zero_loss', impactCode: 'app_running_lock', sizeBytes: 900 * MB }),
  item({ app: 'git_workspace', category: 'worktree', name: 'wt-merged', path: '/h/code/app/wt-merged', riskLevel: 'safe_zero_loss', impactCode: 'pr_merged_clean', sizeBytes: 800 * MB, branch: 'feat/login', isDirty: false, isMerged: true, githubRepo: 'acme/app', prNumber: 12, prState: 'MERGED', prTitle: 'Login page', prUrl: 'https://github.com/acme/app/pull/12', heavyArtifactsBytes: 500 * MB, safeToAutoSelect: true }),
  item({ app: 'codex_chat_gpt', category: 'worktree', name: 'wt-dirty', path: '/h/code/app/wt-dirty', sessionState: 'needs_review', riskLevel: 'caution_backup', impactCode: 'dirty_worktree', sizeBytes: 700 * MB, branch: 'fix/crash', isDirty: true, unpushedCommits: 2, prNumber: 42, prState: 'open', prUrl: 'https://github.com/acme/app/pull/42', heavyArtifactsBytes: 200 * MB }),
  item({ app: 'antigravity', category: 'session_data', name: 'brain-old', path: '/h/.gemini/antigravity/brain/b1', riskLevel: 'history_old', impactCode: 'orphaned_brain', sizeBytes: 600 * MB, ageHours: 200, safeToAutoSelect: true }),
  item({ app: 'codex_chat_gpt', category: 'archived_history', name: 'history.jsonl.zst', path: '/h/.codex/archived/h1', riskLevel: 'history_old', impactCode: 'archived_history', sizeBytes: 500 * MB, ageHours: 800 }),
  item({ app: 'hermes', category: 'cache', name: 'hermes-backup', path: '/h/.hermes/backup', sessionState: 'needs_review', riskLevel: 'caution_backup', impactCode: 'hermes_backup', sizeBytes: 400 * MB }),
  item({ app: 'git_workspace', category: 'worktree', name: 'main-checkout', path: '/h/code/app', sessionState: 'protected', riskLevel: 'protected_active', impactCode: 'permanent_branch', sizeBytes: 300 * MB, branch: 'main', isPermanentBranch: true }),
  item({ app: 'claude', category: 'session_data', name: 'claude-live', path: '/h/.claude/projects/live', sessionState: 'active', riskLevel: 'protected_active', impactCode: 'active_session', sizeBytes: 250 * MB, activeReason: 'Claude is running here', safeToAutoSelect: true }),
  item({ app: 'git_workspace', category: 'worktree', name: 'wt-pinned', path: '/h/code/app/wt-pinned', sessionState: 'protected', riskLevel: 'protected_active', impactCode: 'pinned', sizeBytes: 200 * MB, isPinned: true, heavyArtifactsBytes: 100 * MB }),
  item({ app: 'git_workspace', category: 'orphaned_git_meta', name: 'gone-wt', path: '/h/code/app/.git/worktrees/gone', sessionState: 'orphaned', riskLevel: 'safe_zero_loss', impactCode: 'git_meta_orphan', sizeBytes: 1024, safeToAutoSelect: true }),
  item({ app: 'git_workspace', category: 'worktree', name: 'price-$&-$$', path: "/h/code/app/$'x", riskLevel: 'history_old', impactCode: 'branch_merged_local', sizeBytes: 100 * MB, ageHours: 20, isMerged: true, heavyArtifactsBytes: 50 * MB }),
];

export function makeReport(overrides = {}) {
  return {
    scannedAtEpoch: Math.floor(Date.now() / 1000) - 5 * 60,
    durationMs: 1234,
    apps: Object.entries(LABELS).map(([app, label], i) => ({
      app,
      label,
      detectedPaths: [`/h/.${app}`],
      processRunning: i === 0,
      activeSessionsCount: i === 0 ? 1 : 0,
      totalItems: i === 0 ? 1 : 2,
      reclaimableBytes: (i + 1) * 100 * MB,
    })),
    activeSessions: [
      { app: 'claude', appLabel: 'Claude', sessionId: 'abc123', pid: 4242, cwd: '/h/code/app', name: 'live session', status: 'running', isRunning: true },
      { app: 'codex_chat_gpt', appLabel: 'Codex / ChatGPT', sessionId: 'old777', pid: null, cwd: null, name: null, status: 'idle', isRunning: false },
    ],
    items: ITEMS.map((i) => ({ ...i })),
    totalReclaimableBytes: 8 * GB,
    safeReclaimableBytes: 5 * GB,
    dietReclaimableBytes: 750 * MB,
    ghAvailable: true,
    ghUser: 'octo',
    ...overrides,
  };
}

export function makeSettings(overrides = {}) {
  return {
    workspaceRoots: ['/h/code'],
    pinnedPaths: ['/h/code/app/wt-pinned'],
    scanIntervalMinutes: 15,
    staleHoursThreshold: 24,
    useRecycleBin: true,
    launchOnStartup: false,
    startMinimizedToTray: false,
    githubIntegrationEnabled: true,
    alertThresholdGb: 3.0,
    autoCleanSafeCaches: false,
    autoCleanCacheDays: 7,
    language: 'en',
    totalSavedBytes: 0,
    totalFreedDiskBytes: 2 * GB,
    totalTrashedBytes: 5 * MB,
    legacyMigrated: true,
    ...overrides,
  };
}
