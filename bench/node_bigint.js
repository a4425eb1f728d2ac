#!/usr/bin/env node
// The benchmark's workloads, text in and text out, on Node's BigInt.
// node_bigint.js OPERANDS OUT.json: OPERANDS is the file written by
// `quorix-bench --operands`; OUT.json gets the median time of each workload.
'use strict';
const fs = require('fs');

const bitLength = (n) => n.toString(16).length * 4;

function isqrt(n) {
  if (n < 2n) return n;
  // Newton's method from a power of two at or above the root.
  let x = 1n << BigInt((bitLength(n) >> 1) + 1);
  for (;;) {
    const y = (x + n / x) >> 1n;
    if (y >= x) return x;
    x = y;
  }
}

function powmod(a, e, m) {
  let r = 1n;
  a %= m;
  for (; e > 0n; e >>= 1n) {
    if (e & 1n) r = (r * a) % m;
    a = (a * a) % m;
  }
  return r;
}

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

const SMALL_PRIMES = [2n, 3n, 5n, 7n, 11n, 13n, 17n, 19n, 23n, 29n, 31n, 37n, 41n, 43n, 47n];

// Trial division and five Miller-Rabin rounds, as the Python script does.
function probabPrime(n) {
  if (n < 2n) return 0;
  for (const p of SMALL_PRIMES) if (n % p === 0n) return n === p ? 2 : 0;
  let d = n - 1n, s = 0;
  while (!(d & 1n)) { d >>= 1n; s++; }
  next: for (const a of [2n, 3n, 5n, 7n, 11n]) {
    let x = powmod(a, d, n);
    if (x === 1n || x === n - 1n) continue;
    for (let i = 1; i < s; i++) {
      x = (x * x) % n;
      if (x === n - 1n) continue next;
    }
    return 0;
  }
  return 1;
}

function nextprime(n) {
  n = n + 1n < 2n ? 2n : n + 1n;
  if (n > 2n && !(n & 1n)) n++;
  while (!probabPrime(n)) n += 2n;
  return n;
}

function fibonacci(n) {
  let a = 0n, b = 1n;
  for (const bit of n.toString(2)) {
    [a, b] = [a * (2n * b - a), a * a + b * b];
    if (bit === '1') [a, b] = [b, a + b];
  }
  return a;
}

const hex = (x) => x.toString(16);
// lo * (lo + 1) * ... * hi by binary splitting, as Node has no factorial.
function product(lo, hi) {
  if (hi - lo < 16n) {
    let r = 1n;
    for (let k = lo; k <= hi; k++) r *= k;
    return r;
  }
  const mid = (lo + hi) / 2n;
  return product(lo, mid) * product(mid + 1n, hi);
}

const OPS = {
  todec: (a) => a.toString(10),
  tohex: hex,
  tohex_from_dec: hex,
  real: (a) => Number(a),
  add: (a, b) => hex(a + b),
  sub: (a, b) => hex(a - b),
  mul: (a, b) => hex(a * b),
  div: (a, b) => hex(a / b),
  compare: (a, b) => (a > b) - (a < b),
  min: (a, b) => hex(a < b ? a : b),
  pow3: (a, e) => hex(a ** e),
  sqrt: (a) => hex(isqrt(a)),
  powmod: (a, e, m) => hex(powmod(a, e, m)),
  gcd: (a, b) => hex(gcd(a, b)),
  probab_prime: (a) => probabPrime(a),
  nextprime: (a) => hex(nextprime(a)),
  fibonacci: (n) => hex(fibonacci(n)),
  factorial_n: (n) => hex(product(1n, n)),
  three_pow_n: (a, n) => hex(a ** n),
  fibonacci_n: (n) => hex(fibonacci(n)),
};

function* workloads(path) {
  const lines = fs.readFileSync(path, 'latin1').split('\n');
  for (let i = 0; i + 1 < lines.length;) {
    const [family, op, size, count] = lines[i++].split(' ');
    const texts = lines.slice(i, i + Number(count));
    i += Number(count);
    yield [`${family}/${op}/${size}`, op, texts];
  }
}

const now = () => Number(process.hrtime.bigint());

// Batches of at least 50 ms, five of them; one call alone when it is slow.
function medianNs(call) {
  let start = now();
  call();
  const once = now() - start;
  if (once > 1e9) return once;
  const batch = Math.max(1, Math.floor(5e7 / Math.max(once, 1)));
  const samples = [];
  for (let k = 0; k < 5; k++) {
    start = now();
    for (let j = 0; j < batch; j++) call();
    samples.push((now() - start) / batch);
  }
  samples.sort((x, y) => x - y);
  return samples[2];
}

const results = {};
let sink;
for (const [name, op, texts] of workloads(process.argv[2])) {
  const fn = OPS[op];
  // Every text is read anew in each call, as the library does.
  results[name] = medianNs(() => { sink = fn(...texts.map((t) => BigInt(t))); });
  console.log(`node   ${name.padEnd(40)} ${results[name].toFixed(1).padStart(14)} ns`);
}
if (sink === undefined) throw new Error('no workload ran');
fs.writeFileSync(process.argv[3], JSON.stringify({ runtime: `Node ${process.version}`, ns: results }, null, 1));
