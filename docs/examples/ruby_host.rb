# A Ruby host: the module through Fiddle. Run: ruby ruby_host.rb [PATH]
require "fiddle"

default = Gem.win_platform? ? "quorix.dll" : "./libquorix.so"
quorix = Fiddle.dlopen(ARGV[0] || default)
# A String for a TYPE_VOIDP argument passes its bytes; an Integer would be
# taken as an address.
TEXT, REAL = Fiddle::TYPE_VOIDP, Fiddle::TYPE_DOUBLE

# Fiddle::Function calls cdecl by default, the exports' convention.
def bind(quorix, name, arguments, result)
  Fiddle::Function.new(quorix[name], arguments, result)
end

power = bind(quorix, "gmp_pow", [TEXT, TEXT], TEXT)
sub = bind(quorix, "gmp_sub", [TEXT, TEXT], TEXT)
divide = bind(quorix, "gmp_div", [TEXT, TEXT], TEXT)
todec = bind(quorix, "gmp_todec", [TEXT], TEXT)
prime = bind(quorix, "gmp_probab_prime", [TEXT, REAL], REAL)

# A result is a Fiddle::Pointer to the module's text, stale after the next
# text call: .to_s copies it.
r = power.call("2", "127") # the module owns r
r = sub.call(r, "1")       # a result chains straight back in
puts "2^127 - 1  #{r.to_s}"
puts format("prime      %g", prime.call(r, 25))
puts "decimal    #{todec.call(r).to_s}" # from here on r is stale
puts "refused    #{divide.call("1", "0").to_s}"
puts "invalid    #{todec.call("12abc").to_s}"
