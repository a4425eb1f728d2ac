<?php
// A PHP host: the module through FFI. Run: php -d ffi.enable=1 php_host.php [PATH]
// FFI::cdef runs no preprocessor and rejects the visibility attribute, so it
// cannot read include/quorix.h: the exports are declared here as plain C.
$quorix = FFI::cdef(<<<'C'
    const char *gmp_pow(const char *a, const char *b);
    const char *gmp_sub(const char *a, const char *b);
    const char *gmp_div(const char *a, const char *b);
    const char *gmp_todec(const char *a);
    double gmp_probab_prime(const char *a, double reps);
    C, $argv[1] ?? (PHP_OS_FAMILY === 'Windows' ? 'quorix.dll' : './libquorix.so'));

// A const char * result arrives as a PHP string, a copy: it outlives the next
// call and is passed back in as it is.
$r = $quorix->gmp_sub($quorix->gmp_pow('2', '127'), '1');
echo '2^127 - 1  ', $r, "\n";
echo 'prime      ', $quorix->gmp_probab_prime($r, 25), "\n";
echo 'decimal    ', $quorix->gmp_todec($r), "\n";
echo 'refused    ', $quorix->gmp_div('1', '0'), "\n";
echo 'invalid    ', $quorix->gmp_todec('12abc'), "\n";
