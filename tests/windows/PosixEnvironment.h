#pragma once

// The POSIX calls that the shared test support and suites use to set up their sandboxes, on top
// of the Windows C runtime. Included ahead of every test source of the Windows build.

#ifdef _WIN32

 #include <cerrno>
 #include <cstdint>
 #include <cstdlib>
 #include <cstring>
 #include <direct.h>
 #include <io.h>
 #include <process.h>

// _putenv_s changes the process environment itself (GetEnvironmentVariable sees it), not only the
// C runtime's copy. An empty value removes the variable, which reads the same as an empty one.
inline int setenv (const char* name, const char* value, int overwrite)
{
    if (overwrite == 0 && std::getenv (name) != nullptr)
        return 0;

    return _putenv_s (name, value) == 0 ? 0 : -1;
}

inline int unsetenv (const char* name)
{
    return _putenv_s (name, "") == 0 ? 0 : -1;
}

// Replaces the trailing XXXXXX and creates the folder; retries when another process took the name.
inline char* mkdtemp (char* pattern)
{
    const auto length = std::strlen (pattern);

    if (length < 6 || std::strcmp (pattern + length - 6, "XXXXXX") != 0)
    {
        errno = EINVAL;
        return nullptr;
    }

    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto seed = (unsigned int) std::rand() ^ (unsigned int) (std::uintptr_t) pattern ^ (unsigned int) _getpid();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        for (size_t i = length - 6; i < length; ++i)
        {
            seed = seed * 1103515245u + 12345u + (unsigned int) attempt;
            pattern[i] = letters[(seed >> 16) % (sizeof (letters) - 1)];
        }

        if (_mkdir (pattern) == 0)
            return pattern;

        if (errno != EEXIST)
            return nullptr;
    }

    return nullptr;
}

#endif
