import { useRef, useState } from 'react';
import { Copy, Send } from '../icons.js';

function UpdateCard({ t, updateBusy, availableUpdateVersion, onCheckForUpdate, onInstallUpdate }) {
  return (
    <section className="card">
      <div className="row update-row">
        <button type="button" className="btn" disabled={updateBusy} onClick={onCheckForUpdate}>
          {updateBusy ? t.updateCheckingBtn : t.updateCheckBtn}
        </button>
        {availableUpdateVersion && (
          <button type="button" className="btn btn-primary" disabled={updateBusy} onClick={onInstallUpdate}>
            {t.updateInstallBtn(availableUpdateVersion)}
          </button>
        )}
      </div>
    </section>
  );
}

function HistoryCard({ t, history, formatBytes }) {
  return (
    <section className="card">
      <div className="card-title">{t.autoCleanHistoryTitle}</div>
      {history.length === 0 ? (
        <div className="history-empty">{t.autoCleanHistoryEmpty}</div>
      ) : (
        <div className="device-list">
          {history.slice(0, 6).map((entry, i) => (
            <div className="device-row" key={`${entry.timestampEpoch}-${i}`}>
              <div>
                <div className="device-title">
                  {`${entry.succeeded} OK · ${formatBytes(entry.totalFreedBytes)} (${entry.mode})`}
                </div>
                <div className="device-time">{new Date(entry.timestampEpoch * 1000).toLocaleString()}</div>
              </div>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function SupportCard({ t, currentT, bridge, formatError, onToast }) {
  const [kind, setKind] = useState('bug');
  const [message, setMessage] = useState('');
  const [email, setEmail] = useState('');
  const [includeDiagnostics, setIncludeDiagnostics] = useState(false);
  const [diagnosticsPreview, setDiagnosticsPreview] = useState(null);
  const [sendBusy, setSendBusy] = useState(false);
  // A preview that arrives after the box was unticked (or ticked anew) is dropped.
  const previewToken = useRef(0);

  const toggleDiagnostics = async (on) => {
    setIncludeDiagnostics(on);
    setDiagnosticsPreview(null);
    const token = ++previewToken.current;
    if (!on) return;
    try {
      const preview = await bridge.invoke('get_support_diagnostics_preview');
      if (token === previewToken.current) setDiagnosticsPreview(preview ?? null);
    } catch {
      // No preview; sending stays possible.
    }
  };

  const tooShort = message.trim().length < 5;

  const send = async () => {
    if (tooShort) return;
    setSendBusy(true);
    try {
      const answer = await bridge.invoke('submit_support_ticket', {
        kind,
        message: message.trim(),
        email: email.trim() === '' ? null : email.trim(),
        includeDiagnostics,
      });
      setMessage('');
      const ticket = typeof answer?.ticketId === 'string' && answer.ticketId !== '' ? answer.ticketId : 'ok';
      // Worded in the language current when the answer arrives.
      onToast({ kind: 'ok', text: currentT().supportSentToast(ticket.slice(0, 8)) });
    } catch (failure) {
      onToast({ kind: 'err', text: formatError(failure) });
    } finally {
      setSendBusy(false);
    }
  };

  return (
    <section className="card">
      <div className="card-title">{t.supportCardTitle}</div>
      <p className="card-desc">{t.supportCardDesc}</p>
      <div className="support-form">
        <div className="row support-kind-row">
          <label className="support-kind-label" htmlFor="support-kind-select">
            {t.supportKindLabel}:
          </label>
          <select id="support-kind-select" className="mode-select" value={kind} onChange={(e) => setKind(e.target.value)}>
            <option value="bug">{t.supportKindBug}</option>
            <option value="sugestao">{t.supportKindSuggestion}</option>
          </select>
          <input
            type="email"
            className="support-input support-email"
            placeholder={t.supportEmailPlaceholder}
            aria-label={t.supportEmailPlaceholder}
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        </div>
        <textarea
          className="support-textarea"
          placeholder={t.supportDescPlaceholder}
          aria-label={t.supportDescPlaceholder}
          value={message}
          onChange={(e) => setMessage(e.target.value)}
        />
        <label className="support-diag-label">
          <input type="checkbox" checked={includeDiagnostics} onChange={(e) => toggleDiagnostics(e.target.checked)} />
          {t.supportIncludeDiagLabel}
        </label>
        {includeDiagnostics && diagnosticsPreview && (
          <div>
            <div className="support-preview-title">{t.supportDiagPreviewTitle}</div>
            <pre className="code-block">{JSON.stringify(diagnosticsPreview, null, 2)}</pre>
          </div>
        )}
        <div className="support-send">
          <button type="button" className="btn btn-primary" disabled={sendBusy || tooShort} onClick={send}>
            <Send size={13} /> {sendBusy ? t.supportSendingBtn : t.supportSendBtn}
          </button>
        </div>
      </div>
    </section>
  );
}

function AgentCard({ t, currentT, agentInfo, clipboard, onToast }) {
  const copy = async () => {
    try {
      await clipboard.writeText(agentInfo.mcpJson);
      onToast({ kind: 'ok', text: currentT().copiedMsg });
    } catch {
      // A refused clipboard shows nothing.
    }
  };
  return (
    <section className="card">
      <div className="card-title">{t.agentCardTitle}</div>
      <p className="card-desc">{t.agentCardDesc}</p>
      <pre className="code-block agent-json">{agentInfo.mcpJson}</pre>
      <div className="agent-row">
        <span className="agent-cli">
          {t.cliExampleLabel} <code>{agentInfo.cliSummaryCmd}</code>
        </span>
        <button type="button" className="btn btn-primary" onClick={copy}>
          <Copy size={13} /> {t.copyMcpBtn}
        </button>
      </div>
    </section>
  );
}

export function MaintenanceCards(props) {
  const { t, agentInfo } = props;
  return (
    <>
      <UpdateCard {...props} />
      <HistoryCard t={t} history={props.autoCleanHistory} formatBytes={props.formatBytes} />
      <SupportCard
        t={t}
        currentT={props.currentT}
        bridge={props.bridge}
        formatError={props.formatError}
        onToast={props.onToast}
      />
      {agentInfo && (
        <AgentCard t={t} currentT={props.currentT} agentInfo={agentInfo} clipboard={props.clipboard} onToast={props.onToast} />
      )}
    </>
  );
}
