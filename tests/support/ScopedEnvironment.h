#pragma once

#include <cstdlib>
#include <string>

// Sets an environment variable for its lifetime (null unsets it), then puts back what was
// there, so that no test leaks its settings into the next.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
            m_hadValue = true;
        }
        Set(value);
    }
    ~ScopedEnvironment() { Set(m_hadValue ? m_previous.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Changes the value again; the destructor still restores the one from before.
    void Set(const char* value) {
        if (value != nullptr) {
            ::setenv(m_name.c_str(), value, 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_previous;
    bool m_hadValue = false;
};
