// Draws: seeded numbers for the tests' generated stores and sets, splitmix64 over a counter, so
// that the same seed gives the same store on every platform and library. Needs nothing of the
// test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tq::test {

class Draws {
  public:
    explicit Draws(std::uint64_t seed) : State(seed * 0x100000001B3ULL) {}

    std::uint64_t Next() {
        State += 0x9E3779B97F4A7C15ULL;
        std::uint64_t value = State;
        value = (value ^ (value >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        value = (value ^ (value >> 27U)) * 0x94D049BB133111EBULL;
        return value ^ (value >> 31U);
    }
    std::size_t Below(std::size_t count) { return static_cast<std::size_t>(Next() % count); }
    bool Percent(std::size_t chance) { return Below(100) < chance; }
    template <std::size_t N>
    const char* Pick(const char* const (&choices)[N]) {
        return choices[Below(N)];
    }
    const std::string& Pick(const std::vector<std::string>& choices) {
        return choices[Below(choices.size())];
    }

  private:
    std::uint64_t State;
};

}  // namespace tq::test
