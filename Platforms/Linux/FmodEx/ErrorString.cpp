// Texts of the result codes. The engine prints them beside the code.
#include "Platforms/Linux/FmodEx/FmodEx.h"
#include <cstring>

extern "C" const char* FMOD_ErrorString(FMOD_RESULT errcode)
{
    // Callers hand over any int: read it as one, since a value outside the
    // enumeration's range is not a value of the type.
    int code;
    std::memcpy(&code, &errcode, sizeof code);
    switch (code)
    {
    case FMOD_OK:
        return "No error.";
    case FMOD_ERR_CHANNEL_ALLOC:
        return "No channel could be taken for the sound.";
    case FMOD_ERR_FILE_BAD:
        return "The file could not be read.";
    case FMOD_ERR_FILE_COULDNOTSEEK:
        return "Seeking in the file failed.";
    case FMOD_ERR_FILE_EOF:
        return "The file ended before its data did.";
    case FMOD_ERR_FILE_NOTFOUND:
        return "File not found. ";
    case FMOD_ERR_FORMAT:
        return "The audio format is not supported.";
    case FMOD_ERR_INITIALIZATION:
        return "The system was not initialised for this call.";
    case FMOD_ERR_INITIALIZED:
        return "This call must come before the system is initialised.";
    case FMOD_ERR_INVALID_HANDLE:
        return "The handle is not valid (stale or never made).";
    case FMOD_ERR_INVALID_PARAM:
        return "A parameter is not valid.";
    case FMOD_ERR_INVALID_POSITION:
        return "The position lies outside the sound.";
    case FMOD_ERR_MEMORY:
        return "Out of memory.";
    case FMOD_ERR_OUTPUT_INIT:
        return "The output device could not be opened.";
    case FMOD_ERR_UNINITIALIZED:
        return "The system is not initialised.";
    case FMOD_ERR_UNSUPPORTED:
        return "The call is not supported.";
    }
    return "Unknown error.";
}
