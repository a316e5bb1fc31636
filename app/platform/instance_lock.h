// One running client per user: a lock file in the user's folder, held while
// the program runs. A second program for the same user finds it held, asks
// the first (through a local socket named after the folder) to bring its
// window forward, and goes away instead of writing the same files. A lock
// left by a program that died is taken over.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <filesystem>
#include <memory>

class InstanceLock : public QObject {
    Q_OBJECT
public:
    explicit InstanceLock(QObject* parent = nullptr);
    ~InstanceLock() override;

    // True when this program now holds `folder` (or already did). False when
    // another one does; it has been asked to come forward.
    bool claim(const std::filesystem::path& folder);

signals:
    // A later program for the same user asked for this window.
    void raise_requested();

private:
    std::unique_ptr<QLockFile> lock_;
    std::filesystem::path folder_;
    QLocalServer server_;
};
