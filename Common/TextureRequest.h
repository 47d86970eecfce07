// Who is asking the texture manager for a texture. A missing image's
// warning names only the manager's key (lower-cased, without extension);
// an asker that sets one of these up for as long as it asks gets named too,
// with the path as it wrote it. The text is made only when it is needed.
#pragma once
#include <string>

namespace Qel
{
class TextureRequest
{
public:
    TextureRequest(const TextureRequest&) = delete;
    TextureRequest& operator=(const TextureRequest&) = delete;

    // The innermost request of this thread, or null.
    static const TextureRequest* Current() noexcept;

    // For example: TexturePath "Images/Logo.png" of Qel::Image "menu/logo".
    virtual std::string Describe() const = 0;

protected:
    TextureRequest() noexcept;
    ~TextureRequest();

private:
    const TextureRequest* outer;
};
} // namespace Qel
