#include "ScriptEngineCases.h"

#include <cstdint>

namespace {

// The smallest 64-bit value has no direct literal in C++, since the minus sign is applied to a
// positive number that does not fit. Two results in "operators" need it: 0x7FFFFFFFFFFFFFFF + 1
// wraps around to it, and (1 << 63) / (0 - 1) must give it back. The same division in plain C++ is
// signed overflow and undefined, so the engine has to treat that pair of operands specially.
constexpr I64 MIN64 = INT64_MIN;

} // namespace

const std::vector<SCRIPT_CASE>& ScriptCases()
{
    // Expected values follow the engine's rules, not those of C. 10 - 4 - 3 is 10 - (4 - 3) = 9,
    // and 100 / 10 * 5 is 100 / (10 * 5) = 2. Expressions are 64 bits wide and a shift count wraps
    // at 64, so 1 << 65 is 2. Variables cut a value to their size and read back without a sign:
    // char 300 gives 300 - 256 = 44, and -1 stored in an int reads as 4294967295. Both sides of &&
    // and || are evaluated, so the third Count() returns 3. Untaken branches still declare their
    // variables, but indexes there are not checked.
    static const std::vector<SCRIPT_CASE> cases = {
        // Operators: every one groups to the right, "*" binds tighter than "/", "+" than "-".
        {"priorities",
         "int main() {\n"
         "  Out(2 * 3 + 1); Out(1 + 2 * 3); Out(10 - 4 - 3); Out(10 - 4 + 3);\n"
         "  Out(100 / 10 * 5); Out(100 / 10 / 5); Out(1 < 2 == 1); Out(5 + 4 - 3); Out(6 * 4 / 3);\n"
         "  Out((10 - 4) - 3); Out(1 + 1 == 2 && 3 > 2 || 0);\n"
         "}",
         {7, 7, 9, 3, 2, 50, 1, 6, 8, 3, 1},
         "",
         0},
        {"operators",
         "int main() {\n"
         "  Out(0 - 1 < 0); Out(0xFFFFFFFFFFFFFFFF < 0); Out(3 >= 3); Out(2 <= 1); Out(2 > 1); Out(4 != 4);\n"
         "  Out(1 << 65); Out((0 - 16) >> 2); Out(0xF0 & 0x3C); Out(0xF0 | 0x0F); Out(0xFF ^ 0x0F);\n"
         "  Out(2 && 3); Out(0 || 0); Out(7 / 2); Out((0 - 7) / 2); Out((1 << 63) / (0 - 1));\n"
         "  Out(0x7FFFFFFFFFFFFFFF + 1); Out(0x1aF); Out(18446744073709551617); Out(0x10000000000000001);\n"
         "}",
         {1, 1, 1, 0, 1, 0, 2, -4, 0x30, 0xFF, 0xF0, 1, 0, 3, -3, MIN64, MIN64, 0x1AF, 1, 1},
         "",
         0},
        {"if else-if chain",
         "int g(int n) {\n"
         "  if (n == 1) { Out(1); return 10; } else if (n == 2) { Out(2); return 20; } else { Out(3); return "
         "30; }\n"
         "}\n"
         "int main() { Out(g(1)); Out(g(2)); Out(g(3)); if (0) Out(9); else if (0) Out(8); }",
         {1, 10, 2, 20, 3, 30},
         "",
         0},
        {"while and do-while",
         "int main() {\n"
         "  int i; i = 0; while (i < 5) i += 1; Out(i);\n"
         "  i = 0; do { i += 2; } while (i < 7); Out(i);\n"
         "  do Out(i); while (0);\n"
         "  while (0) { Out(99); }\n"
         "  if (0) { do { Out(98); } while (1); while (1) Out(97); }\n"
         "}",
         {5, 8, 8},
         "",
         0},
        {"return from nested blocks",
         "int f() { if (1) { while (1) { do { return 5; } while (1); } } return 6; }\n"
         "int g() { if (0) { return 1; Out(99); } Out(2); return 3; Out(98); }\n"
         "int main() { Out(f()); Out(g()); }",
         {5, 2, 3},
         "",
         0},
        {"no return gives -1",
         "int f() { }\n"
         "int main() { int x; unsigned __int64 w; Out(f()); x = f(); Out(x); w = f(); Out(w); }",
         {-1, 4294967295, -1},
         "",
         0},
        {"sign extension of constants and native results",
         "int main() {\n"
         "  unsigned int u;\n"
         "  Out(NEG); Out(NEG < 0); Out(FIVE); Out(Minus1()); Out(Minus1() == 0xFFFFFFFF);\n"
         "  u = Minus1(); Out(u == 0xFFFFFFFF);\n"
         "}",
         {-2147483648LL, 1, 5, -1, 0, 1},
         "",
         0},
        {"storage sizes",
         "int main() { char c; int i; __int64 w; c = 300; i = 0x123456789; w = 0 - 2; Out(c); Out(i); "
         "Out(w);\n"
         "  c += 0xFF; Out(c); i -= 0x23456790; Out(i); }",
         {44, 0x23456789, -2, 43, 0xFFFFFFF9},
         "",
         0},
        {"declarations in untaken branches",
         "int main() { if (0) { int y; } y = 3; Out(y); while (0) int z; z = 4; Out(z); }",
         {3, 4},
         "",
         0},
        {"no short-circuit",
         "int main() { int c; c = 0 && Count(); c = 1 || Count(); Out(Count()); }",
         {3},
         "",
         0},
        {"arrays",
         "int main() { int a[3]; char b[2]; a[0] = 1; a[2] = 7; Out(a[0] + a[2]); b[1] = 0x1FF; Out(b[1]);\n"
         "  a[1 + 0] = a[0] + 1; Out(a[(1)]); if (0) { a[5] = 1; Out(a[9]); } }",
         {8, 255, 2},
         "",
         0},
        {"calls and parameters",
         "int add(int a int b) { return a + b; }\n"
         "int none(void) { return 1; }\n"
         "int empty() { return 2; }\n"
         "__api__ int api() { return 3; }\n"
         "int inner(char c) { return c; }\n"
         "int main() { Out(add(2, 3)); Out(add(2 3)); Out(none()); Out(empty()); Out(api()); "
         "Out(inner(0x141));\n"
         "  Out(Sum8(1, 2, 3, 4, 5, 6, 7, 8)); }",
         {5, 5, 1, 2, 3, 0x41, 12345678},
         "",
         0},
        {"recursion within the call depth",
         "int r(int n) { if (n < 63) { return r(n + 1); } return n; }\n"
         "int main() { Out(r(1)); }",
         {63},
         "",
         0},
        {"locals hide globals, first definition wins, keywords prefix names",
         "int main() { int FIVE; int iffy; int do.x; FIVE = 1; Out(FIVE); iffy = 2; Out(iffy); do.x = 3; "
         "Out(do.x);\n"
         "  int FIVE; FIVE = 7; Out(FIVE); }\n"
         "int main() { Out(99); }",
         {1, 2, 3, 7},
         "",
         0},
        {"comments and empty text between functions",
         "// leading comment\n"
         "/* block\n comment */ int main() { /* inside */ Out(1); // rest\n"
         "  Out(2 /* mid */ + 1); FIVE Out(4); __api__ Out(5); }\n"
         "/* trailing */ // end",
         {1, 3, 4, 5},
         "",
         0},
        {"division guarded by a condition",
         "int main() { int d; int x; d = 0; x = 1; if (d != 0) { x = 10 / d; x /= d; } Out(x); }",
         {1},
         "",
         0},
        {"string literals in parentheses and as values",
         "int main() { Util.Log((\"a\")); Util.Log(\"b\"); if (\"x\") Out(1); else Out(2); }",
         {2},
         "",
         0},

        // Errors, each at its line.
        {"unknown identifier", "int main() {\n  Out(1);\n  Out(zz);\n}", {1}, "Unknown identifier.", 3},
        {"lines counted inside comments",
         "int main() {\n  /* a\n  b\n  */ Out(1); // c\n  zz;\n}",
         {1},
         "Syntax error.",
         5},
        {"statement name not found", "int main() {\n  zz = 1;\n}", {}, "Syntax error.", 2},
        {"lone semicolon", "int main() {\n  ;\n}", {}, "Syntax error.", 2},
        {"empty statement as a branch", "int main() {\n  if (1) ;\n}", {}, "Syntax error.", 2},
        {"variable without operator", "int main() { int x;\n  x;\n}", {}, "Syntax error.", 2},
        {"else without if",
         "int main() {\n  else Out(1);\n}",
         {},
         "Keyword \"else\" is not allowed without \"if\"",
         2},
        {"for", "int main() {\n  for (;;) {}\n}", {}, "Keyword \"for\" is not yet supported", 2},
        {"do without while",
         "int main() { int x;\n  do { x = 1; }\n\n  x = 2;\n}",
         {},
         "Syntax error. missing \"while\" at line 4",
         4},
        {"return without value", "int main() {\n  return;\n}", {}, "Expected a value or an identifier.", 2},
        {"unary minus", "int main() {\n  Out(-1);\n}", {}, "Expected a value or an identifier.", 2},
        {"0x without digits", "int main() {\n  Out(0xg);\n}", {}, "Expected a value or an identifier.", 2},
        {"upper-case X", "int main() {\n  Out(0X1);\n}", {}, "Expected a ')'", 2},
        {"digits then letters", "int main() { int x;\n  x = 12abc;\n}", {}, "Expected a ';'", 2},
        {"initialiser", "int main() {\n  int x = 5;\n}", {}, "Expected a ';'", 2},
        {"assignment in a condition",
         "int main() { int x;\n  if (x = 1) Out(1);\n}",
         {},
         "Expected a ')'",
         2},
        {"missing semicolon reported on the next token",
         "int main() { int x;\n  x = 1\n  x = 2;\n}",
         {},
         "Expected a ';'",
         3},
        {"too few arguments",
         "int add(int a, int b) { return a + b; }\nint main() {\n  Out(add(1));\n}",
         {},
         "Expected a value or an identifier.",
         3},
        {"too many arguments",
         "int add(int a, int b) { return a + b; }\nint main() {\n  Out(add(1, 2, 3));\n}",
         {},
         "Expected a ')'",
         3},
        {"type as a value", "int main() {\n  Out(int);\n}", {}, "Syntax error. Unexpected type", 2},
        {"attribute as a value", "int main() {\n  Out(__api__);\n}", {}, "Syntax error. Unexpected type", 2},
        {"string operand", "int main() {\n  Out(1 + \"a\");\n}", {}, "Expected a base type.", 2},
        {"string in parentheses as operand",
         "int main() {\n  Out((\"a\") + 1);\n}",
         {},
         "Expected a base type.",
         2},
        {"string ends its level", "int main() {\n  Out(\"a\" + 1);\n}", {}, "Expected a ')'", 2},
        {"string assigned", "int main() { int x;\n  x = \"a\";\n}", {}, "Expected a base type.", 2},
        {"string assigned only when run", "int main() { int x; if (0) x = \"a\"; Out(1); }", {1}, "", 0},
        {"pointer read", "int main() { int* p;\n  Out(p);\n}", {}, "Expected a base type.", 2},
        {"pointer assigned",
         "int main() { int* p;\n  p = 1;\n}",
         {},
         "Assignments are allowed for base types only",
         2},
        {"pointer parameter read",
         "int f(char* s) { return s; }\nint main() {\n  f(\"a\");\n}",
         {},
         "Expected a base type.",
         1},
        {"void read", "int main() { void v;\n  Out(v);\n}", {}, "Unsupported base type size.", 2},
        {"void assigned",
         "int main() { void v;\n  v = 1;\n}",
         {},
         "Base type size must be at least 1 byte",
         2},
        {"void element read",
         "int main() { void v[2];\n  Out(v[0]);\n}",
         {},
         "Unsupported base type size.",
         2},
        {"pointer element assigned",
         "int main() { int* p[2];\n  p[0] = 1;\n}",
         {},
         "Assignments are allowed for base types only",
         2},
        {"index too high", "int main() { int a[3];\n  a[3] = 1;\n}", {}, "Array index out of range.", 2},
        {"index negative", "int main() { int a[3];\n  Out(a[0 - 1]);\n}", {}, "Array index out of range.", 2},
        {"index string", "int main() { int a[3];\n  Out(a[\"x\"]);\n}", {}, "Expected a value.", 2},
        {"array without index", "int main() { int a[3];\n  a = 1;\n}", {}, "Expected a '['", 2},
        {"compound on element", "int main() { int a[3];\n  a[0] += 1;\n}", {}, "Expected a base type.", 2},
        {"array size not a literal",
         "int main() { int n;\n  int a[n];\n}",
         {},
         "Expected an integer value",
         2},
        {"array size without bracket", "int main() {\n  int a[3;\n}", {}, "Expected a ']'", 2},
        {"local type not a type", "int main() {\n  const FIVE x;\n}", {}, "Expected a type name.", 2},
        {"local without name", "int main() {\n  int ;\n}", {}, "Expected an identifier.", 2},
        {"division by zero", "int main() { int x;\n  x = 10 / (5 - 5);\n}", {}, "Division by zero.", 2},
        {"compound division by zero", "int main() { int x; x = 1;\n  x /= 0;\n}", {}, "Division by zero.", 2},
        {"division by zero in an argument", "int main() {\n  Out(1 / 0);\n}", {}, "Division by zero.", 2},
        {"call depth",
         "int r(int n) {\n  return r(n + 1);\n}\nint main() { r(1); }",
         {},
         "Maximum call depth exceeded.",
         2},
        {"call depth with nested blocks",
         "int r(int n) { if (1) { while (1) { if (n >= 0) { do { { return r(n + 1) + 1; } } while (1); } } } "
         "}\n"
         "int main() { Out(r(0)); }",
         {},
         "Maximum call depth exceeded.",
         1},
        {"call depth over 64",
         "int r(int n) { if (n < 64) { return r(n + 1); } return n; }\nint main() {\n  Out(r(1));\n}",
         {},
         "Maximum call depth exceeded.",
         1},
        {"out of memory",
         "int main() {\n  char a[400000];\n  char b[400000];\n  char c[400000];\n}",
         {},
         "Out of memory.",
         4},
        {"array larger than the heap", "int main() {\n  __int64 a[0x100000000];\n}", {}, "Out of memory.", 2},
        {"frames exhaust the heap",
         "int r(int n) { char a[20000];\n  return r(n + 1); }\nint main() { r(0); }",
         {},
         "Out of memory.",
         1},
        {"unclosed comment in a body",
         "int main() {\n  Out(1); /* open\n}",
         {},
         "C-comment has not been closed properly",
         2},
        {"unterminated string", "int main() {\n  Util.Log(\"abc);\n}", {}, "Illegal character in string", 2},
        {"bad escape", "int main() {\n  Util.Log(\"a\\q\");\n}", {}, "Unexpected escape character.", 2},
        {"unexpected end in a block",
         "int main() {\n  if (1) {\n    Out(1);\n}",
         {},
         "Unexpected end of file looking for '}'",
         4},

        // Top-level pass.
        {"prototype at the top level",
         "int main() { }\n__api__ int File.Open (const char* sFileName);",
         {},
         "Expected '{'",
         2},
        {"unknown top-level name", "int main() { }\nfoo main2() { }", {}, "Syntax error.", 2},
        {"top-level number", "\n\n  42", {}, "Syntax error.", 3},
        {"unclosed top-level comment",
         "int main() { }\n/* open",
         {},
         "C-comment has not been closed properly",
         2},
        {"return type not a type", "\nFIVE main() { }", {}, "Expected a type name.", 2},
        {"parameter type not a type", "int main(\nOut x) { }", {}, "Expected a type name.", 2},
        {"parameter without name", "int main(int) { }", {}, "Expected an identifier.", 1},
        {"function without name", "int (int a) { }", {}, "Expected an identifier.", 1},
        {"missing parenthesis", "int main { }", {}, "Expected a '('", 1},
        {"body not closed", "int main() {\n  {\n}", {}, "Unexpected end of file looking for '}'", 3},
        {"too many parameters",
         "int f(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,\n"
         "int a12, int a13, int a14, int a15, int a16, int a17, int a18, int a19, int a20, int a21, int "
         "a22,\n"
         "int a23, int a24, int a25, int a26, int a27, int a28, int a29, int a30, int a31, int a32, int "
         "a33,\n"
         "int a34) { }",
         {},
         "Too many parameters.",
         4},
        {"33 parameters",
         "int f(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,\n"
         "int a12, int a13, int a14, int a15, int a16, int a17, int a18, int a19, int a20, int a21, int "
         "a22,\n"
         "int a23, int a24, int a25, int a26, int a27, int a28, int a29, int a30, int a31, int a32, int "
         "a33)\n"
         "{ return a1 + a17 + a33; }\n"
         "int main() { Out(f(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
         "0, 0, 0,\n"
         "  0, 0, 0, 4)); }",
         {7},
         "",
         0},
        {"braces and comment openers in strings (mended)",
         "int main() { Util.Log(\"}\"); Util.Log(\"{\"); Util.Log(\"http://host/*x\"); Out(1); }\n"
         "int after() { }",
         {1},
         "",
         0},
        {"unterminated string while loading",
         "int main() {\n  Util.Log(\"}\n}",
         {},
         "Illegal character in string",
         2},
    };
    return cases;
}
