#pragma once

#include <optional>
#include <string>

namespace testing_support
{

// A locale of the C library (LC_ALL) for a scope, as a user's session sets it, for instance
// "tr_TR.UTF-8". A locale the system has not generated is compiled from the sources of the locales
// package once per process into a folder of its own, which LOCPATH names while the scope lasts; the
// folder goes when the process ends. Available() tells whether the locale could be set.
class ScopedLocale
{
public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Available() const { return m_available; }

private:
    std::string m_saved;
    std::optional<std::string> m_savedLocPath;
    bool m_locPathSet = false;
    bool m_available = false;
};

} // namespace testing_support
