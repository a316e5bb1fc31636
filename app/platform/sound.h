// Short alert sounds: a wave file in the application directory when it
// exists, else a wave embedded in the program. Playback is asynchronous and
// a failure is not reported (a machine without audio stays silent).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

class QAudioSink;

class Sound : public QObject {
    Q_OBJECT
public:
    explicit Sound(QObject* parent = nullptr);
    ~Sound() override;

    // What would be played: `file` when it exists, else the embedded wave
    // `resource` (its resource number), as a path QFile opens.
    static QString source_for(const std::filesystem::path& file, int resource);

    // Starts playing (stopping a sound still playing); false when there is
    // nothing to play it on or the file is no usable wave.
    bool play(const std::filesystem::path& file, int resource);

private:
    void stop();

    // One sound at a time: the sink plays from the buffer, which owns the samples.
    std::unique_ptr<QAudioSink> sink_;
    QByteArray samples_;
    QBuffer buffer_;
};
