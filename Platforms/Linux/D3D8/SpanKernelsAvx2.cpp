// The sprite row kernels in 32-byte vectors (built for that instruction set).
#define QEL_SPAN_KERNEL_BYTES 32
#include "Platforms/Linux/D3D8/SpanKernels.h"

namespace D3D8Detail
{
const SpanKernelTable& Avx2Kernels()
{
    return SpanKernels<QEL_SPAN_KERNEL_BYTES>::Table();
}
} // namespace D3D8Detail
