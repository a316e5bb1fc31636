// Short alert sounds: a wave file in the application directory when it
// exists, else a wave embedded in the program. Playback is asynchronous and
// a failure is not reported (a machine without audio stays silent).
#pragma once

#include <QObject>
#include <QUrl>

#include <filesystem>
#include <memory>

class QSoundEffect;

class Sound : public QObject {
    Q_OBJECT
public:
    explicit Sound(QObject* parent = nullptr);
    ~Sound() override;

    // What would be played: `file` when it exists, else the embedded wave
    // `resource` (its resource number).
    static QUrl source_for(const std::filesystem::path& file, int resource);

    void play(const std::filesystem::path& file, int resource);

private:
    std::unique_ptr<QSoundEffect> effect_;
};
