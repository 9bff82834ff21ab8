#pragma once

#include "core/strings/StringToken.h"

#include <algorithm>
#include <vector>

// The identifiers of the "ShowOnce" pop-ups the player of one zoo has seen; the zoo's save
// keeps them, so a greeting is given once per zoo, not once per start of the game.
class ShownPopUps {
public:
    bool Has(const StringToken& id) const {
        return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
    }
    void Add(const StringToken& id) {
        if (!id.IsEmpty() && !Has(id)) {
            m_ids.push_back(id);
        }
    }
    void Clear() { m_ids.clear(); }
    const std::vector<StringToken>& Ids() const { return m_ids; }

private:
    std::vector<StringToken> m_ids;
};
