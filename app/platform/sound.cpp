#include "platform/sound.h"

#include "platform/resources.h"

#include <QSoundEffect>

Sound::Sound(QObject* parent) : QObject(parent) {}

Sound::~Sound() = default;

QUrl Sound::source_for(const std::filesystem::path& file, int resource) {
    std::error_code error;
    if (!file.empty() && std::filesystem::is_regular_file(file, error)) {
        return QUrl::fromLocalFile(QString::fromStdString(file.string()));
    }
    register_resources();
    return QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(resource));
}

void Sound::play(const std::filesystem::path& file, int resource) {
    // Made on first use: a program that never alerts never opens the audio device.
    if (effect_ == nullptr) {
        effect_ = std::make_unique<QSoundEffect>();
    }
    effect_->stop();
    effect_->setSource(source_for(file, resource));
    effect_->play();
}
