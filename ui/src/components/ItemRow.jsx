import { memo } from 'react';
import { ExternalLink, FolderOpen, GitMerge, GitPullRequest, Pin, PinOff, Scissors, TriangleAlert } from '../icons.js';
import { formatAge, formatBytes, impactText } from '../format.js';
import { isLocked } from '../items.js';
import { AppBadge, RiskBadge } from './Badges.jsx';

const NAV_KEYS = ['ArrowDown', 'ArrowUp', 'Home', 'End'];

function PullRequestBadge({ item, tabIndex, onOpen }) {
  const state = item.prState ? String(item.prState).toUpperCase() : '';
  const style = state === 'MERGED' ? 'badge-pr-merged' : state === 'OPEN' ? 'badge-pr-open' : 'badge-pr-closed';
  const Icon = state === 'MERGED' ? GitMerge : GitPullRequest;
  return (
    <button
      type="button"
      className={`badge ${style}`}
      tabIndex={tabIndex}
      title={item.prTitle || 'GitHub PR'}
      onClick={(e) => {
        e.stopPropagation();
        onOpen(item.prUrl);
      }}
    >
      <Icon size={11} />
      {`PR #${item.prNumber}${state ? ` ${state}` : ''}`}
      <ExternalLink size={10} />
    </button>
  );
}

// Memoised: a row renders again only when its own item, state or position changes.
export const ItemRow = memo(function ItemRow({
  t,
  item,
  index,
  count,
  focused,
  ringed,
  selected,
  inspected,
  rowRefs,
  onFocusIndex,
  onMoveFocus,
  onRingOff,
  onToggleSelect,
  onOpenDrawer,
  onTogglePin,
  onOpenFolder,
  onOpenPullRequest,
}) {
  const locked = isLocked(item);
  const tabIndex = focused ? 0 : -1;
  const impact = impactText(t, item);
  const note = impact + (item.activeReason ? ` · ${item.activeReason}` : '');

  const onKeyDown = (event) => {
    // With Ctrl, Alt or Meta a key is not the row's: Ctrl/Cmd+Enter belongs to the page.
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (NAV_KEYS.includes(event.key)) {
      event.preventDefault();
      const target =
        event.key === 'ArrowDown'
          ? Math.min(index + 1, count - 1)
          : event.key === 'ArrowUp'
            ? Math.max(index - 1, 0)
            : event.key === 'Home'
              ? 0
              : count - 1;
      onMoveFocus(target);
      return;
    }
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      onOpenDrawer(item);
    } else if (event.key === ' ' || event.key === 'x' || event.key === 'X') {
      event.preventDefault();
      onToggleSelect(item);
    }
  };

  const classes = ['item-row'];
  if (selected) classes.push('selected');
  if (locked) classes.push('active-session');
  if (inspected) classes.push('inspected');
  if (ringed) classes.push('key-focus');

  return (
    <div
      ref={(el) => {
        rowRefs.current[index] = el;
      }}
      className={classes.join(' ')}
      role="option"
      aria-selected={selected}
      aria-label={item.name}
      aria-setsize={count}
      aria-posinset={index + 1}
      tabIndex={tabIndex}
      onFocus={(e) => e.target === e.currentTarget && onFocusIndex(index)}
      onBlur={(e) => e.target === e.currentTarget && onRingOff(index)}
      onClick={() => {
        onFocusIndex(index);
        onOpenDrawer(item);
      }}
      onKeyDown={onKeyDown}
    >
      <input
        type="checkbox"
        className="checkbox"
        checked={selected}
        disabled={locked}
        tabIndex={tabIndex}
        aria-label={t.itemSelectAria(item.name)}
        onClick={(e) => e.stopPropagation()}
        onChange={() => onToggleSelect(item)}
      />
      <div className="item-info">
        <div className="item-header">
          <bdi className="item-name">{item.name}</bdi>
          <AppBadge item={item} />
          <RiskBadge t={t} level={item.riskLevel} />
          {item.isPermanentBranch && <span className="badge badge-risk-protected">{t.permanentBranchBadge}</span>}
          {item.branch != null && (
            <span className="badge badge-branch">
              <bdi>{item.branch}</bdi>
            </span>
          )}
          {item.prNumber != null && item.prUrl != null && (
            <PullRequestBadge item={item} tabIndex={tabIndex} onOpen={onOpenPullRequest} />
          )}
          {item.prNumber == null && item.isMerged === true && (
            <span className="badge badge-cache">
              <GitMerge size={11} /> {t.mergedLocal}
            </span>
          )}
          {item.unpushedCommits != null && item.unpushedCommits > 0 && (
            <span className="badge badge-dirty">{t.unpushedCommits(item.unpushedCommits)}</span>
          )}
          {item.isDirty === true && (
            <span className="badge badge-dirty">
              <TriangleAlert size={11} /> {t.dirtyBadge}
            </span>
          )}
          {item.heavyArtifactsBytes > 0 && (
            <span className="badge badge-diet">
              <Scissors size={11} /> {t.dietBadge(formatBytes(item.heavyArtifactsBytes))}
            </span>
          )}
        </div>
        <div className="item-submeta">
          <bdi className="item-path" title={item.path}>
            {item.path}
          </bdi>
          <span className="item-note" title={note}>
            {impact}
            {item.activeReason && (
              <>
                {' · '}
                <bdi>{item.activeReason}</bdi>
              </>
            )}
          </span>
        </div>
      </div>
      <div className="item-size-col">
        <div className="item-size">{formatBytes(item.sizeBytes)}</div>
        <div className="item-age">{formatAge(t, item.ageHours)}</div>
      </div>
      <div className="row-actions">
        <button
          type="button"
          className="btn btn-ghost btn-icon"
          tabIndex={tabIndex}
          title={item.isPinned ? t.unpinProtect : t.pinProtect}
          aria-label={item.isPinned ? t.unpinProtect : t.pinProtect}
          onClick={(e) => {
            e.stopPropagation();
            onTogglePin(item.path);
          }}
        >
          {item.isPinned ? <PinOff size={14} color="#7dd3fc" /> : <Pin size={14} />}
        </button>
        <button
          type="button"
          className="btn btn-ghost btn-icon"
          tabIndex={tabIndex}
          title={t.openFolder}
          aria-label={t.openFolder}
          onClick={(e) => {
            e.stopPropagation();
            onOpenFolder(item.path);
          }}
        >
          <FolderOpen size={14} />
        </button>
      </div>
    </div>
  );
});

export function LiveRow({ t, session, onOpenFolder }) {
  const label = session.name || session.sessionId;
  return (
    <div className="item-row live-row">
      <span className={`dot${session.isRunning ? ' running' : ''}`} />
      <div className="item-info">
        <div className="item-header">
          <bdi className="item-name">{label}</bdi>
          <AppBadge item={session} />
          {session.pid ? <span className="badge badge-branch">PID {session.pid}</span> : null}
          {session.isRunning ? (
            <span className="badge badge-active">{t.runningBadge}</span>
          ) : (
            <span className="badge badge-inactive">{t.stoppedPidBadge}</span>
          )}
        </div>
        <div className="item-submeta">
          {session.cwd && (
            <bdi className="item-path" title={session.cwd}>
              {session.cwd}
            </bdi>
          )}
          <span className="item-note">
            {'ID: '}
            <bdi>{session.sessionId}</bdi>
            {' · '}
            <bdi>{session.status}</bdi>
          </span>
        </div>
      </div>
      <div className="item-size-col" />
      <div className="row-actions">
        {session.cwd && (
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            title={t.openFolder}
            aria-label={t.openFolder}
            onClick={() => onOpenFolder(session.cwd)}
          >
            <FolderOpen size={14} />
          </button>
        )}
      </div>
    </div>
  );
}
