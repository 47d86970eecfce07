#include "Common/RandomStream.h"
#include <gtest/gtest.h>

namespace
{
class RandomStream : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int stream = 0; stream < 8; ++stream)
            Qel::SetRand(0, stream);
    }
};
} // namespace

TEST_F(RandomStream, SeededStreamIsIndependent)
{
    Qel::Rand(65535, 1); // stream 1 moves on
    Qel::SetRand(0, 3);
    EXPECT_EQ(Qel::Rand(65535, 3), 38);
    EXPECT_EQ(Qel::Rand(65535, 3), 7719);
    // Stream 0 has not moved: it starts the same sequence.
    EXPECT_EQ(Qel::Rand(), 38);
    EXPECT_EQ(Qel::Rand(65535, 1), 7719);
}

TEST_F(RandomStream, ScaledDrawsAndStreamNumbers)
{
    EXPECT_EQ(Qel::Rand(0, 2), 0);
    EXPECT_EQ(Qel::Rand(-5, 2), 0);
    EXPECT_EQ(Qel::Rand(65535, 2), (505908858u * 214013u + 2531011u) >> 16); // third step
    // Stream 9 is stream 1, stream -1 is stream 7.
    EXPECT_EQ(Qel::Rand(65535, 9), 38);
    EXPECT_EQ(Qel::Rand(65535, 1), 7719);
    EXPECT_EQ(Qel::Rand(65535, -1), 38);
    EXPECT_EQ(Qel::Rand(65535, 7), 7719);
    // (38 * 100) >> 16 is 0; the scaled draw never reaches n.
    EXPECT_EQ(Qel::Rand(100, 4), 0);
    for (int i = 0; i < 1000; ++i)
    {
        int value = Qel::Rand(100000, 5);
        EXPECT_LE(value, 65535);
        EXPECT_LT(Qel::Rand(10, 6), 10);
    }
}

TEST_F(RandomStream, FloatReachesOne)
{
    // Seed so that the next state is 0xFFFF1234, whose draw is 65535: one
    // step inverted with the multiplicative inverse of 214013 (Newton).
    unsigned int next = 0xFFFF1234u;
    unsigned int a = 214013u, x = a;
    for (int i = 0; i < 5; ++i)
        x *= 2 - a * x;
    const unsigned int seed = (next - 2531011u) * x;
    Qel::SetRand(seed, 0);
    EXPECT_EQ(Qel::RandFloat(0), 1.0f);
    Qel::SetRand(seed, 2);
    EXPECT_EQ(Qel::Rand(65535, 2), 65535);
    Qel::SetRand(0, 0);
    EXPECT_FLOAT_EQ(Qel::RandFloat(0), 38.0f / 65535.0f);
}

TEST(RandomSeed, RandomChangesNoStream)
{
    for (int stream = 0; stream < 8; ++stream)
        Qel::SetRand(0, stream);
    Qel::Random();
    EXPECT_EQ(Qel::Rand(), 38);
}
