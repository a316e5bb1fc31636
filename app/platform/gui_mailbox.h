// Work handed from any thread to a QObject's thread, dropped once the object
// is gone. The posting threads share a handle with the object; the object's
// mailbox clears it when it goes, so a late post finds nobody and does
// nothing, and Qt drops what was posted before.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

class GuiMailbox {
    struct Target {
        std::mutex lock;
        QObject* receiver;
    };

public:
    // Copyable; any thread.
    class Poster {
    public:
        void operator()(std::function<void()> job) const;

    private:
        friend class GuiMailbox;
        explicit Poster(std::shared_ptr<Target> target) : target_(std::move(target)) {}
        std::shared_ptr<Target> target_;
    };

    // A member of `receiver`, made and ended on its thread.
    explicit GuiMailbox(QObject* receiver);
    ~GuiMailbox();
    GuiMailbox(const GuiMailbox&) = delete;
    GuiMailbox& operator=(const GuiMailbox&) = delete;

    Poster poster() const { return Poster(target_); }

private:
    std::shared_ptr<Target> target_;
};
