{ A Free Pascal host, standing in for Delphi: the module bound by name at run
  time. Build: fpc pascal_host.pas; run: ./pascal_host [PATH] }
program pascal_host;

{$mode objfpc}{$H+}

uses
  cthreads, { first in uses, so that threads the program starts work }
  dynlibs, sysutils;

type
  { PAnsiChar, not PChar: PChar is 16-bit text in delphiunicode mode and in
    Delphi 2009 on, which the module reads as one character. }
  TText1 = function(a: PAnsiChar): PAnsiChar; cdecl;
  TText2 = function(a, b: PAnsiChar): PAnsiChar; cdecl;
  TTextReal = function(a: PAnsiChar; reps: Double): Double; cdecl;

var
  path: AnsiString;
  m: TLibHandle;
  power, sub, divide: TText2;
  todec: TText1;
  prime: TTextReal;
  r: PAnsiChar;

{ An AnsiString copy: a ShortString would cut the text at 255 characters. }
function Text(p: PAnsiChar): AnsiString;
begin
  Result := AnsiString(p);
end;

begin
  if ParamCount > 0 then path := ParamStr(1) else path := './libquorix.so';
  m := LoadLibrary(path);
  if m = NilHandle then
  begin
    WriteLn(StdErr, 'cannot load ', path);
    Halt(1);
  end;
  power := TText2(GetProcedureAddress(m, 'gmp_pow'));
  sub := TText2(GetProcedureAddress(m, 'gmp_sub'));
  divide := TText2(GetProcedureAddress(m, 'gmp_div'));
  todec := TText1(GetProcedureAddress(m, 'gmp_todec'));
  prime := TTextReal(GetProcedureAddress(m, 'gmp_probab_prime'));
  if not Assigned(power) or not Assigned(sub) or not Assigned(divide) or not Assigned(todec)
     or not Assigned(prime) then
  begin
    WriteLn(StdErr, 'an export is missing');
    Halt(1);
  end;

  r := power('2', '127');  { the module owns r }
  r := sub(r, '1');        { a result chains straight back in }
  WriteLn('2^127 - 1  ', Text(r));
  WriteLn('prime      ', FloatToStr(prime(r, 25)));  { real exports leave r alone }
  WriteLn('decimal    ', Text(todec(r)));            { from here on r is stale }
  WriteLn('refused    ', Text(divide('1', '0')));
  WriteLn('invalid    ', Text(todec('12abc')));
  UnloadLibrary(m);
end.
