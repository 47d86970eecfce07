// Qel::Text: a text label of a scene, drawn with a font of the font system
// over the graphic's rectangle. A text beginning with '$' is a key of the
// localisation dictionary.
#pragma once
#include "Common/Graphic.h"
#include "Common/TextLook.h"
#include <string>

namespace Qel
{
class Text : public AnimableClass<Text, Graphic>, public TextLook
{
public:
    void RenderInContext(const RenderContext& context) override;

    static void Register();
    static void SetMetadata(std::string text);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Text, Qel::Graphic);
