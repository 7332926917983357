/*
 * Opens a library with all symbols bound immediately and kept local, and looks symbols up in it,
 * logging dlerror's text or the missing name.
 */
#include "core/RuntimeLibrary.h"

#include "core/ErrorLog.h"

#include <dlfcn.h>

CRuntimeLibrary::CRuntimeLibrary(const char* fileName)
    : m_fileName(fileName)
    , m_handle(::dlopen(fileName, RTLD_NOW | RTLD_LOCAL))
{
    if (!m_handle)
        WriteErrorLog("RuntimeLibrary", __LINE__, QString::fromLocal8Bit(::dlerror()));
}

void* CRuntimeLibrary::Symbol(const char* name) const
{
    void* symbol = m_handle ? ::dlsym(m_handle, name) : nullptr;
    // With no handle, nothing is logged here, since the failed open was already logged.
    if (m_handle && !symbol)
        WriteErrorLog("RuntimeLibrary", __LINE__,
            QStringLiteral("%1 has no %2").arg(QString::fromLocal8Bit(m_fileName), QString::fromLatin1(name)));
    return symbol;
}
