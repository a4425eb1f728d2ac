-- A LuaJIT host: the module through the FFI. Run: luajit luajit_host.lua [PATH]
local ffi = require("ffi")

-- The exports' own C declarations; the FFI calls them cdecl, as they are.
ffi.cdef [[
const char *gmp_pow(const char *a, const char *b);
const char *gmp_sub(const char *a, const char *b);
const char *gmp_div(const char *a, const char *b);
const char *gmp_todec(const char *a);
double gmp_probab_prime(const char *a, double reps);
]]
local default = ffi.os == "Windows" and "quorix.dll" or "./libquorix.so"
local quorix = ffi.load(arg[1] or default)

-- A const char * result is the module's pointer, stale after the next text call: ffi.string copies it.
local r = quorix.gmp_pow("2", "127") -- the module owns r
r = quorix.gmp_sub(r, "1")           -- a result chains straight back in
print("2^127 - 1  " .. ffi.string(r))
print(string.format("prime      %g", quorix.gmp_probab_prime(r, 25)))
print("decimal    " .. ffi.string(quorix.gmp_todec(r))) -- from here on r is stale
print("refused    " .. ffi.string(quorix.gmp_div("1", "0")))
print("invalid    " .. ffi.string(quorix.gmp_todec("12abc")))
