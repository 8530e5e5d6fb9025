#include "agent/SoundPlayer.h"

#include <QTimer>

SoundPlayer::SoundPlayer(QObject* parent)
    : QObject(parent)
{ }

void SoundPlayer::playSiren()
{
    if (playing) {
        return;
    }
    playing = true;
    // The pending shot belongs to the toolkit; it is dropped when this object dies.
    QTimer::singleShot(sirenDurationMs, this, SLOT(stopSiren()));
}

void SoundPlayer::stopSiren()
{
    playing = false;
}

void SoundPlayer::replaySiren() { }
