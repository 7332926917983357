#pragma once

#include <QByteArray>
#include <QString>

// A new file of our own naming in a folder, meant to take another file's place once it is complete:
// it is written (or filled by someone else under its name), flushed to the disk and renamed over its
// destination in one step, so that nobody ever sees the destination half written. Until then the
// destination is not touched, and a pending file that is dropped is removed.
//
// The name starts with a dot and ends in ".part", so it never matches the names the program looks for.
class CPendingFile
{
public:
    CPendingFile() = default;
    ~CPendingFile();

    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;

    // Creates the file in folder (ending in a separator); false when it cannot be made.
    bool Create(const QString& folder);
    QString Path() const { return m_path; }
    // The name without its folder.
    QString FileName() const;

    // The open file while it is being written here; -1 otherwise.
    int Descriptor() const { return m_fd; }
    // Appends bytes; false when they cannot all be written.
    bool Write(const char* data, qint64 size);
    // Closes the file, keeping it, for a writer that replaces it by its name.
    void Close();
    // Flushes the file to the disk (unless told it need not) and renames it to destination, replacing
    // what is there. False, with the destination untouched, when that fails.
    bool CommitAs(const QString& destination, bool sync = true);
    // Removes the file now.
    void Discard();

private:
    void CloseDescriptor();

    QString m_path; // empty once committed or discarded
    int m_fd = -1;
};

// Replaces the file at path (following a link there to the file it names) by one holding bytes: a
// pending file beside it is written whole, flushed to the disk, given the old file's permissions and
// renamed over it. A file that may not be written is not replaced. False when any step fails; the old
// file then stays as it was and errno tells why. A failure other than a place this process may not
// write (a full disk, an I/O error) is logged, once for each file until a save of it succeeds again.
// Any thread.
bool ReplaceFileContents(const QString& path, const QByteArray& bytes);
