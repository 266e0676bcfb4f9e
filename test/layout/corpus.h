/* Declarations laid out by both the C compiler and cdef: the compiler
   oracle (test/layout/oracle.test.js) includes this file in a C program and
   feeds the same text to cdef. Only what cdef takes may appear here. */

struct point { int x, y; };
/* Where double is aligned to 8, d moves to offset 8 and s to 16, and tail padding brings the 18
   bytes used up to 24, so that d stays aligned in arrays. */
struct mixed { char c; double d; short s; };
struct tail_pad { long long big; char small; };
struct chars { char name[13]; unsigned char tag; };
struct pointers { void *any; const char *text; struct point *at; char **argv; int (*compare)(const void *, const void *); };
struct longs { char c; long l; unsigned long ul; long int li; long long ll; };
struct widths { signed char a; unsigned short b; unsigned c; long unsigned int d; short int e; };
struct fixed { int8_t a; uint16_t b; int32_t c; uint64_t d; uint8_t e; int64_t f; };
struct platform { size_t len; ssize_t got; intptr_t ip; uintptr_t up; ptrdiff_t diff; wchar_t wc; _Bool flag; char end; };
struct floats { float f; double d; float g; };

/* Nesting, anonymous members, arrays of structs. */
struct nested { char tag; struct point where; struct mixed inner; };
struct grid { struct point corners[4]; char labels[3][5]; int cube[2][3][4]; };
/* The union takes its size from bytes (12) and its alignment from d, so where double is aligned to
   8 it is rounded up to 16 bytes, sits at offset 8 and puts after at 24. */
struct with_union { int kind; union { int i; double d; char bytes[12]; } value; char after; };
struct anonymous { int kind; union { struct { short lo, hi; }; int whole; }; char after; };
union number { char c; int i; double d; long long ll; };
union nested_unions { struct { char a; union { int i; short s[3]; } u; } s; long double_width; };
struct linked { struct linked *next; struct linked *prev; int value; };
/* Only a pointer to declared_later is held, so its incomplete type is enough here; the next struct
   embeds forward_user by value and therefore has to follow it. */
struct forward_user { struct declared_later *later; int n; };
struct declared_later { struct forward_user owner; char c; };

/* Alignment and packing. */
struct aligned_field { char c; int i __attribute__((aligned(16))); char d; };
struct aligned_type { char c; } __attribute__((aligned(8)));
struct holds_aligned { char c; struct aligned_type t; };
struct packed_all { char c; int i; short s; double d; } __attribute__((packed));
struct packed_field { char c; int i __attribute__((packed)); double d; };
/* A packed struct has alignment 1, so p starts at offset 1; its 15 bytes end at 16, where i needs
   no padding. */
struct holds_packed { char c; struct packed_all p; int i; };
#pragma pack(push, 2)
struct pack2 { char c; int i; double d; short s; };
#pragma pack(push, 1)
struct pack1 { char c; long long ll; short s; };
#pragma pack(pop)
/* The pop before this restores the outer limit of 2, not the default, so d lands at offset 2. The
   pushes and pops must stay balanced, or the limit leaks into later structs. */
struct pack2_again { char c; double d; };
#pragma pack(pop)
struct unpacked_again { char c; double d; };
struct alignas_field { char c; _Alignas(8) short s; };
#pragma pack(push, 2)
struct pack_over_aligned { char c; int i __attribute__((aligned(8))); char d; };
#pragma pack(pop)
/* The member's own aligned(4) holds against the struct's packed: i is at 4, d at 8, e directly
   after at 9, and the 17 bytes round up to 20. */
struct packed_but_aligned { char c; int i __attribute__((aligned(4))); char d; double e; } __attribute__((packed));
struct biggest { char c; } __attribute__((aligned));
typedef int aligned_int __attribute__((aligned(8)));
struct uses_aligned_int { char c; aligned_int i; };

/* Flexible array members. */
struct flexible { int count; double values[]; };
struct flexible_chars { short len; char text[]; };
/* The flexible text adds nothing to the 2 bytes of flexible_chars, so chars sits at offset 2 and
   the whole struct is 4 bytes. */
struct ends_in_flexible { char tag; struct flexible_chars chars; };
struct empty { };
/* An empty struct has size 0 in GNU C, so nothing and b share offset 1. */
struct holds_empty { char a; struct empty nothing; char b; };

/* Enums and constant expressions. */
enum color { RED, GREEN = 5, BLUE, ALPHA = 'a' };
enum negative { MINUS = -3, ZERO = 0, PLUS };
enum big { SMALL = 1, LARGE = 0xFFFFFFFF };
enum wide { WIDE = 0x100000000 };
/* FLAG_MASK is (1 | 16) * 2 - 1 = 33, and COUNT is 12 with a 4-byte int; sized_by_enum uses COUNT
   as an array bound. */
enum shifts { FLAG_A = 1 << 0, FLAG_B = 1 << 4, FLAG_MASK = (FLAG_A | FLAG_B) * 2 - 1, COUNT = sizeof(int) * 3 };
enum __attribute__((packed)) tiny { T0, T1 = 200 };
/* The range -1 to 1000 needs a signed 16-bit type once packed, while 200 in tiny still fits one
   unsigned byte. */
enum small_negative { SN0 = -1, SN1 = 1000 } __attribute__((packed));
struct sized_by_enum { enum color color; char names[BLUE + 1]; enum negative sign; int table[COUNT % 7 ? COUNT : 1]; };

/* Bitfields. */
struct flags { unsigned a : 1, b : 2, c : 3; unsigned d : 26; };
/* Under the System V x86-64 rules a bitfield may not cross a boundary of its declared type: s
   would span bits 12 to 20, so it starts at 16, y at 32 and z at 64, leaving after at byte 13. */
struct mixed_bits { char c; int x : 4; short s : 9; int y : 20; long long z : 40; char after; };
struct straddle { unsigned char a : 7; unsigned char b : 3; unsigned short c : 12; unsigned int d : 20; unsigned int e : 16; };
struct zero_width { char a : 3; int : 0; char b : 2; long long : 0; char c; };
struct unnamed_bits { int a : 3; int : 5; int b : 7; unsigned : 2; short c : 4; };
struct signed_bits { int neg : 5; signed char sc : 3; long long wide : 63; unsigned long long full : 64; };
struct bool_bits { _Bool a : 1; _Bool b : 1; unsigned char rest : 6; _Bool alone; };
struct enum_bits { enum color c : 4; enum negative n : 3; unsigned tail : 25; };
/* Packing lets bitfields cross unit boundaries, so the members run on without gaps: 8 + 13 + 22 +
   33 = 76 bits, held in 10 bytes. */
struct packed_bits { char c; int a : 13; int b : 22; long long d : 33; } __attribute__((packed));
#pragma pack(push, 1)
struct pack1_bits { char c; int a : 13; int b : 22; short s : 3; };
#pragma pack(pop)
struct bits_then_field { unsigned a : 3; char c; unsigned short b : 5; double d; };
union bit_union { int a : 3; unsigned long long b : 50; char c; };
struct nested_bits { char c; struct { unsigned lo : 4, hi : 4; } byte; union { unsigned short x : 9; int y; }; };
struct aligned_bits { char c; unsigned a : 3; unsigned b : 3 __attribute__((aligned(4))); char e; unsigned f : 5 __attribute__((aligned(8))); };
#pragma pack(push, 1)
struct pack1_zero { char a : 3; int : 0; char b; short c : 2; long long : 0; char d; };
#pragma pack(pop)
struct packed_zero { char a : 3; int : 0; char b; } __attribute__((packed));
struct unnamed_tail { char c; int : 4; };
union zero_union { char c; int : 0; };
#pragma pack(push, 2)
struct pack2_unnamed { char c : 2; long long : 0; char d; int : 5; };
#pragma pack(pop)
struct long_bits { long a : 5; unsigned long b : 31; char c; };

/* Typedefs. */
typedef struct { int key; const char *value; } entry_t;
/* first holds entry_t by value, so entry_t must be complete by now. One declaration names both the
   struct type and a pointer to it. */
typedef struct entry_list { entry_t *items; size_t count; entry_t first[2]; } entry_list_t, *entry_list_p;
typedef unsigned int handle_t;
typedef handle_t handles_t[4];
typedef union { handle_t h; void *p; } any_handle_t;
typedef void (*callback_t)(void *context, int status);
struct uses_typedefs { handles_t hs; callback_t cb; any_handle_t any; entry_list_p list; };

/* A typedef's alignment is its own, lower or higher than its type's. */
typedef int int_align2 __attribute__((aligned(2)));
typedef double double_align2 __attribute__((aligned(2)));
typedef long long llong_align2 __attribute__((aligned(2)));
typedef int int_align8 __attribute__((aligned(8)));
/* The typedefs lower the alignment to 2 without changing sizes: x is at 2, s at 6, and the struct
   is 14 bytes. */
struct typedef_lowered { char c; int_align2 x; double_align2 s; };
/* Packed bitfields, and units of typedefs of other alignments. */
struct packed_bitfield { short a; int x : 12 __attribute__((packed)); int y : 30; };
struct packed_bitfields { char c; int x : 12 __attribute__((packed)); char d; int y : 20 __attribute__((packed)); };
struct raised_bits { char c; int_align8 x : 3; int_align8 y : 5; char d; };
struct raised_units { int z : 2; int_align8 x : 30; int_align8 y : 5; char d; };
struct lowered_units { char c; llong_align2 x : 3; int z : 2; llong_align2 y : 40; char d; };

/* An unnamed enum's constants, and C's integer arithmetic, in bounds. */
enum { CORPUS_N = 3, CORPUS_BIG = 0xFFFFFFFFu };
/* Unsigned wraparound decides these bounds: 0xFFFFFFFFu + 2 is 1, and c has 15 + 0 + 1 = 16
   elements, because -1 converts to the largest unsigned value and sizeof(int) - 5 wraps to a large
   positive one. */
struct enum_bounds { char a[CORPUS_N]; int b[0xFFFFFFFFu + 2]; char c[(~0u >> 28) + (-1 < 0u) + (sizeof(int) - 5 > 0)];
  /* The cast keeps 258 modulo 256, so d has 2 + 1 = 3 elements; e has 16 with an 8-byte long and
     32 with a 4-byte one. */
  char d[(unsigned char)258 + (CORPUS_BIG + 2u)]; char e[1024 / (8 * (int) sizeof (long))]; };
/* Machine modes, vectors and the keywords of preprocessed headers. */
typedef int corpus_word __attribute__((__mode__(__word__)));
typedef unsigned corpus_qi __attribute__((mode(QI)));
typedef float corpus_v4 __attribute__((__vector_size__(16)));
__extension__ typedef long long corpus_ll;
/* The modes override the written base types: q is one byte and h two, despite unsigned int. The
   16-byte vector needs its own alignment, which pads both before v and after the last member. */
struct modes { char c; corpus_word w; corpus_qi q; unsigned int h __attribute__((mode(HI))); corpus_v4 v; char after; };
struct keywords { __signed__ char a; const volatile corpus_ll b; __extension__ union { int i; float f; }; _Alignas(8) char d; char *__restrict p; };
struct wide_types { char c; long double ld; char d; unsigned __int128 big; char e; _Atomic(int) ai; };
/* Attributes in each place of a typedef. */
typedef __attribute__((aligned(2))) int corpus_pre_a2;
typedef int __attribute__((aligned(2))) corpus_mid_a2;
typedef struct { int a; } __attribute__((aligned(16))) corpus_s16;
/* Placed after the name, the attribute affects only the typedef, so the size stays 4; after the
   closing brace, as in corpus_s16, it belongs to the struct and pads it to 16. */
typedef struct { int a; } corpus_s2 __attribute__((aligned(2)));
typedef long long corpus_ll4 __attribute__((aligned(4)));
struct typedef_attributes { char c; corpus_pre_a2 x; corpus_mid_a2 y; char d; corpus_s16 s; corpus_s2 t; corpus_ll4 a[2]; };
