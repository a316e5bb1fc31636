/*
 * Plays one sound at a time: play() ends the previous one, chooses between the disk file and the
 * embedded wave, reads it whole, decodes it with read_wave and starts an audio sink on the
 * samples. The sink goes on pulling from buffer_ after play() has returned, so the samples, the
 * buffer and the sink are members and not locals. stop() takes them down sink first, because the
 * sink reads from the buffer.
 */
#include "platform/sound.h"

#include "platform/resources.h"
#include "platform/wave_file.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>

namespace {

// Alert sounds are short; a larger file is not played.
constexpr qint64 kMaxWaveBytes = 8 * 1024 * 1024;

} // namespace

Sound::Sound(QObject* parent) : QObject(parent) {}

Sound::~Sound() {
    stop();
}

QString Sound::source_for(const std::filesystem::path& file, int resource) {
    std::error_code error;
    // With an error_code the check does not throw: a path that cannot be examined counts as absent
    // and the embedded sound is used.
    if (!file.empty() && std::filesystem::is_regular_file(file, error)) {
        return QString::fromStdString(file.string());
    }
    register_resources();
    return QStringLiteral(":/sounds/%1.wav").arg(resource);
}

void Sound::stop() {
    if (sink_ != nullptr) {
        sink_->stop();
        sink_.reset();
    }
    buffer_.close();
}

bool Sound::play(const std::filesystem::path& file, int resource) {
    stop();
    QFile source(source_for(file, resource));
    if (!source.open(QIODevice::ReadOnly) || source.size() > kMaxWaveBytes) {
        return false;
    }
    const QByteArray bytes = source.readAll();
    const auto wave = read_wave(std::string_view(bytes.constData(), bytes.size()));
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (!wave || output.isNull()) {
        return false;
    }
    QAudioFormat format;
    format.setChannelCount(wave->channels);
    format.setSampleRate(wave->sample_rate);
    // Wave files store 8-bit samples unsigned and 16-bit ones signed; read_wave lets no other
    // width through.
    format.setSampleFormat(wave->bits_per_sample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    if (!output.isFormatSupported(format)) {
        return false;
    }
    samples_ = QByteArray(wave->samples.data(), static_cast<qsizetype>(wave->samples.size()));
    buffer_.setBuffer(&samples_);
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(output, format);
    sink_->start(&buffer_);
    return true;
}
