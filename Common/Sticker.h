// Qel::Sticker: a note left in a scene: a pale box with a black frame and
// its text (or, inside a tree, its name) centred in black in the default
// font. Always alpha-blended, whatever its context says.
#pragma once
#include "Common/Graphic.h"
#include <string>

namespace Qel
{
class Sticker : public AnimableClass<Sticker, Graphic>
{
public:
    Sticker();

    void RenderInContext(const RenderContext& context) override;

    std::string text;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Sticker, Qel::Graphic);
