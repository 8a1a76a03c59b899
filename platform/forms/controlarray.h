#pragma once

#include "support/checks.h"

#include <cstdint>
#include <map>

namespace platform {

// A control array: controls addressed by an index that need not be
// contiguous (a board's face pictures run 0..9 on one level, 0..24 and 88 on
// another). Asking for an index that has no member is a programming error.
template<typename Control>
class ControlArray
{
public:
    void add(std::int16_t index, Control *control) { m_members[index] = control; }

    Control *operator()(std::int16_t index) const
    {
        const auto it = m_members.find(index);
        if (it == m_members.end())
            support::fatalError("no control array member with this index", index);
        return it->second;
    }

    const std::map<std::int16_t, Control *> &members() const { return m_members; }

private:
    std::map<std::int16_t, Control *> m_members; // not owned: Qt parents own them
};

} // namespace platform
