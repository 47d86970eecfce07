// The check after every FMOD call (a failure is reported as an error naming
// the calling file and line and FMOD's text for the code), and the memory
// callbacks.
#pragma once
#include "Platforms/Win32/FmodApi.h"

namespace Qel
{
namespace Detail
{
// False (after the report) unless `result` is FMOD_OK.
bool CheckFmodResult(FMOD_RESULT result, const char* file, int line);

// The memory callbacks the sound system gives FMOD.
void* F_CALLBACK AllocateForFmod(unsigned int size, FMOD_MEMORY_TYPE type, const char* source);
void* F_CALLBACK ReallocateForFmod(void* block, unsigned int size, FMOD_MEMORY_TYPE type, const char* source);
void F_CALLBACK FreeForFmod(void* block, FMOD_MEMORY_TYPE type, const char* source);
} // namespace Detail
} // namespace Qel

#define QEL_FMOD_CHECK(call) ::Qel::Detail::CheckFmodResult((call), __FILE__, __LINE__)
