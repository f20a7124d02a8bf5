#pragma once

#include <clocale>
#include <string>

/** Sets the C library's locale for the current scope, as a host's toolkit does at start-up: "C", or
    "UTF-8" for a UTF-8 locale. That is "C.UTF-8" on Debian; Windows runtimes name it ".UTF-8" or
    have none, and then the environment's own locale stands in for it. */
class ScopedLocale
{
public:
    explicit ScopedLocale (const std::string& kind) : previous (std::setlocale (LC_ALL, nullptr))
    {
        if (kind != "UTF-8")
        {
            active = std::setlocale (LC_ALL, kind.c_str()) != nullptr;
            return;
        }

        for (const auto* name : { "C.UTF-8", ".UTF-8", "" })
        {
            if (std::setlocale (LC_ALL, name) != nullptr)
            {
                active = true;
                return;
            }
        }
    }

    ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

    bool active = false;

private:
    std::string previous;
};
