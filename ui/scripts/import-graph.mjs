// Lists the imports between the modules of one folder (type imports and
// re-exports included) and the circles among them; exits 1 when there is one.
// Usage: node scripts/import-graph.mjs src/lib/pairing
import { readdirSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node scripts/import-graph.mjs <folder>');
  process.exit(2);
}
const modules = readdirSync(folder)
  .filter((name) => name.endsWith('.ts') && !name.endsWith('.test.ts'))
  .map((name) => basename(name, '.ts'));
const graph = new Map();
for (const name of modules) {
  const text = readFileSync(join(folder, `${name}.ts`), 'utf8');
  const targets = new Set();
  for (const match of text.matchAll(/\b(?:import|export)\b[^;]*?\bfrom\s+['"]\.\/([^'"]+)['"]/gs)) {
    const target = match[1].replace(/\.(ts|js)$/, '');
    if (modules.includes(target)) targets.add(target);
  }
  graph.set(name, [...targets].sort());
}
for (const [name, targets] of [...graph].sort()) console.log(`${name} -> ${targets.join(', ') || '(none)'}`);

// Depth-first search; a grey module met again closes a circle.
const state = new Map();
const circles = [];
function visit(name, path) {
  state.set(name, 'grey');
  for (const target of graph.get(name)) {
    if (state.get(target) === 'grey') circles.push([...path.slice(path.indexOf(target)), target]);
    else if (!state.has(target)) visit(target, [...path, target]);
  }
  state.set(name, 'black');
}
for (const name of [...graph.keys()].sort()) if (!state.has(name)) visit(name, [name]);
for (const circle of circles) console.log(`circle: ${circle.join(' -> ')}`);
if (circles.length) process.exit(1);
console.log('no circle');
