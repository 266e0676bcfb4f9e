/* Declarations whose layouts differ between targets, laid out after
   corpus.h by test/layout/targets.test.js for each target cdef knows:
   the data models (long, pointers, size_t, wchar_t, long double), the
   bitfield rules (a change of unit type, zero widths, pack) and pack. */

struct target_models { char c; long l; char d; unsigned long ul; char e; void *p; char f; size_t n; char g; wchar_t w; };
struct target_long_double { char c; long double ld; };
struct target_long_doubles { long double a[2]; char c; };
union target_long_double_union { long double ld; char bytes[3]; };
struct target_wchars { char c; wchar_t text[3]; short s; };
struct target_pointer_pairs { char c; void *p[2]; char d; int (*f)(void); char e; };
struct target_in_arrays { char c; long a[2][3]; unsigned long b[2]; size_t n[2]; };
struct target_double_after { char c; double d; long long ll; };
union target_double_union { double d; long long ll; char c; };

/* A change of unit type starts a new unit under the Windows rules. */
struct target_unit_change { char a : 4; short b : 4; int c : 4; long long d : 4; char e; };
struct target_long_bits { char c; long a : 7; unsigned long b : 20; long d : 5; };
struct target_size_bits { char c; size_t a : 3; unsigned b : 3; size_t d : 20; };
struct target_same_size_bits { int a : 3; unsigned b : 3; long c : 3; char d; };
struct target_bool_bits { _Bool a : 1; char b : 2; _Bool c : 1; int d : 1; };
struct target_wide_bits { char c; unsigned long long a : 33; unsigned b : 31; unsigned long long d : 31; };
struct target_zero_char { int a : 5; char : 0; int b : 5; };
struct target_zero_first { int : 0; char c; int a : 3; };
struct target_zero_long { char a; long : 0; char b; unsigned long c : 4; };
struct target_unnamed_long_long { char a; long long : 3; char b; };
union target_bit_union { char a : 3; long long b : 40; short c : 2; };

/* Enums: sizes, negatives, large values, as members and as bitfields. */
enum target_small { TARGET_S0, TARGET_S1 = 100 };
enum target_signed { TARGET_NEG = -100, TARGET_POS = 100 };
enum target_large { TARGET_L0, TARGET_LMAX = 0x7FFFFFFF };
enum target_unsigned { TARGET_U0, TARGET_UMAX = 0xFFFFFFFFu };
struct target_enums { char c; enum target_small s; char d; enum target_signed n; enum target_large l; char e; };
struct target_enum_bits { enum target_signed a : 8; enum target_small b : 7; char c; enum target_unsigned d : 2; };

/* Packing by pragma and attribute, with the fields of each model. */
#pragma pack(push, 4)
struct target_pack4 { char c; double d; long long ll; long double ld; void *p; };
struct target_pack4_bits { char c; long long a : 35; int b : 3; char d; };
#pragma pack(pop)
#pragma pack(push, 8)
struct target_pack8 { char c; long double ld; short s; };
#pragma pack(pop)
#pragma pack(push, 1)
struct target_pack1 { char c; long l; void *p; wchar_t w; long double ld; };
struct target_pack1_bits { char c; long long a : 40; unsigned b : 20; long d : 3; };
#pragma pack(pop)
#pragma pack(2)
struct target_pack2_plain { char c; long l; size_t n; };
#pragma pack()
struct target_pack_reset { char c; long l; size_t n; };
struct target_packed_long { char c; long l; long double ld; } __attribute__((packed));
struct target_aligned_long { char c; long l __attribute__((aligned(16))); };
struct target_aligned_bits { char c; int a : 3 __attribute__((aligned(8))); int b : 3; };
struct target_holds_packed { char c; struct target_packed_long p; long l; };

/* Anonymous members and flexible arrays around the models' types. */
struct target_anonymous { char c; union { long l; void *p; struct { short lo; wchar_t w; }; }; char d; };
struct target_anonymous_bits { char c; struct { unsigned a : 5; long b : 9; }; union { unsigned long u : 7; char x; }; };
struct target_flexible_long { char c; long values[]; };
struct target_flexible_long_double { short s; long double values[]; };
struct target_flexible_pointers { int n; void *items[]; };
typedef struct { char c; size_t n; wchar_t w[2]; } target_typedefed;
struct target_nested { char c; struct target_models m; target_typedefed t[2]; struct target_unit_change u; };
