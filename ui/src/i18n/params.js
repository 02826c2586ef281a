// Texts with parameters. Values are put in with a replacement callback, never with a
// replacement string, so "$&", "$'" or "$$" inside a name or path shows literally; the
// text is scanned once, so a value that itself holds "{size}" is not filled again.
export function fillPlaceholders(text, values) {
  return text.replace(/\{(\w+)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

// The positional arguments as values of the named places, in the given order.
function named(names, args) {
  const values = {};
  names.forEach((name, i) => {
    values[name] = args[i];
  });
  return values;
}

// A text whose positional arguments fill the named places, in the given order.
export function param(text, names) {
  const fill = (...args) => fillPlaceholders(text, named(names, args));
  fill.params = names;
  return fill;
}

// As param, with one more boolean argument (permanent) that picks the {mode} word.
export function paramWithMode(text, names, modes) {
  const fill = (...args) =>
    fillPlaceholders(text, { mode: args[names.length] ? modes.permanent : modes.other, ...named(names, args) });
  fill.params = [...names, 'permanent'];
  return fill;
}
