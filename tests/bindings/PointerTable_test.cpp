// The table Lua's ownership is recorded in: every key found with its last
// value after any mix of settings and erasures, across growth and the
// moving back of entries that erasing does.
#include "Common/PointerTable.h"
#include <gtest/gtest.h>
#include <random>
#include <unordered_map>

namespace
{
TEST(PointerTable, AgreesWithAMapThroughGrowthAndErasure)
{
    Qel::PointerTable<int> table;
    std::unordered_map<const void*, int> expected;
    std::mt19937 random(7);
    // Keys a few apart, as allocations are: many share a home and wrap.
    auto key = [](unsigned k) { return reinterpret_cast<const void*>(uintptr_t(0x1000 + 16 * k)); };
    for (int step = 0; step < 200000; ++step)
    {
        const unsigned k = random() % 3000;
        if (random() % 3 == 0)
            EXPECT_EQ(expected.erase(key(k)) != 0, table.Erase(key(k)));
        else
        {
            table.Set(key(k), step);
            expected[key(k)] = step;
            // A table let fill would leave Find and Erase of an absent key
            // probing for ever.
            ASSERT_LE(table.Size() * 4, table.Capacity() * 3) << step;
        }
        if (step % 997 == 0)
        {
            ASSERT_EQ(expected.size(), table.Size());
            for (unsigned j = 0; j < 3000; ++j)
            {
                const int* found = table.Find(key(j));
                auto it = expected.find(key(j));
                ASSERT_EQ(it != expected.end(), found != nullptr) << j;
                if (found)
                {
                    ASSERT_EQ(it->second, *found) << j;
                }
            }
        }
    }
}
} // namespace
