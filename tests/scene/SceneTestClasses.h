// Test-only scene classes: an animable actor with float, Vector2 and Colour
// properties, a container that logs its updates, a key hook that logs, and a
// graphic that fills its rectangle through the renderer.
#pragma once
#include "Common/Actor.h"
#include "Common/Graphic.h"
#include <string>
#include <vector>

namespace QelTest
{
// Not a container. "Alpha", "Offset", "Tint" and "Cue" are animatable ("Cue"
// logs its keys); "Caption" is not; "OldAlpha" is obsolete but animatable.
class Sprite : public Qel::AnimableClass<Sprite, Qel::Actor>
{
public:
    float alpha = 1.0f;
    Qel::Vector2 offset;
    Qel::Color tint = Qel::Color(0xFFFFFFFFu);
    float cue = 0.0f;
    std::string caption;

    static void Register();
};

// A container that records the time of every Update.
class Group : public Qel::AnimableClass<Group, Qel::Actor>
{
public:
    Group() { compound = true; }
    void Update(int32_t timeDelta) override
    {
        updates.push_back(timeDelta);
        Qel::Actor::Update(timeDelta);
    }
    std::vector<int32_t> updates;
    using Qel::Actor::ApplyEasing;
};

// A container that fills its rectangle in the context's colour, between
// BeginDraw and EndDraw, before its children draw; logs its name when it
// draws.
class Panel : public Qel::AnimableClass<Panel, Qel::Graphic>
{
public:
    Panel() { compound = true; }
    void RenderInContext(const Qel::RenderContext& context) override;
};

// "<name>:<key index>" of each call of the "Cue" key hook.
std::vector<std::string>& CueLog();
// Names of the panels drawn, in order.
std::vector<std::string>& DrawLog();
} // namespace QelTest

QEL_DECLARE_CLASS(QelTest::Sprite, Qel::Actor);
QEL_DECLARE_CLASS(QelTest::Group, Qel::Actor);
QEL_DECLARE_CLASS(QelTest::Panel, Qel::Graphic);
