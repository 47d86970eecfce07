// Test-only scene classes: an animable actor with float, Vector2 and Colour
// properties, a container that logs its updates, and a key hook that logs.
#pragma once
#include "Common/Actor.h"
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

// "<name>:<key index>" of each call of the "Cue" key hook.
std::vector<std::string>& CueLog();
} // namespace QelTest

QEL_DECLARE_CLASS(QelTest::Sprite, Qel::Actor);
QEL_DECLARE_CLASS(QelTest::Group, Qel::Actor);
