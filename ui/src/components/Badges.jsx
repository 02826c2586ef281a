import { labelFor } from '../format.js';

const RISK_CLASSES = {
  safe_zero_loss: 'badge-risk-safe',
  history_old: 'badge-risk-history',
  caution_backup: 'badge-risk-caution',
};

export function AppBadge({ item }) {
  return <span className={`badge badge-app ${item.app}`}>{item.appLabel}</span>;
}

export function RiskBadge({ t, level }) {
  const label = labelFor(t.riskLabels, level);
  return <span className={`badge ${RISK_CLASSES[level] || 'badge-risk-protected'}`}>{label}</span>;
}
