#pragma once

// A shared library opened when it is first needed rather than when the program starts. Libraries the
// program needs only for part of what it does (playing, the update checks) would otherwise cost every
// start their loading and the binding of their symbols: FFmpeg's decoders alone bring in a hundred
// libraries, which take longer to bind than all the rest of the program's start before its window shows.
//
// Each user keeps a table of function pointers, bound once per process (see CurlApi.h); a library that
// is missing, or lacks a function, leaves its table unbound and its feature unavailable.
class CRuntimeLibrary
{
public:
    // Opens the library by its file name (libcurl.so.4), binding all its symbols at once. It stays
    // loaded for the rest of the process.
    explicit CRuntimeLibrary(const char* fileName);

    bool IsOpen() const { return m_handle != nullptr; }

    // Binds function to the library's symbol of that name; false (and logged) when there is none.
    template <typename Function> bool Bind(Function*& function, const char* name) const
    {
        function = reinterpret_cast<Function*>(Symbol(name));
        return function != nullptr;
    }

private:
    void* Symbol(const char* name) const;

    const char* m_fileName;
    void* m_handle = nullptr;
};
