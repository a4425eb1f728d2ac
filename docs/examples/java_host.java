// A Java host: the module through JNA. Build: javac -cp /usr/share/java/jna.jar java_host.java;
// run: java -cp /usr/share/java/jna.jar:. JavaHost [PATH]
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import java.math.BigDecimal;

class JavaHost {
  // JNA copies a String argument into native memory for the call. A result is
  // a Pointer to the module's text: it chains straight back in, and the next
  // text call makes it stale; getString(0) copies it.
  interface Quorix extends Library {
    Pointer gmp_pow(String a, String b);
    Pointer gmp_sub(Pointer a, String b);
    Pointer gmp_div(String a, String b);
    Pointer gmp_todec(Pointer a);
    Pointer gmp_todec(String a);
    double gmp_probab_prime(Pointer a, double reps);
  }

  static String real(double x) {
    return BigDecimal.valueOf(x).stripTrailingZeros().toPlainString();  // 1, as C's %g prints it
  }

  public static void main(String[] args) {
    String path = args.length > 0 ? args[0] : System.getProperty("os.name").startsWith("Windows") ? "quorix.dll" : "./libquorix.so";
    Quorix quorix = Native.load(path, Quorix.class);

    Pointer r = quorix.gmp_pow("2", "127");  // the module owns r
    r = quorix.gmp_sub(r, "1");              // a result chains straight back in
    System.out.println("2^127 - 1  " + r.getString(0));
    System.out.println("prime      " + real(quorix.gmp_probab_prime(r, 25)));
    System.out.println("decimal    " + quorix.gmp_todec(r).getString(0));  // from here on r is stale
    System.out.println("refused    " + quorix.gmp_div("1", "0").getString(0));
    System.out.println("invalid    " + quorix.gmp_todec("12abc").getString(0));
  }
}
