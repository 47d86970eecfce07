// What scripts see of the reflection layer: objects, the class registry,
// class descriptors, and property and collection descriptors.
#include "Bindings/BoundTypes.h"
#include "Common/PropertyInfo.h"
#include "tests/bindings/BindingTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace QelTest
{
// A class with a property of each kind scripts can reach, a read-only one
// and an obsolete one.
class Gadget : public Qel::RTTIClass<Gadget, Qel::Object>
{
public:
    // Backs both "Level" and the obsolete "OldLevel". The typed test writes 7.9 and -7.9 and
    // expects 7 and -7 back, so fractions are cut toward zero.
    int level = 0;
    // Setting it from Lua with 0 reads back true, because Lua counts 0 as true.
    bool lit = false;
    // Written with 0.1, it reads back unequal to Lua's 0.1 but within 1e-7, as a float holds it.
    float weight = 0;
    // Setting it to nil from Lua reads back as the empty string, shown as "[]" in the typed test.
    std::string label;

    // Given to QEL_IMPLEMENT_CLASS below. It registers the four fields, a getter-only "Serial" and
    // the obsolete "OldLevel".
    static void Register();
};
} // namespace QelTest

QEL_DECLARE_CLASS(QelTest::Gadget, Qel::Object);
QEL_IMPLEMENT_CLASS(QelTest::Gadget, Qel::Object, &QelTest::Gadget::Register);

void QelTest::Gadget::Register()
{
    // Scripts find each property by the name given here, not by the member's name.
    Qel::RegisterClassField<Gadget>("Level", &Gadget::level);
    Qel::RegisterClassField<Gadget>("Lit", &Gadget::lit);
    Qel::RegisterClassField<Gadget>("Weight", &Gadget::weight);
    Qel::RegisterClassField<Gadget>("Label", &Gadget::label);
    // With no setter, "Serial" reads 42 for any Gadget, and SetValue fails with "Attempt to write
    // read-only property".
    Qel::RegisterClassProperty<int, Gadget>(
        "Serial", [](const Gadget&) { return 42; }, nullptr);
    // Flagged obsolete, it shares level with "Level". FindProperty leaves it out and only
    // FindObsoleteProperty returns it.
    Qel::RegisterClassField<Gadget>("OldLevel", &Gadget::level, Qel::PROPERTY_OBSOLETE);
}

namespace
{
using QelTest::LuaTest;

// Each test gets a fresh state with three script helpers and reports that throw, so failing engine
// calls surface as script errors.
class ReflectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests compare Shape::alive against absolute counts, so it starts from zero.
        QelTest::Shape::alive = 0;
        // The parentheses keep only the first result of FindClass, dropping the name it echoes.
        // property always searches base classes too.
        lua.Run("Registry = Qel.ClassRegistry\n"
                "function class(name) return (Registry:FindClass(name)) end\n"
                "function property(class, name) return (class:FindProperty(name, true)) end");
    }

    // Runs each script and compares its whole output with the expected text.
    void Check(std::initializer_list<QelTest::ScriptCase> cases) { lua.Check(cases); }

    // The engine's failure reports throw; the bindings turn them into script errors.
    QelTest::ThrowingReports reports;
    // Declared after reports, so the state is built after it and destroyed before it, and failure
    // reports still throw while the state closes.
    LuaTest lua;
};

// IsKindOf called from Lua returns a second value, the name it was given, which is why
// "Qel::Object" and "NoSuchClass" end the lines.
TEST_F(ReflectionTest, Objects)
{
    // The script class case restores the engine class before deleting the script one, so no object
    // is left pointing at a deleted descriptor.
    Check({
        {"local o = Qel.Object() out(o.className, o:IsKindOf('Qel::Object'))",
         "Qel::Object true Qel::Object\n"},
        {"local m = Registry:CreateObject('Qel::Marker')\n"
         "out(m.className, m:IsKindOf('Qel::Object'), m:IsKindOf('Qel::Actor'), m:IsKindOf('NoSuchClass'))\n"
         "m:ToLuaEnforceClassWrapper() m:delete()",
         "Qel::Marker true false false NoSuchClass\n"},
        // A script class takes the object over; the engine class stays its base.
        {"local o = Qel.Object() local c = Qel.ClassInfo('ScriptThing', class('Qel::Object'))\n"
         "o:OverrideClassInfo(c) out(o.className, o:IsKindOf('ScriptThing'), o:IsKindOf('Qel::Object'))\n"
         "o:OverrideClassInfo(class('Qel::Object')) c:delete()",
         "ScriptThing true true Qel::Object\n"},
        {"out(select(2, pcall(Qel.Object.OverrideClassInfo, Qel.Object(), nil)))",
         "test:1: Qel.Object.OverrideClassInfo: argument #2 must be a Qel::ClassInfo, got nil\n"},
    });

    // delete destroys at once; the box then refuses the object.
    lua.Run("s = QelTest.Shape.new()");
    // The object made with new stays alive while the global holds its box.
    EXPECT_EQ(1, QelTest::Shape::alive);
    // After delete, reading through the still-referenced box is refused as a deleted object, not a
    // crash.
    EXPECT_EQ("test:1: QelTest.Shape.id: argument #1 (self) is an object that was deleted\n",
              lua.Run("s:delete() out(select(2, pcall(function() return s.id end)))"));
    // delete destroyed the object at once, without waiting for collection.
    EXPECT_EQ(0, QelTest::Shape::alive);
}

// FindClass and CreateObject return the found or made thing plus the name asked for. For an
// unknown name they return nil and that name.
TEST_F(ReflectionTest, ClassRegistryFindsAndCreates)
{
    Check({
        {"local r = Registry:GetInstance() out(tolua.type(r), rawequal(r, Registry.GetInstance()))",
         "Qel::ClassRegistry true\n"},
        {"local c, name = Registry:FindClass('Qel::Graphic')\n"
         "out(tolua.type(c), c.className, c.baseClassInfo.className, name, rawequal(c, "
         "class('Qel::Graphic')))",
         "Qel::ClassInfo Qel::Graphic Qel::Actor Qel::Graphic true\n"},
        {"out(Registry:FindClass('NoSuchClass'))", "nil NoSuchClass\n"},
        {"out(class('Qel::Object').baseClassInfo)", "nil\n"},
        // Pushed as its most derived bound class, not owned by Lua.
        {"local m, name = Registry:CreateObject('Qel::Marker')\n"
         "out(tolua.type(m), getmetatable(m) == Qel.Marker, name) m:delete()",
         "Qel::Marker true Qel::Marker\n"},
        {"local g = class('Qel::Graphic'):CreateInstance() out(g.className) g:delete()", "Qel::Graphic\n"},
        // A class a script made has no factory.
        {"local c = Qel.ClassInfo('Bare', nil) out(c:CreateInstance(), (Registry:CreateObject('Bare'))) "
         "c:delete()",
         "nil nil\n"},
    });

    // An unknown class raises an error that names the bound function and the class.
    std::string unknown = lua.Run("Registry:CreateObject('NoSuchClass')");
    EXPECT_NE(std::string::npos, unknown.find("Qel.ClassRegistry.CreateObject:")) << unknown;
    EXPECT_NE(std::string::npos, unknown.find("Unknown class: NoSuchClass")) << unknown;
    // Naming a class the registry knows but cannot instantiate fails with its own message.
    std::string abstract = lua.Run("Registry:CreateObject('Qel::Animator')");
    EXPECT_NE(std::string::npos, abstract.find("Attempt to instantiate abstract class")) << abstract;
}

// FindProperty with no second argument searches base classes, as with true. With false only the
// class itself is searched.
TEST_F(ReflectionTest, ClassDescriptors)
{
    // The metadata case shows "$CLASS_NAME$" replaced by the class's name each time it appears.
    Check({
        // Properties declared by a base class are found only with the bases,
        // which are searched unless the script says otherwise.
        {"local g = class('Qel::Graphic')\n"
         "out(g:FindProperty('Name', true).name, g:FindProperty('Name', false), g:FindProperty('Name').name)",
         "Name nil Name\n"},
        {"local g = class('QelTest::Gadget')\n"
         "out(g:FindProperty('OldLevel', true), g:FindObsoleteProperty('OldLevel', false).name)",
         "nil OldLevel\n"},
        {"local g, a = class('Qel::Graphic'), class('Qel::Actor')\n"
         "out(g:IsKindOf(a), a:IsKindOf(g), a:IsKindOf(a), a:IsKindOf(nil))",
         "true false true false\n"},
        {"local c = Qel.ClassInfo('Widget', class('Qel::Object'))\n"
         "c.metadata = \"'Metadata::Class' { Name '$CLASS_NAME$' Of '$CLASS_NAME$' }\"\n"
         "out(c.metadata) c:delete()",
         "'Metadata::Class' { Name 'Widget' Of 'Widget' }\n"},
    });
}

// Script-made classes register under their name and leave the registry when deleted. An engine
// class refuses delete, and so does a base that still has derived classes.
TEST_F(ReflectionTest, ScriptMadeClassDescriptors)
{
    // The last case shows a class made by the call and dropped is collected and unregistered.
    Check({
        {"local c, name = Qel.ClassInfo:new('Widget', class('Qel::Actor'))\n"
         "out(name, rawequal(c, class('Widget')), c.baseClassInfo.className, "
         "c:IsKindOf(class('Qel::Object')))\n"
         "c:delete() out(class('Widget'), select(2, pcall(function() return c.className end)))",
         "Widget true Qel::Actor true\n"
         "nil test:3: Qel.ClassInfo.className: argument #1 (self) is an object that was deleted\n"},
        // Engine classes are static; a base must outlive the classes on it.
        {"out(select(2, pcall(class('Qel::Actor').delete, class('Qel::Actor'))), class('Qel::Actor') ~= nil)",
         "test:1: Qel.ClassInfo.delete: Qel::Actor is a class of the engine; only classes made by scripts "
         "can be deleted true\n"},
        {"local base = Qel.ClassInfo('Base', nil) local derived = Qel.ClassInfo('Derived', base)\n"
         "out(select(2, pcall(base.delete, base))) derived:delete() base:delete() out(class('Base'))",
         "test:2: Qel.ClassInfo.delete: classes derive from Base\nnil\n"},
        // Lua owns one made by the class call.
        {"do local c = Qel.ClassInfo('Passing', nil) end collectgarbage('collect') out(class('Passing'))",
         "nil\n"},
    });
}

// A descriptor can be registered with one class only. Once registered, it is owned by the class
// and dies with it, even if Lua owned it first.
TEST_F(ReflectionTest, RegisteringDescriptorsHandsThemToTheClass)
{
    // The final error comes from the class's delete, which also destroyed the collection made by
    // new_local.
    Check({
        {"local c = Qel.ClassInfo('Holder', class('Qel::Object'))\n"
         "local items, name = Qel.ObjectCollectionInfo:new_local('Items')\n"
         "out(tolua.type(items), name) c:RegisterCollection(items)\n"
         "out(select(2, pcall(c.RegisterCollection, c, items)))\n"
         "out(select(2, pcall(c.RegisterProperty, c, property(class('Qel::Actor'), 'Name'))))\n"
         "out(select(2, pcall(items.GetCollection, items, Qel.Object())))\n"
         "c:delete() out(select(2, pcall(function() return items:GetCollection(Qel.Object()) end)))",
         "Qel::ObjectCollectionInfo Items\n"
         "test:4: Qel.ClassInfo.RegisterCollection: collection Items is registered with a class already\n"
         "test:5: Qel.ClassInfo.RegisterProperty: property Name is registered with a class already\n"
         "test:6: Qel.ObjectCollectionInfo.GetCollection: collection Items has no accessor\n"
         "test:7: Qel.ObjectCollectionInfo.GetCollection: argument #1 (self) is an object that was "
         "deleted\n"},
        // The class call gave it to Lua; the class took it over.
        {"local c = Qel.ClassInfo('Holder', nil) c:RegisterCollection(Qel.ObjectCollectionInfo('Kept'))\n"
         "collectgarbage('collect') c:delete() out('ok')",
         "ok\n"},
    });
}

// Each field type maps to its own descriptor class. A property with no typed class, such as
// "Attributes", is a plain Qel::PropertyInfo.
TEST_F(ReflectionTest, TypedPropertiesReadAndWrite)
{
    // The owner case collects garbage first, so ownerClass still resolves after the descriptor's
    // box may have been renewed.
    Check({
        {"local g = class('QelTest::Gadget')\n"
         "for _, name in ipairs({'Level', 'Lit', 'Weight', 'Label', 'Name'}) do\n"
         "  local p = property(g, name) or property(class('Qel::Actor'), name)\n"
         "  out(name, tolua.type(p), p.ownerClass.className)\n"
         "end\n"
         "out(tolua.type(property(class('Qel::Actor'), 'Attributes')))",
         "Level Qel::IntPropertyInfo QelTest::Gadget\n"
         "Lit Qel::BoolPropertyInfo QelTest::Gadget\n"
         "Weight Qel::FloatPropertyInfo QelTest::Gadget\n"
         "Label Qel::StringPropertyInfo QelTest::Gadget\n"
         "Name Qel::StringPropertyInfo Qel::Actor\n"
         "Qel::PropertyInfo\n"},
        // The owner arrives read-only: its const members answer, the others refuse.
        {"local p = property(class('QelTest::Gadget'), 'Level') collectgarbage('collect')\n"
         "local owner = p.ownerClass\n"
         "out(tolua.type(owner), owner.className, owner:FindProperty('Lit', false).name)\n"
         "out(select(2, pcall(owner.RegisterProperty, owner, p)))",
         "const Qel::ClassInfo QelTest::Gadget Lit\n"
         "test:4: Qel.ClassInfo.RegisterProperty: argument #1 (self) must be a Qel::ClassInfo, got const "
         "Qel::ClassInfo\n"},
        {"local g = class('QelTest::Gadget') local o = g:CreateInstance()\n"
         "local level, lit, weight, label = property(g, 'Level'), property(g, 'Lit'), property(g, 'Weight'), "
         "property(g, 'Label')\n"
         "level:SetValue(o, 7.9) local a = level:GetValue(o) level:SetValue(o, -7.9)\n"
         "lit:SetValue(o, 0) weight:SetValue(o, 0.1)\n"
         "out(a, level:GetValue(o), lit:GetValue(o), weight:GetValue(o) == 0.1, math.abs(weight:GetValue(o) "
         "- "
         "0.1) < 1e-7)\n"
         "out(label:SetValue(o, 'tag')) out(label:GetValue(o)) label:SetValue(o, nil) out('[' .. "
         "label:GetValue(o) .. ']')\n"
         "o:delete()",
         "7 -7 true false true\ntag\ntag\n[]\n"},
        // Only objects of the declaring class.
        {"local p = property(class('QelTest::Gadget'), 'Level')\n"
         "out(select(2, pcall(p.GetValue, p, Qel.Object())))\n"
         "out(select(2, pcall(p.SetValue, p, nil, 1)))",
         "test:2: Qel.IntPropertyInfo.GetValue: Qel::Object has no property Level of QelTest::Gadget\n"
         "test:3: Qel.IntPropertyInfo.SetValue: argument #2 must be a Qel::Object, got nil\n"},
    });

    // The object is deleted before the error is rethrown, so the failed write leaks no Gadget.
    // error(e, 0) adds no position of its own.
    std::string readOnly = lua.Run("local g = class('QelTest::Gadget')\n"
                                   "local p = property(g, 'Serial') local o = g:CreateInstance()\n"
                                   "out(p:GetValue(o)) local ok, e = pcall(p.SetValue, p, o, 1) o:delete() "
                                   "error(e, 0)");
    // Position 0 means the output starts with the value read and then the runner's "error: " line
    // for the refused write.
    EXPECT_EQ(0u, readOnly.find("42\nerror: test:3: Qel.IntPropertyInfo.SetValue: ")) << readOnly;
    // The engine's own message comes after the bound function's prefix.
    EXPECT_NE(std::string::npos, readOnly.find("Attempt to write read-only property")) << readOnly;
}
} // namespace
