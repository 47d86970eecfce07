// A test-only class hierarchy that exercises every property value type, an
// obsolete and a read-only property, virtual accessors, collections with and
// without hooks and an abstract class.
#pragma once
#include "Common/Collection.h"
#include "Common/Math.h"
#include "Common/Object.h"
#include "Common/RTTIClass.h"
#include <string>
#include <vector>

namespace QelTest
{
enum Mode : int
{
    MODE_NONE = 0,
    MODE_FIRST = 1,
    MODE_SECOND = 2,
};

enum Bits : int
{
    BIT_INNER = 1,
    BIT_OUTER = 2,
};

class Node;

// Child list whose hooks keep each child's parent and log every call.
class NodeCollection : public Qel::Collection<NodeCollection, Node>
{
public:
    explicit NodeCollection(Node* owner_) : Collection(true), owner(owner_) {}
    ~NodeCollection() override { Clear(); }

    void OnAdd(uint32_t index);
    void OnRemove(uint32_t index);

    Node* owner;
    std::vector<std::string> log;
    // When set, OnAdd fails its assertion after logging.
    bool failNextAdd = false;
};

class Node : public Qel::RTTIClass<Node, Qel::Object>
{
public:
    Node();
    ~Node() override;

    Node* parent = nullptr;
    std::string name;
    NodeCollection children;
    static void Register();
};

class Sample : public Qel::RTTIClass<Sample, Node>
{
public:
    int count = 3;
    unsigned int mask = 0;
    float weight = 1.5f;
    bool enabled = true;
    std::string text = "default";
    char16_t character = u'A';
    Qel::Vector2 position;
    Qel::Color color = Qel::Color(0xFFFFFFFFu);
    Qel::RandomPair spread = Qel::RandomPair(1.0f, 0.0f);
    Qel::EaseParameters ease;
    Mode mode = MODE_NONE;
    Bits bits = BIT_INNER;

    // Served through a virtual accessor pair.
    virtual float GetScale() const { return scale; }
    virtual void SetScale(float value) { scale = value; }
    float scale = 1.0f;

    Qel::ObjectCollection extras{true};

    static void Register();
};

// Overrides the accessors that Sample's descriptor calls.
class DoubledSample : public Qel::RTTIClass<DoubledSample, Sample>
{
public:
    float GetScale() const override { return scale * 2.0f; }
    void SetScale(float value) override { scale = value / 2.0f; }
};

class Shape : public Qel::AbstractRTTIClass<Shape, Qel::Object>
{
public:
    virtual float Area() const = 0;
    int sides = 0;
    static void Register();
};

// Not registered: its objects report Shape's descriptor.
class Square : public Shape
{
public:
    float Area() const override { return 1.0f; }
};

template <class T> class Holder : public Qel::RTTIClass<Holder<T>, Qel::Object>
{
public:
    T value{};
};

// Every class name registered by the test hierarchy, as files hold it.
extern const char* const RegisteredNames[];
extern const size_t RegisteredNameCount;
} // namespace QelTest

QEL_DECLARE_CLASS(QelTest::Node, Qel::Object);
QEL_DECLARE_CLASS(QelTest::Sample, QelTest::Node);
QEL_DECLARE_CLASS(QelTest::DoubledSample, QelTest::Sample);
QEL_DECLARE_ABSTRACT_CLASS(QelTest::Shape, Qel::Object);
QEL_DECLARE_CLASS(QelTest::Holder<std::string>, Qel::Object);
QEL_DECLARE_CLASS(QelTest::Holder<Qel::Vector2>, Qel::Object);
