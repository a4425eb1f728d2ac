// A Node.js host: the module through koffi (package.json beside this file).
// Run: node node_host.js [PATH]
"use strict";
const koffi = require("koffi");

const quorix = koffi.load(process.argv[2] || (process.platform === "win32" ? "quorix.dll" : "./libquorix.so"));
// A "const char *" result would arrive as a string copy; "const void *" keeps the module's pointer (a BigInt), which chains.
const TEXT = "const char *", RESULT = "const void *", REAL = "double";
const power = quorix.func("gmp_pow", RESULT, [TEXT, TEXT]);
const sub = quorix.func("gmp_sub", RESULT, [TEXT, TEXT]);
const divide = quorix.func("gmp_div", RESULT, [TEXT, TEXT]);
const todec = quorix.func("gmp_todec", RESULT, [TEXT]);
const prime = quorix.func("gmp_probab_prime", REAL, [TEXT, REAL]);
const text = (r) => koffi.decode.string(r); // a copy

let r = power("2", "127"); // the module owns r
r = sub(r, "1");           // a result chains straight back in
console.log("2^127 - 1 ", text(r));
console.log("prime     ", prime(r, 25));
console.log("decimal   ", text(todec(r))); // from here on r is stale
console.log("refused   ", text(divide("1", "0")));
console.log("invalid   ", text(todec("12abc")));
