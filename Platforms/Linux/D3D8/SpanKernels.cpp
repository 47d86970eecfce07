// Which sprite row kernels run: the widest the processor has, unless a test
// forces a narrower one.
#include "Platforms/Linux/D3D8/SpanKernels.h"
#include "Platforms/Linux/D3D8/D3D8.h"
#include <atomic>

namespace D3D8Detail
{
namespace
{
#if defined(__x86_64__) || defined(__i386__)
// Picks the widest table not above `limit` that the processor runs: the 512-bit one needs both
// AVX-512 F and BW, and the 128-bit one is the fallback.
const SpanKernelTable* Widest(unsigned limit)
{
    if (limit >= 512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return &Avx512Kernels();
    if (limit >= 256 && __builtin_cpu_supports("avx2"))
        return &Avx2Kernels();
    return &Sse2Kernels();
}
#else
// Elsewhere the compiler's generic 128-bit vectors.
const SpanKernelTable* Widest(unsigned)
{
    return &Sse2Kernels();
}
#endif

std::atomic<const SpanKernelTable*> chosen{nullptr};
} // namespace

const SpanKernelTable& Kernels()
{
    const SpanKernelTable* table = chosen.load(std::memory_order_acquire);
    // Racing first calls each compute the same pointer, so both storing it leaves one result.
    if (!table)
    {
        table = Widest(512);
        chosen.store(table, std::memory_order_release);
    }
    return *table;
}

bool SetKernelWidth(unsigned bits)
{
    const SpanKernelTable* table = Widest(bits ? bits : 512);
    // Asking for 512 on a processor with only AVX2 yields the 256-bit table, so this returns false
    // and `chosen` stays as it was.
    if (bits && table->width != bits)
        return false;
    chosen.store(table, std::memory_order_release);
    return true;
}
} // namespace D3D8Detail

std::vector<unsigned> D3D8StandIn::KernelWidths()
{
    std::vector<unsigned> widths;
    for (unsigned bits : {128u, 256u, 512u})
        if (D3D8Detail::SetKernelWidth(bits))
            widths.push_back(bits);
    // Each successful probe replaced `chosen`, so this puts back the widest.
    D3D8Detail::SetKernelWidth(0);
    return widths;
}

bool D3D8StandIn::SetKernelWidth(unsigned bits)
{
    return D3D8Detail::SetKernelWidth(bits);
}
