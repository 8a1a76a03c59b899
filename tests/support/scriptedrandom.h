#pragma once

#include "game/randomsource.h"

#include <QtGlobal>

#include <vector>

// A random source that returns given values in turn and counts its draws.
class ScriptedRandom : public game::RandomSource
{
public:
    explicit ScriptedRandom(std::vector<float> values = {}) : m_values(std::move(values)) {}

    float next() override
    {
        ++m_draws;
        if (m_values.empty())
            return 0.5f;
        const float r = m_values[m_next % m_values.size()];
        ++m_next;
        return r;
    }

    int draws() const { return m_draws; }

private:
    std::vector<float> m_values;
    std::size_t m_next = 0;
    int m_draws = 0;
};

// Counts draws from the real generator.
class CountingRandom : public game::RandomSource
{
public:
    float next() override
    {
        ++m_draws;
        return RandomSource::next();
    }
    int draws() const { return m_draws; }

private:
    int m_draws = 0;
};
