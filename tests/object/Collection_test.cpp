/*
 * Covers the object collections: how capacity grows and shrinks, refusal of impossible counts,
 * ownership of removed or replaced items, index checks that fail with an assertion and change
 * nothing, the add and remove hooks that a Node's children run, and the CollectionInfo descriptor
 * that reaches a class's collection through its owner. Counted adds one to a caller's int when it
 * is destroyed, so a test can tell exactly which operations delete.
 */
#include "Common/CollectionInfo.h"
#include "tests/object/TestClasses.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <vector>

using namespace Qel;
using namespace QelTest;

namespace
{
// Items that count their deletions.
struct Counted : Node
{
    // The counter belongs to the caller and must outlive every item that points at it.
    explicit Counted(int* deletions_, const char* name_ = "") : deletions(deletions_) { name = name_; }
    ~Counted() override { ++*deletions; }
    int* deletions;
};

const std::string OutOfBounds(int line)
{
    return AssertionText("Common/Collection.h", line, "Index out of bounds");
}

TEST(Collection, CapacityGrowsAndShrinks)
{
    // Expected capacities fit count plus half of it, with a floor of 8, once the count outgrows
    // the capacity: 9 gives 13, 20 gives 30, 10 gives 15. A smaller non-zero count keeps the
    // capacity, and zero frees it.
    ObjectCollection c(false);
    EXPECT_EQ(c.GetCapacity(), 0u);
    c.SetCount(1);
    EXPECT_EQ(c.GetCapacity(), 8u);
    c.SetCount(8);
    EXPECT_EQ(c.GetCapacity(), 8u);
    c.SetCount(9);
    EXPECT_EQ(c.GetCapacity(), 13u);
    c.SetCount(20);
    EXPECT_EQ(c.GetCapacity(), 30u);
    // Slots added by growing are null.
    EXPECT_EQ(c[19], nullptr);
    c.SetCount(0);
    EXPECT_EQ(c.GetCapacity(), 0u);
    c.SetCount(10);
    EXPECT_EQ(c.GetCapacity(), 15u);
    c.SetCount(3);
    EXPECT_EQ(c.GetCapacity(), 15u);
    EXPECT_EQ(c.GetCount(), 3u);
}

TEST(Collection, HugeCountsAreRefusedUntouched)
{
    ObjectCollection c(true);
    Object* item = c.Add(new Object);
    for (uint32_t n : {0xFFFFFFFFu, 0xAAAAAAABu, 0x80000000u})
    {
        // Each refused count throws Memory and leaves the single item where it was.
        EXPECT_THROW(c.SetCount(n), Exception::Memory) << n;
        EXPECT_EQ(c.GetCount(), 1u);
        EXPECT_EQ(c[0], item);
    }
}

TEST(Collection, OwnershipOnRemoveExtractPutAndShrink)
{
    int deletions = 0;
    {
        // Deletions counted: Remove(0) deletes b (1); Put of a over d deletes d (2); Put over a
        // with ownership off deletes nothing; delete a makes 3; leaving the scope with ownership
        // back on deletes the last item, for 4.
        NodeCollection c(nullptr);
        Counted* a = new Counted(&deletions, "a");
        Counted* b = new Counted(&deletions, "b");
        Counted* d = new Counted(&deletions, "d");
        c.Add(a);
        c.Add(b);
        c.Add(d);
        // Extract hands the item back without deleting it.
        EXPECT_EQ(c.Extract(0), a);
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(c.GetCount(), 2u);
        EXPECT_TRUE(c.GetOwnsObjects());
        c.Remove(0); // b
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(c[0], d);

        c.Put(0, d); // the same item again: nothing happens
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(c[0], d);
        c.Put(0, a); // replaces and deletes d
        EXPECT_EQ(deletions, 2);

        c.SetOwnsObjects(false);
        c.Put(0, new Counted(&deletions));
        EXPECT_EQ(deletions, 2);
        delete a;
        c.SetOwnsObjects(true);
    }
    EXPECT_EQ(deletions, 4);
}

TEST(Collection, IndexChecksLeaveTheCollectionUnchanged)
{
    ObjectCollection c(true);
    Object* a = c.Add(new Object);
    // An index equal to the count appends, while 4 with a count of 3 is out of bounds.
    c.Insert(1, new Object); // at the end: appended
    EXPECT_EQ(c.GetCount(), 2u);
    Object* first = new Object;
    c.Insert(0, first);
    EXPECT_EQ(c[0], first);
    EXPECT_EQ(c[1], a);

    // The outsider lives on the stack, so a failed insert must not store it in this owning
    // collection.
    Object outsider;
    EXPECT_EQ(c.IndexOf(&outsider), -1);
    EXPECT_FALSE(c.Exists(&outsider));
    EXPECT_TRUE(c.Exists(a));
    // Each expected text is built from Common/Collection.h and a position in it, so it depends on
    // where each check sits there. Looking up an item that is not stored fails with the same
    // out-of-bounds text.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { c.Insert(4, &outsider); }), OutOfBounds(373));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { c.Get(3); }), OutOfBounds(269));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { c[3]; }), OutOfBounds(260));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { c.Put(3, &outsider); }), OutOfBounds(296));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { c.Extract(&outsider); }), OutOfBounds(417));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { c.Remove(&outsider); }), OutOfBounds(436));
    EXPECT_EQ(c.GetCount(), 3u);
    EXPECT_EQ(c[1], a);
}

TEST(Collection, HooksRunAtEachChange)
{
    Node owner;
    NodeCollection& c = owner.children;
    auto make = [](const char* n)
    {
        Node* node = new Node;
        node->name = n;
        return node;
    };
    Node* a = c.Add(make("a"));
    EXPECT_EQ(a->parent, &owner);
    c.Insert(0, make("b"));
    c.Put(1, make("c")); // a is removed, then c added
    Node* extracted = c.Extract(0u);
    EXPECT_EQ(extracted->parent, nullptr);
    delete extracted;
    c.Add(make("d"));
    c.SetCount(3);
    c.SetCount(0);
    // Trace: [a]; inserting b at 0 gives [b, a]; Put replaces a at 1 with c; Extract removes b at
    // 0, leaving [c]; d is added at 1; growing to 3 logs nothing; shrinking to 0 removes c at 0
    // and d at 1.
    EXPECT_EQ(c.log, (std::vector<std::string>{"add 0 a", "add 0 b", "remove 1 a", "add 1 c", "remove 0 b",
                                               "add 1 d", "remove 0 c", "remove 1 d"}));

    // A failing add hook leaves the item stored.
    c.failNextAdd = true;
    Node* e = make("e");
    // The hook's assertion reaches the caller after the item is stored, so e stays at index 0.
    EXPECT_THROW(c.Add(e), Exception::Assertion);
    EXPECT_EQ(c.GetCount(), 1u);
    EXPECT_EQ(c[0], e);
}

TEST(CollectionInfo, DescriptorOperations)
{
    Node owner;
    ClassInfo::CollectionList list;
    Node::GetStaticClassInfo()->GetCollections(list, false);
    ASSERT_EQ(list.size(), 1u);
    CollectionInfo* children = list[0];
    EXPECT_EQ(children->GetName(), "Children");
    EXPECT_EQ(children->GetItemClass(), Node::GetStaticClassInfo());
    EXPECT_TRUE(children->IsEmpty(&owner));

    // Adding and inserting through the descriptor set the parent just as the collection itself
    // does, and inserting at 0 moves a to index 1.
    Node* a = static_cast<Node*>(children->Add(&owner, new Node));
    EXPECT_EQ(a->parent, &owner);
    children->Insert(&owner, 0, new Node);
    EXPECT_EQ(children->GetCount(&owner), 2u);
    EXPECT_EQ(children->IndexOf(&owner, a), 1);

    // Another class is no item, even though the collection has no empty slot to match.
    Object other;
    // The third slot is null, yet IndexOf for an Object of another class must still give -1, and
    // Remove and Extract must still fail.
    children->SetCount(&owner, 3);
    EXPECT_EQ(children->IndexOf(&owner, &other), -1);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { children->Remove(&owner, &other); }), OutOfBounds(436));
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { children->Extract(&owner, &other); }), OutOfBounds(417));
    EXPECT_EQ(children->Extract(&owner, a), a);
    delete a;
    // This removes the first Node and leaves the null slot, so the count is 1.
    children->Remove(&owner, 0u);
    EXPECT_EQ(children->GetCount(&owner), 1u);
    EXPECT_TRUE(children->GetOwnsObjects(&owner));
    children->Clear(&owner);
    EXPECT_TRUE(children->IsEmpty(&owner));

    // The collection is reached through the owner's class only.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { children->GetCount(&other); }),
              AssertionText("Common/Object.cpp", 157, "Couldn't process type casting"));
}

TEST(CollectionInfo, DescriptorWithoutMemberFailsCleanly)
{
    // A descriptor built from a name alone has no member to reach, so asking it for a count panics
    // with a message naming GetCollection.
    ObjectCollectionInfo scripted("Items");
    Object owner;
    const std::string text = ThrownText<Exception::Panic>([&] { scripted.GetCount(&owner); });
    EXPECT_NE(text.find("GetCollection not implemented"), std::string::npos);
}
} // namespace
