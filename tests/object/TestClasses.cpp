/*
 * Registers the test hierarchy with the class registry and defines what each class exposes to
 * archives. Each Register function is passed to its class's macro, and the order of its calls
 * fixes the order of properties in lists and in written text. NodeCollection's hooks keep each
 * child's parent pointer in step with its membership and log every call.
 */
#include "tests/object/TestClasses.h"
#include "Common/CollectionInfo.h"
#include "Common/Diagnostics.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(QelTest::Node, Qel::Object, &QelTest::Node::Register);
QEL_IMPLEMENT_CLASS(QelTest::Sample, QelTest::Node, &QelTest::Sample::Register);
QEL_IMPLEMENT_CLASS(QelTest::DoubledSample, QelTest::Sample, nullptr);
QEL_IMPLEMENT_ABSTRACT_CLASS(QelTest::Shape, Qel::Object, &QelTest::Shape::Register);
QEL_IMPLEMENT_CLASS(QelTest::Holder<std::string>, Qel::Object, nullptr);
QEL_IMPLEMENT_CLASS(QelTest::Holder<Qel::Vector2>, Qel::Object, nullptr);

namespace QelTest
{
// Listed in the order of the macros above; index 4 is the expanded spelling of
// Holder<std::string>, which a test compares exactly.
const char* const RegisteredNames[] = {
    "QelTest::Node",
    "QelTest::Sample",
    "QelTest::DoubledSample",
    "QelTest::Shape",
    "QelTest::Holder<std::basic_string<char,std::char_traits<char>,std::allocator<char>>>",
    "QelTest::Holder<Qel::Vector2>",
};
// Derived from the array, so adding a name needs no separate count to update.
const size_t RegisteredNameCount = sizeof(RegisteredNames) / sizeof(RegisteredNames[0]);

void NodeCollection::OnAdd(uint32_t index)
{
    // The log entry is made before the failure check, so a failed add still appears in it, while
    // that child's parent is left unset.
    Node* child = Get(index);
    log.push_back("add " + std::to_string(index) + " " + (child ? child->name : "null"));
    if (failNextAdd)
    {
        failNextAdd = false;
        QEL_ASSERT_MSG(false, "Add hook failed");
    }
    if (child)
        child->parent = owner;
}

void NodeCollection::OnRemove(uint32_t index)
{
    Node* child = Get(index);
    log.push_back("remove " + std::to_string(index) + " " + (child ? child->name : "null"));
    if (child)
        child->parent = nullptr;
}

Node::Node() : children(this) {}

Node::~Node()
{
    // Clearing in the destructor body runs the remove hooks while this Node is still whole, so
    // each child's parent is reset before its owner goes.
    children.Clear();
}

void Node::Register()
{
    Qel::RegisterClassField<Node>("Name", &Node::name);
    GetStaticClassInfo()->RegisterCollection(
        new Qel::TypedCollectionInfo<Node, NodeCollection>("Children", &Node::children));
}

void Sample::Register()
{
    using Qel::RegisterClassField;
    RegisterClassField<Sample>("Count", &Sample::count);
    RegisterClassField<Sample>("Mask", &Sample::mask);
    RegisterClassField<Sample>("Weight", &Sample::weight);
    RegisterClassField<Sample>("Enabled", &Sample::enabled);
    RegisterClassField<Sample>("Text", &Sample::text);
    RegisterClassField<Sample>("Character", &Sample::character);
    RegisterClassField<Sample>("Position", &Sample::position);
    RegisterClassField<Sample>("Color", &Sample::color);
    RegisterClassField<Sample>("Spread", &Sample::spread);
    RegisterClassField<Sample>("Ease", &Sample::ease);
    RegisterClassField<Sample>("Mode", &Sample::mode);
    RegisterClassField<Sample>("Bits", &Sample::bits);
    // Registered through the virtual getter and setter, so a subclass override takes effect under
    // Sample's descriptor.
    Qel::RegisterClassProperty<float, Sample>("Scale", &Sample::GetScale, &Sample::SetScale);
    // Read-only: never written, and a file naming it does not load.
    Qel::RegisterClassProperty<int, Sample>(
        "Stamp", [](const Sample& s) { return int(s.GetStamp()); }, nullptr);
    // Old files named the text "Caption".
    RegisterClassField<Sample>("Caption", &Sample::text, Qel::PROPERTY_OBSOLETE);
    GetStaticClassInfo()->RegisterCollection(
        new Qel::TypedCollectionInfo<Sample, Qel::ObjectCollection>("Extras", &Sample::extras));
}

void Shape::Register()
{
    Qel::RegisterClassField<Shape>("Sides", &Shape::sides);
}
} // namespace QelTest
