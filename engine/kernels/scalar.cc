// The scalar kernel: a byte at a time. The definition the vector kernels
// are checked against, and the one a build without SSE2 has.
#include "engine/kernels/kernel_bytes.h"

namespace kelvane::kernels {
namespace {

struct TScalar {
  template <const TKernelBytes& k>
  static TCopied Copy(const char* in, const char* limit, char* out) {
    return CopyScalarUpTo<k>(in, limit, out);
  }
};

}  // namespace

constinit const TCopyTable kScalarCopies = MakeCopyTable<TScalar>();

}  // namespace kelvane::kernels
