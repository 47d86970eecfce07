/*
 * A thread-local stack of live requests: constructing one makes it innermost; destroying it, in
 * reverse order, restores the outer.
 */
#include "Common/TextureRequest.h"

namespace Qel
{
namespace
{
thread_local const TextureRequest* innermost = nullptr;
} // namespace

TextureRequest::TextureRequest() noexcept : outer(innermost)
{
    innermost = this;
}

TextureRequest::~TextureRequest()
{
    innermost = outer;
}

const TextureRequest* TextureRequest::Current() noexcept
{
    return innermost;
}
} // namespace Qel
