import { describe, expect, it } from 'vitest';
import { formatAge, formatBytes, formatError, impactText, lastScanText, resolveLanguage } from '../src/format.js';
import { translationTables } from '../src/i18n/index.js';

const en = translationTables.en;

describe('resolveLanguage', () => {
  it.each([
    ['pt-BR', 'en-US', 'pt-BR'],
    ['en', 'pt-BR', 'en'],
    ['es', undefined, 'es'],
    ['pt-br', 'fr-FR', 'en'],
    ['auto', 'pt-PT', 'pt-BR'],
    ['auto', 'PT-BR', 'pt-BR'],
    ['auto', 'es-419', 'es'],
    [undefined, 'de', 'en'],
    ['klingon', 'es-ES', 'es'],
    ['auto', undefined, 'en'],
    ['auto', '', 'en'],
  ])('setting %s with view language %s gives %s', (setting, view, expected) => {
    expect(resolveLanguage(setting, view)).toBe(expected);
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1535, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [1310720, '1.3 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [5000000000, '4.66 GB'],
    [2 ** 40, '1024.00 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatAge', () => {
  it.each([
    [0.99, '< 1h ago'],
    [-3, '< 1h ago'],
    [1, '1h ago'],
    [23.99, '23h ago'],
    [24, '1d ago'],
    [719.9, '29d ago'],
    [720, '1mo ago'],
    [1439, '1mo ago'],
    [8760, '12mo ago'],
  ])('%d hours read %s', (hours, text) => {
    expect(formatAge(en, hours)).toBe(text);
  });
});

describe('formatError', () => {
  it.each([
    [' ERR_NO_SCAN ', en.errors.ERR_NO_SCAN],
    ['ERR_NO_SCAN: x', 'ERR_NO_SCAN: x'],
    ['Erro ao ler última varredura', 'Erro ao ler última varredura'],
    ['constructor', 'constructor'],
    [null, ''],
    [undefined, ''],
    [new Error('ERR_NO_SCAN'), en.errors.ERR_NO_SCAN],
  ])('%s is shown as %s', (failure, text) => {
    expect(formatError(en, failure)).toBe(text);
  });
});

describe('texts with values', () => {
  it('fills the app label into the impact text, once and literally', () => {
    expect(impactText(en, { impactCode: 'app_running_lock', appLabel: 'Cursor', sessionNote: '' })).toBe(
      'Cursor is running and holding these files open. Close the application before cleaning.',
    );
    expect(impactText(en, { impactCode: 'app_live_runtime', appLabel: "$& $' $$", sessionNote: '' })).toMatch(
      /^\$& \$' \$\$ is in use right now/,
    );
    expect(impactText(en, { impactCode: 'no_such_code', appLabel: 'X', sessionNote: 'scanner note' })).toBe('scanner note');
  });

  it('shows replacement patterns inside names literally', () => {
    expect(en.itemSelectAria('a$&b$`c$\'d$$e')).toBe("Select a$&b$`c$'d$$e");
    expect(en.confirmDeleteBody(3, '1.20 GB', true)).toBe(
      'You are about to remove 3 item(s), freeing 1.20 GB (permanent deletion).',
    );
    expect(en.confirmDeleteBody(3, '1.20 GB', false)).toMatch(/\(moving to Recycle Bin\)\.$/);
  });

  it('words the last-scan label in minutes only', () => {
    const now = 1_000_000;
    expect(lastScanText(en, now - 59, now)).toBe('Last scan: just now');
    expect(lastScanText(en, now - 125 * 60, now)).toBe('Last scan: 125m ago');
    expect(lastScanText(en, now + 600, now)).toBe('Last scan: just now');
    expect(lastScanText(translationTables['pt-BR'], now - 300, now)).toBe('Varredura: há 5 min');
    expect(lastScanText(translationTables.es, now - 300, now)).toBe('Escaneo: hace 5 min');
  });
});

describe('translation tables', () => {
  const codes = ['pt-BR', 'en', 'es'];
  const shape = (table) =>
    Object.entries(table).map(([key, value]) => {
      if (typeof value === 'function') return [key, 'fn', value.params.join(',')];
      if (Array.isArray(value)) return [key, 'pair', value.length];
      if (typeof value === 'object') return [key, 'table', Object.keys(value).join(',')];
      return [key, typeof value];
    });

  it('hold the same keys, kinds and parameters in the same order', () => {
    expect(shape(translationTables['pt-BR'])).toEqual(shape(translationTables.en));
    expect(shape(translationTables.es)).toEqual(shape(translationTables.en));
    const main = Object.keys(en).filter((k) => !['errors', 'riskLabels', 'stateLabels', 'impacts'].includes(k));
    expect(main).toHaveLength(136);
    expect(Object.keys(en.impacts)).toHaveLength(21);
  });

  it('have a non-empty text everywhere', () => {
    for (const code of codes) {
      for (const [key, value] of Object.entries(translationTables[code])) {
        const texts =
          typeof value === 'function'
            ? [value(1, 'x', true), value(2, 'y', false)]
            : Array.isArray(value)
              ? value
              : typeof value === 'object'
                ? Object.values(value)
                : [value];
        for (const text of texts) expect(text, `${code}.${key}`).toMatch(/\S/);
        if (typeof value === 'function') expect(value(1, 'x', true), `${code}.${key}`).not.toMatch(/\{\w+\}/);
      }
    }
  });

  it('word the ticket toast and the item word as specified', () => {
    expect(en.supportSentToast('ok')).toBe('Ticket sent (ok) — thank you!');
    expect(en.itemsWord).toEqual(['item', 'items']);
    expect(translationTables['pt-BR'].itemsWord[1]).toBe('itens');
    expect(translationTables.es.itemsWord[1]).toBe('elementos');
  });
});
