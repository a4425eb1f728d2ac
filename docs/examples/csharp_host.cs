// A C# host: the module through P/Invoke, on Mono. Build: mcs csharp_host.cs;
// run: mono csharp_host.exe [PATH]
// .NET (Core 3 and later) runs the same bindings; there NativeLibrary.SetDllImportResolver
// can map "quorix" to PATH in place of the dlopen below, and on Windows kernel32's
// LoadLibrary takes dlopen's part.
using System;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

static class Quorix {
  // Mono looks "quorix" up as libquorix.so, which glibc answers with a module
  // already loaded under that soname: the one Main loads from PATH.
  const string Module = "quorix";
  // Cdecl: the default, Winapi, is stdcall on 32-bit Windows.
  const CallingConvention Cdecl = CallingConvention.Cdecl;

  // IntPtr, not string: the marshaller frees a string result, and the module owns it.
  [DllImport(Module, CallingConvention = Cdecl)] public static extern IntPtr gmp_pow(string a, string b);
  [DllImport(Module, CallingConvention = Cdecl)] public static extern IntPtr gmp_div(string a, string b);
  [DllImport(Module, CallingConvention = Cdecl)] public static extern IntPtr gmp_todec(string a);
  // Overloads that take a result straight back in.
  [DllImport(Module, CallingConvention = Cdecl)] public static extern IntPtr gmp_sub(IntPtr a, string b);
  [DllImport(Module, CallingConvention = Cdecl)] public static extern IntPtr gmp_todec(IntPtr a);
  [DllImport(Module, CallingConvention = Cdecl)] public static extern double gmp_probab_prime(IntPtr a, double reps);

  [DllImport("libdl.so.2")] static extern IntPtr dlopen(string path, int flags);

  static string Text(IntPtr r) { return Marshal.PtrToStringAnsi(r); }  // a copy

  static int Main(string[] args) {
    string path = args.Length > 0 ? args[0] : "./libquorix.so";
    if (dlopen(path, 2 /* RTLD_NOW */) == IntPtr.Zero) {
      Console.Error.WriteLine("cannot load " + path);
      return 1;
    }
    Report();
    return 0;
  }

  // Mono binds a method's P/Invokes when it compiles the method, so the calls
  // live here, compiled after Main has loaded the module.
  [MethodImpl(MethodImplOptions.NoInlining)]
  static void Report() {
    IntPtr r = gmp_pow("2", "127");  // the module owns r
    r = gmp_sub(r, "1");             // a result chains straight back in
    Console.WriteLine("2^127 - 1  " + Text(r));
    Console.WriteLine("prime      " + gmp_probab_prime(r, 25).ToString(CultureInfo.InvariantCulture));
    Console.WriteLine("decimal    " + Text(gmp_todec(r)));  // from here on r is stale
    Console.WriteLine("refused    " + Text(gmp_div("1", "0")));
    Console.WriteLine("invalid    " + Text(gmp_todec("12abc")));
  }
}
