// Qel::NoThrowScope: marks engine code that no exception may leave
// (destructors, and the clean-up they run). A script hook that fails while
// one is open keeps its error instead of throwing it; the error is raised at
// the next point where throwing is safe: the end of the script's call into
// the engine, or a safe point of the engine's own (RaiseKeptErrors).
#pragma once

namespace Qel
{
class NoThrowScope
{
public:
    NoThrowScope() { ++depth; }
    ~NoThrowScope() { --depth; }
    NoThrowScope(const NoThrowScope&) = delete;
    NoThrowScope& operator=(const NoThrowScope&) = delete;

    static bool IsOpen() { return depth != 0; }

private:
    static inline thread_local int depth = 0;
};

namespace Detail
{
// Installed by the script bindings: raises an error a hook kept, if any.
inline void (*raiseKeptErrors)() = nullptr;
} // namespace Detail

// A safe point of the engine (between the steps of a frame): an error a hook
// kept is raised here. Nothing happens inside a NoThrowScope.
inline void RaiseKeptErrors()
{
    if (Detail::raiseKeptErrors && !NoThrowScope::IsOpen())
        Detail::raiseKeptErrors();
}
} // namespace Qel
