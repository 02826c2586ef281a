// A stand-in for window.kestrom: records every call, answers per command with a value, a
// function of the arguments, a promise or a queue, rejects with plain strings, and emits
// events to the page's listeners.
export function queue(...answers) {
  return { queue: answers };
}

export function rejectWith(text) {
  return { reject: text };
}

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function fakeBridge(answers = {}) {
  const calls = [];
  const listeners = new Map();
  const queues = new Map(Object.entries(answers));
  return {
    calls,
    callsOf: (cmd) => calls.filter(([c]) => c === cmd).map(([, args]) => args),
    answer(cmd, value) {
      queues.set(cmd, value);
    },
    invoke(cmd, args = {}) {
      calls.push([cmd, args]);
      let entry = queues.get(cmd);
      if (entry && typeof entry === 'object' && 'queue' in entry) {
        entry = entry.queue.length > 1 ? entry.queue.shift() : entry.queue[0];
      }
      if (typeof entry === 'function') entry = entry(args);
      if (entry === undefined) return Promise.resolve(null);
      if (entry && typeof entry === 'object' && 'reject' in entry) return Promise.reject(entry.reject);
      if (entry && typeof entry.then === 'function') return entry;
      return Promise.resolve(structuredClone(entry));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}
