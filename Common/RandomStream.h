// Eight independent linear congruential random streams (0 to 7). A stream
// number is taken modulo 8, so any integer names a stream. All states start
// at 0. Not synchronised: the callers run on the main thread.
#pragma once

namespace Qel
{
// Steps stream 0 and returns its draw, 0..65535.
int Rand();
// Steps the stream; n < 1 gives 0, n >= 65535 the draw itself, else
// (draw * n) >> 16, that is 0..n-1.
int Rand(int n, int stream);
// Steps the stream and returns draw / 65535, 0.0 to 1.0 inclusive.
float RandFloat(int stream);
void SetRand(unsigned int seed, int stream);
// A fresh seed from the tick count and the thread id; no stream changes.
unsigned int Random();
} // namespace Qel
