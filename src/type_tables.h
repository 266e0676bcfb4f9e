// The `sizeof` and `alignof` objects: sizes and alignments of native types on
// the build target.
#ifndef BYTEWELL_TYPE_TABLES_H_
#define BYTEWELL_TYPE_TABLES_H_

#include <node_api.h>

namespace bytewell {

napi_value MakeSizeofTable(napi_env env);
napi_value MakeAlignofTable(napi_env env);

}  // namespace bytewell

#endif  // BYTEWELL_TYPE_TABLES_H_
