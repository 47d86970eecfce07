// A map from non-null pointers to values that allocates only when it grows:
// open addressing with linear probing, entries moved back on erase (no
// tombstones). For records that change with every value a script makes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qel
{
template <class V> class PointerTable
{
public:
    // The value of the key, null when absent.
    V* Find(const void* key)
    {
        if (slots.empty())
            return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & mask)
        {
            if (slots[i].key == key)
                return &slots[i].value;
            if (!slots[i].key)
                return nullptr;
        }
    }

    void Set(const void* key, const V& value)
    {
        if ((count + 1) * 4 > slots.size() * 3)
            Grow();
        size_t i = Home(key);
        for (; slots[i].key; i = (i + 1) & mask)
        {
            if (slots[i].key == key)
            {
                slots[i].value = value;
                return;
            }
        }
        slots[i] = Slot{key, value};
        ++count;
    }

    bool Erase(const void* key)
    {
        if (slots.empty())
            return false;
        size_t i = Home(key);
        while (slots[i].key != key)
        {
            if (!slots[i].key)
                return false;
            i = (i + 1) & mask;
        }
        // Later entries of the run move back into the hole when their home
        // does not lie between the hole and them.
        for (size_t j = (i + 1) & mask; slots[j].key; j = (j + 1) & mask)
        {
            const size_t home = Home(slots[j].key);
            if (((j - home) & mask) >= ((j - i) & mask))
            {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i] = Slot{};
        --count;
        return true;
    }

    size_t Size() const { return count; }
    // Slots, free or not: at most three in four are taken, so a probe always
    // meets a free one.
    size_t Capacity() const { return slots.size(); }

private:
    struct Slot
    {
        const void* key = nullptr;
        V value{};
    };

    size_t Home(const void* key) const
    {
        uint64_t k = reinterpret_cast<uintptr_t>(key);
        k ^= k >> 17;
        k *= 0x9E3779B97F4A7C15ull;
        return size_t(k >> 32) & mask;
    }

    void Grow()
    {
        std::vector<Slot> old;
        old.swap(slots);
        slots.resize(old.empty() ? 64 : old.size() * 2);
        mask = slots.size() - 1;
        count = 0;
        for (const Slot& slot : old)
            if (slot.key)
                Set(slot.key, slot.value);
    }

    std::vector<Slot> slots;
    size_t mask = 0;
    size_t count = 0;
};
} // namespace Qel
