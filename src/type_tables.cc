/*
 * Builds the JavaScript objects that map native type names to their sizes or alignments in bytes.
 * Both come from one constant table of rows: a template walks it, picks the size or the alignment
 * column, and sets one Number property per row that has a value. Compile-time assertions stop the
 * build when the target's data model differs from what is expected. Nothing is cached, so each
 * call makes a new object.
 */
#include "type_tables.h"

#include <cstddef>
#include <cstdint>

#include "errors.h"
#include "object_slots.h"

namespace bytewell {

namespace {

struct TypeRow {
  const char* key;
  size_t size;
  size_t align;  // 0: no `alignof` property
};

// In the order the properties are set and enumerate. Every value comes from
// the compiler, so the table follows the target's data model.
constexpr TypeRow kTypeRows[] = {
    {"int8", sizeof(int8_t), alignof(int8_t)},
    {"uint8", sizeof(uint8_t), alignof(uint8_t)},
    {"int16", sizeof(int16_t), alignof(int16_t)},
    {"uint16", sizeof(uint16_t), alignof(uint16_t)},
    {"int32", sizeof(int32_t), alignof(int32_t)},
    {"uint32", sizeof(uint32_t), alignof(uint32_t)},
    {"int64", sizeof(int64_t), alignof(int64_t)},
    {"uint64", sizeof(uint64_t), alignof(uint64_t)},
    {"float", sizeof(float), alignof(float)},
    {"double", sizeof(double), alignof(double)},
    {"bool", sizeof(bool), alignof(bool)},
    {"byte", sizeof(unsigned char), 0},
    {"char", sizeof(char), alignof(char)},
    {"uchar", sizeof(unsigned char), alignof(unsigned char)},
    {"short", sizeof(short), alignof(short)},
    {"ushort", sizeof(unsigned short), alignof(unsigned short)},
    {"int", sizeof(int), alignof(int)},
    {"uint", sizeof(unsigned int), alignof(unsigned int)},
    {"long", sizeof(long), alignof(long)},
    {"ulong", sizeof(unsigned long), alignof(unsigned long)},
    {"longlong", sizeof(long long), alignof(long long)},
    {"ulonglong", sizeof(unsigned long long), alignof(unsigned long long)},
    {"pointer", sizeof(void*), alignof(void*)},
    {"size_t", sizeof(size_t), alignof(size_t)},
    {"Object", sizeof(ObjectSlot), alignof(ObjectSlot)},
};

#if defined(_WIN64)
static_assert(sizeof(long) == 4 && alignof(long) == 4,
              "64-bit Windows keeps long at 32 bits");
#elif defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(long) == 8, "LP64 targets have a 64-bit long");
#endif
#if INTPTR_MAX == INT64_MAX
// Two 8-byte handles and a 1-byte flag take 17 bytes, which 8-byte alignment rounds up to 24.
static_assert(sizeof(ObjectSlot) == 24 && alignof(ObjectSlot) == 8,
              "two pointer-sized handles and a flag, padded");
#endif

// kAlign picks the column at compile time: true reads align, false reads size.
template <bool kAlign>
napi_value MakeTable(napi_env env) {
  napi_value table = nullptr;
  Check(env, napi_create_object(env, &table));
  for (const TypeRow& row : kTypeRows) {
    size_t value = kAlign ? row.align : row.size;
    // Zero marks a property to leave out. The "byte" row has align 0, so it appears in the sizeof
    // table as 1 and is absent from the alignof table. No sizeof is ever 0, so the sizeof table
    // keeps every row.
    if (value == 0) continue;
    napi_value number = nullptr;
    // A double holds these small integers exactly.
    Check(env, napi_create_double(env, static_cast<double>(value), &number));
    Check(env, napi_set_named_property(env, table, row.key, number));
  }
  return table;
}

}  // namespace

napi_value MakeSizeofTable(napi_env env) { return MakeTable<false>(env); }

napi_value MakeAlignofTable(napi_env env) { return MakeTable<true>(env); }

}  // namespace bytewell
