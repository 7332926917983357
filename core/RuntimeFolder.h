#pragma once

#include <QString>

// The folder of what the user's running instances share with every start that looks for them: the
// instance slots' and the updaters' lock files and the instances' sockets.
//
// Every start of one user must find the same folder, whatever its environment: a desktop session, cron,
// su, sudo or ssh, some of which have no XDG_RUNTIME_DIR. So it follows the user id only: "kavrilune" in
// the user's runtime folder /run/user/<uid> when that is a private folder of the user's, else
// /tmp/kavrilune-<uid>. It must be a folder (not a link) that belongs to the user and that no one else
// may enter; it is made so (mode 0700) when missing, and one that another user owns or may enter is
// never used.
struct RuntimeFolder {
    QString path; // empty when no safe folder could be had
    QString problem; // why not, when path is empty: a sentence for the user
};

RuntimeFolder UserRuntimeFolder();
// The folder a test chose in place of the user's runtime folder when chosen is not empty (made private
// as below), else the user's runtime folder; empty, with the reason in *problem, when it cannot be used.
QString UserRuntimeFolderOr(const QString& chosen, QString* problem = nullptr);

// A folder (not a link) that belongs to this user and that no one else may enter.
bool IsPrivateFolder(const QString& path);
// The folder itself when it is private; else creates it (mode 0700) when missing and returns it when it
// is private then. Empty otherwise, with the reason in *problem.
QString MakePrivateFolder(const QString& path, QString* problem = nullptr);

// Tests stand a folder of their own in for the root of the file system ("/run/user/<uid>" becomes
// "<root>/run/user/<uid>", "/tmp" "<root>/tmp"); an empty text restores "/".
void SetRuntimeRootOverride(const QString& root);
