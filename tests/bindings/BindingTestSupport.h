// A Lua state with the Qel module and a few engine classes of the tests'
// own bound as "QelTest" classes:
//     Shape : Qel::Object (bound), Circle : Shape (bound), Dot : Circle (not
//     bound), Other : Qel::Object (bound), Lua__Shape (a wrapper table).
// Scripts write lines with out(...).
#pragma once
#include "Bindings/BoundTypes.h"
#include "Bindings/QelModule.h"
#include "Common/MemoryHeap.h"
#include "Common/RTTIClass.h"
#include <initializer_list>
#include <string>

namespace QelTest
{
class Shape : public Qel::RTTIClass<Shape, Qel::Object>
{
public:
    Shape() { ++alive; }
    ~Shape() override
    {
        --alive;
        ++destroyed;
        delete child;
    }
    int GetId() const { return id; }
    void SetId(int value) { id = value; }

    static int alive;
    static int destroyed;
    Shape* child = nullptr;
    int id = 0;
};
class Circle : public Qel::RTTIClass<Circle, Shape>
{
};
class Dot : public Qel::RTTIClass<Dot, Circle>
{
};
class Other : public Qel::RTTIClass<Other, Qel::Object>
{
};

// The heap value copies come from; made current on first use.
Qel::MemoryHeap* GetTestHeap();

// A chunk and what it must write.
struct ScriptCase
{
    const char* code;
    const char* output;
};

class LuaTest
{
public:
    LuaTest();
    ~LuaTest();
    LuaTest(const LuaTest&) = delete;
    LuaTest& operator=(const LuaTest&) = delete;

    // Runs a chunk; what it wrote with out(...), one line per call, or
    // "error: <message>".
    std::string Run(const std::string& code);
    // Runs each case, expecting its output.
    void Check(std::initializer_list<ScriptCase> cases);
    void Close();

    lua_State* L;
    std::string output;
};
} // namespace QelTest

QEL_DECLARE_CLASS(QelTest::Shape, Qel::Object);
QEL_DECLARE_CLASS(QelTest::Circle, QelTest::Shape);
QEL_DECLARE_CLASS(QelTest::Dot, QelTest::Circle);
QEL_DECLARE_CLASS(QelTest::Other, Qel::Object);
QEL_BINDING_TYPE(QelTest::Shape, "QelTest::Shape");
QEL_BINDING_TYPE(QelTest::Circle, "QelTest::Circle");
QEL_BINDING_TYPE(QelTest::Other, "QelTest::Other");
