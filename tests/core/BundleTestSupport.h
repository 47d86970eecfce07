// Helpers the bundle tests share.
#pragma once
#include "Common/Bundle.h"
#include "Common/FileSystem.h"
#include <string>

namespace QelTest
{
// A file's whole content through a bundle, "<missing>" when it does not open,
// "<short>" when the read falls short.
inline std::string ReadAll(Qel::Bundle& bundle, const std::string& path)
{
    Qel::FileHandle* handle = bundle.OpenFile(path, Qel::OPEN_READ);
    if (!handle)
        return "<missing>";
    std::string content(static_cast<size_t>(bundle.GetFileSize(handle)), '\0');
    const int read = bundle.ReadFile(handle, &content[0], static_cast<int>(content.size()));
    bundle.CloseFile(handle);
    return read == static_cast<int>(content.size()) ? content : "<short>";
}
} // namespace QelTest
