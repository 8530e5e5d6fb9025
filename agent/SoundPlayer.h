#pragma once

#include <QObject>

// State of an alarm siren that ends by itself after a minute. It makes no
// sound: it only records whether the siren is on, driven through its slots.
class SoundPlayer : public QObject
{
    Q_OBJECT

public:
    explicit SoundPlayer(QObject* parent = nullptr);

    bool isPlaying() const { return playing; }

    // Tests only: how long a started siren lasts (60000 ms otherwise).
    void setSirenDurationForTesting(int ms) { sirenDurationMs = ms; }

public slots:
    // Starts the siren unless it is on; the siren ends after its duration.
    // The single shot is never cancelled: a stop and a restart within the
    // duration still end with the first start's shot.
    void playSiren();
    void stopSiren();
    void replaySiren();

private:
    bool playing = false;
    int sirenDurationMs = 60000;
};
