#include "tests/support/ScopedLocale.h"

#include "tests/support/ChildProcess.h"

#include <QDir>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <mutex>

namespace testing_support
{

namespace
{

constexpr int kCompileTimeoutMs = 120000;

// Compiles name ("tr_TR.UTF-8": the source tr_TR, the character map UTF-8) into this process's folder
// of locales, once; the folder, or an empty text when the locale cannot be had.
std::string CompiledLocaleFolder(const std::string& name)
{
    static std::mutex mutex;
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kavrilune-locales-XXXXXX"));
    std::lock_guard lock(mutex);
    const size_t dot = name.find('.');
    if (!folder.isValid() || dot == std::string::npos)
        return std::string();
    const std::string target = folder.filePath(QString::fromStdString(name)).toStdString();
    if (!QDir(QString::fromStdString(target)).exists()) {
        // localedef reports warnings of the sources with exit code 1 and writes the locale all the same.
        ChildProcess::Run(
            { "localedef", "-i", name.substr(0, dot), "-f", name.substr(dot + 1), target }, kCompileTimeoutMs);
    }
    return QDir(QString::fromStdString(target)).exists() ? folder.path().toStdString() : std::string();
}

} // namespace

ScopedLocale::ScopedLocale(const std::string& name)
    : m_saved(std::setlocale(LC_ALL, nullptr))
{
    if (std::setlocale(LC_ALL, name.c_str())) {
        m_available = true;
        return;
    }
    const std::string folder = CompiledLocaleFolder(name);
    if (folder.empty())
        return;
    if (const char* previous = std::getenv("LOCPATH"))
        m_savedLocPath = previous;
    setenv("LOCPATH", folder.c_str(), 1);
    m_locPathSet = true;
    m_available = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    // The locale archive is read again only without LOCPATH, so it goes first.
    if (m_locPathSet) {
        if (m_savedLocPath)
            setenv("LOCPATH", m_savedLocPath->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    std::setlocale(LC_ALL, m_saved.c_str());
}

} // namespace testing_support
